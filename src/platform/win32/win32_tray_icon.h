#pragma once

#include <windows.h>

#include <shellapi.h>

#include <string>

namespace tar {

// The program's icon in the notification area, owned by the main window and known by its uID.
class Win32TrayIcon {
  public:
    // `owner` receives `callbackMessage` (wParam = uID, lParam = the mouse message).
    void init(HWND owner, UINT id, UINT callbackMessage, HICON icon, const std::wstring& tip);

    // Adds the icon (again, after the taskbar came back). False when the shell refused it.
    bool add();
    void remove();
    bool added() const { return added_; }
    void setTip(const std::wstring& tip);

    // Balloon: kind 1 information, 3 error (outside 0..3 becomes 1). Refusals are ignored.
    void showBalloon(const std::wstring& title, const std::wstring& text, int kind, UINT timeoutMs);

  private:
    NOTIFYICONDATAW baseData(UINT flags) const;

    HWND owner_ = nullptr;
    UINT id_ = 0;
    UINT callbackMessage_ = 0;
    HICON icon_ = nullptr;
    std::wstring tip_;
    bool added_ = false;
};

} // namespace tar
