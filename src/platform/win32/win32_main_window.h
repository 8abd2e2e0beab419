#pragma once

// The main window, as a test driver or a user finds it:
//   window       class "TesselAIRunMainWindow", caption "Tessel AI 后台管理"
//   buttons      class "Button", control IDs 1001 "启动", 1002 "停止", 1003 "云管理", 1004 "设置",
//                1005 "显示 Tessel 后台" / "隐藏 Tessel 后台", 1006 "显示 AI 后台" / "隐藏 AI 后台"
//   log box      class "RICHEDIT50W", control ID 1007
//   tray icon    uID 1, callback message WM_APP + 1 (lParam = the mouse message)
//   popup menu   item IDs 2001 "复制", 2002 "打开云管理", 2003 Tessel console, 2004 AI console,
//                2005 "显示全部后台", 2006 "隐藏全部后台", 2007 "退出后台管理"

#include <windows.h>

#include <array>
#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/main_window_commands.h"
#include "app/main_window_handlers.h"
#include "platform/log_line.h"
#include "platform/main_view.h"
#include "platform/win32/win32_log_box.h"
#include "platform/win32/win32_tray_icon.h"

namespace tar {

inline constexpr wchar_t kMainWindowClass[] = L"TesselAIRunMainWindow";

enum ControlId : int {
    kIdStart = 1001,
    kIdStop = 1002,
    kIdCloud = 1003,
    kIdSettings = 1004,
    kIdTessel = 1005,
    kIdAi = 1006,
    kIdLogBox = 1007,
};
inline constexpr UINT kTrayIconId = 1;
inline constexpr UINT kMsgTray = WM_APP + 1;

// The real main window. Its MainView side may be called from any thread: every change is
// posted and carried out on the interface thread, which never waits for a worker.
class Win32MainWindow : public MainView {
  public:
    explicit Win32MainWindow(HINSTANCE instance);
    Win32MainWindow(HINSTANCE instance, LogSource& log) : Win32MainWindow(instance) {
        setLogSource(&log);
    }
    ~Win32MainWindow() override;
    Win32MainWindow(const Win32MainWindow&) = delete;
    Win32MainWindow& operator=(const Win32MainWindow&) = delete;

    // Wiring, before create(). The log's lines are moved into the log box from `log`.
    void setLogSource(LogSource* log) { log_ = log; }
    void setHandlers(MainWindowHandlers* handlers) { handlers_ = handlers; }
    // Runs at the end of the window's created handler.
    void setCreatedHandler(std::function<void()> onCreated) { onCreated_ = std::move(onCreated); }
    // Runs first thing when the exit sequence begins.
    void setExitStartingHandler(std::function<void()> onExitStarting) {
        onExitStarting_ = std::move(onExitStarting);
    }

    // Creates the window (the created handler runs inside) and shows it. False when it failed.
    bool create(int showCommand);
    HWND handle() const { return window_.load(); }

    // Any thread: the program is asked from outside to exit. It exits as the menu item
    // "退出后台管理" does, as soon as that item is enabled (not while a start or stop sequence
    // holds the controls).
    void requestExit();

    // MainView.
    void logLinesAdded() override;
    void applyControls(const ControlsState& state, bool focusStart) override;
    std::string caption() override;
    bool isVisible() override;
    void hide() override;
    void removeTrayIcon() override;
    void showBalloon(const std::string& title, const std::string& message, int kind,
                     int timeoutMs) override;

  private:
    struct PendingControls {
        ControlsState state;
        bool focusStart = false;
    };
    struct PendingBalloon {
        std::string title, message;
        int kind = 1;
        int timeoutMs = 0;
    };

    static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT handle(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    bool onCreate(HWND window);
    void createControls();
    void makeDpiResources();
    void freeDpiResources();
    void layoutControls();
    void onDpiChanged(int dpi, const RECT& suggested);

    void drainLog();
    void applyPendingControls();
    void apply(const ControlsState& state, bool focusStart);
    void showPendingBalloons();

    void onCommand(int id);
    void runCommand(MainCommand command);
    void onTrayMessage(UINT mouseMessage);
    void restoreFromTray();
    void showLogMenu();
    void showTrayMenu();
    void addTrayIcon();

    void carryOutExitRequest();

    void post(UINT message);
    bool onInterfaceThread() const;

    HINSTANCE instance_;
    LogSource* log_ = nullptr;
    MainWindowHandlers* handlers_ = nullptr;
    std::function<void()> onCreated_;
    std::function<void()> onExitStarting_;
    const std::string caption_;

    std::atomic<HWND> window_{nullptr};
    std::atomic<bool> logPosted_{false};
    std::mutex pendingMutex_;
    std::optional<PendingControls> pendingControls_;
    std::vector<PendingBalloon> pendingBalloons_;

    // Interface thread only.
    int dpi_ = 96;
    std::array<HWND, 6> buttons_{};
    std::array<HICON, 6> pictures_{};
    HFONT buttonFont_ = nullptr;
    Win32LogBox logBox_;
    Win32TrayIcon tray_;
    HICON appIcon_ = nullptr;
    HICON smallIcon_ = nullptr;
    UINT taskbarCreatedMessage_ = 0;
    UINT showWindowMessage_ = 0;
    bool exitRequestPending_ = false;
    int trayRetriesLeft_ = 0;
    ControlsState applied_;
    bool destroying_ = false;
};

} // namespace tar
