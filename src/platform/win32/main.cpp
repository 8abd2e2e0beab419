#include <windows.h>

#include <commctrl.h>
#include <objbase.h>

#include "app/app_state.h"
#include "app/main_window_handlers.h"
#include "app/startup.h"
#include "log/activity_log.h"
#include "platform/win32/settings_window.h"
#include "platform/win32/win32_clock.h"
#include "platform/win32/win32_code_page.h"
#include "platform/win32/win32_files.h"
#include "platform/win32/win32_main_window.h"
#include "platform/win32/win32_threads.h"
#include "settings/settings_store.h"
#include "version.h"

namespace {

// Close-to-tray and exit until the service commands are wired in: the close box hides the
// window with its balloon, the menu's exit ends the program.
class TrayOnlyHandlers : public tar::MainWindowHandlers {
  public:
    TrayOnlyHandlers(tar::AppState& state, tar::MainView& view, tar::SettingsDialog& settings,
                     tar::SettingsLoader& loader)
        : state_(state), view_(view), settings_(settings), loader_(loader) {}

    void onStartClicked() override {}
    void onStopClicked() override {}
    void onCloudClicked() override {}
    void onSettingsClicked() override {
        // No service runs yet, so the window may always open; saved or cancelled, the settings
        // are applied again.
        settings_.openModal();
        loader_.applySettings();
    }
    void onBackendClicked(tar::BackendService) override {}
    void onShowAll() override {}
    void onHideAll() override {}
    bool onCloseRequested() override {
        if (!state_.exitRequested) {
            view_.showBalloon(view_.caption(), "如果要退出请右击托盘图标～", 1, 2000);
        }
        view_.hide();
        return state_.exitRequested;
    }
    void onDestroying() override {
        state_.exitRequested = true;
        view_.hide();
        view_.removeTrayIcon();
    }

  private:
    tar::AppState& state_;
    tar::MainView& view_;
    tar::SettingsDialog& settings_;
    tar::SettingsLoader& loader_;
};

} // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int showCommand) {
    // The shell's "open" verb wants COM on the interface thread.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES};
    InitCommonControlsEx(&controls);

    // Everything lives until the process ends: detached workers (a button refresh 2 s away, a
    // stop in progress) may still be running when the message loop returns.
    auto& clock = *new tar::Win32Clock;
    auto& threads = *new tar::Win32Threads;
    auto& state = *new tar::AppState;
    auto& log = *new tar::ActivityLog(clock);
    auto& window = *new tar::Win32MainWindow(instance);
    window.setLogSource(&log);
    log.setView(&window);
    auto& startup = *new tar::Startup(state, log, threads, window);
    auto& files = *new tar::Win32Files;
    auto& codePage = *new tar::Win32CodePage;
    auto& settingsStore = *new tar::SettingsStore(state, log, files, codePage);
    auto& settingsWindow = *new tar::Win32SettingsWindow(instance, settingsStore, files, codePage);
    settingsStore.setSettingsForm(&settingsWindow);
    startup.setSettingsLoader(&settingsStore);
    auto& handlers = *new TrayOnlyHandlers(state, window, settingsWindow, settingsStore);

    window.setHandlers(&handlers);
    window.setCreatedHandler([&startup] { startup.onMainWindowCreated(TAR_VERSION_TEXT); });
    if (!window.create(showCommand)) {
        return 1;
    }
    settingsWindow.setOwner(window.handle());

    MSG message{};
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        // Tab and the arrow keys move between the buttons as in a dialog.
        HWND main = window.handle();
        if (main == nullptr || !IsDialogMessageW(main, &message)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
    return static_cast<int>(message.wParam);
}
