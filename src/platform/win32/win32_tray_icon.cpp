#include "platform/win32/win32_tray_icon.h"

#include <shellapi.h>

#include "platform/win32/win32_ui_text.h"

namespace tar {

void Win32TrayIcon::init(HWND owner, UINT id, UINT callbackMessage, HICON icon,
                         const std::wstring& tip) {
    owner_ = owner;
    id_ = id;
    callbackMessage_ = callbackMessage;
    icon_ = icon;
    tip_ = tip;
}

NOTIFYICONDATAW Win32TrayIcon::baseData(UINT flags) const {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof(data);
    data.hWnd = owner_;
    data.uID = id_;
    data.uFlags = flags;
    return data;
}

bool Win32TrayIcon::add() {
    // Ordinary updates never carry NIF_INFO, so an icon added again does not replay a balloon.
    NOTIFYICONDATAW data = baseData(NIF_MESSAGE | NIF_ICON | NIF_TIP);
    data.uCallbackMessage = callbackMessage_;
    data.hIcon = icon_;
    const std::wstring tip = ui::truncateUtf16(tip_, ARRAYSIZE(data.szTip) - 1);
    tip.copy(data.szTip, tip.size());
    // After an Explorer restart the old icon is gone; when it is still there (a repeated
    // broadcast) the add fails and a modify brings it up to date instead.
    added_ =
        Shell_NotifyIconW(NIM_ADD, &data) != FALSE || Shell_NotifyIconW(NIM_MODIFY, &data) != FALSE;
    return added_;
}

void Win32TrayIcon::remove() {
    if (!added_) {
        return;
    }
    NOTIFYICONDATAW data = baseData(0);
    Shell_NotifyIconW(NIM_DELETE, &data);
    added_ = false;
}

void Win32TrayIcon::setTip(const std::wstring& tip) {
    tip_ = tip;
    if (!added_) {
        return;
    }
    NOTIFYICONDATAW data = baseData(NIF_MESSAGE | NIF_ICON | NIF_TIP);
    data.uCallbackMessage = callbackMessage_;
    data.hIcon = icon_;
    const std::wstring text = ui::truncateUtf16(tip_, ARRAYSIZE(data.szTip) - 1);
    text.copy(data.szTip, text.size());
    Shell_NotifyIconW(NIM_MODIFY, &data);
}

void Win32TrayIcon::showBalloon(const std::wstring& title, const std::wstring& text, int kind,
                                UINT timeoutMs) {
    NOTIFYICONDATAW data = baseData(0);
    data.uVersion = NOTIFYICON_VERSION;
    if (!Shell_NotifyIconW(NIM_SETVERSION, &data)) {
        return;
    }
    if (kind < 0 || kind > 3) {
        kind = 1;
    }
    data = baseData(NIF_INFO);
    data.dwInfoFlags = static_cast<DWORD>(kind);
    data.uTimeout = timeoutMs;
    // 63 and 255 characters plus the terminator: the sizes of the structure's fields.
    const std::wstring shortTitle = ui::truncateUtf16(title, ARRAYSIZE(data.szInfoTitle) - 1);
    const std::wstring shortText = ui::truncateUtf16(text, ARRAYSIZE(data.szInfo) - 1);
    shortTitle.copy(data.szInfoTitle, shortTitle.size());
    shortText.copy(data.szInfo, shortText.size());
    Shell_NotifyIconW(NIM_MODIFY, &data);
}

} // namespace tar
