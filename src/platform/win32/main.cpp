#include <windows.h>

#include <commctrl.h>
#include <objbase.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "app/application.h"
#include "autostart/auto_start.h"
#include "guard/guard.h"
#include "instance/exit_request.h"
#include "instance/launch_arguments.h"
#include "instance/single_copy.h"
#include "log/log_file_format.h"
#include "platform/address_opener.h"
#include "platform/win32/settings_window.h"
#include "platform/win32/win32_accounts.h"
#include "platform/win32/win32_clock.h"
#include "platform/win32/win32_code_page.h"
#include "platform/win32/win32_files.h"
#include "platform/win32/win32_folder_instance.h"
#include "platform/win32/win32_log_files.h"
#include "platform/win32/win32_logon_tasks.h"
#include "platform/win32/win32_main_window.h"
#include "platform/win32/win32_process_events.h"
#include "platform/win32/win32_processes.h"
#include "platform/win32/win32_program_path.h"
#include "platform/win32/win32_shell.h"
#include "platform/win32/win32_threads.h"
#include "platform/win32/win32_ui_text.h"
#include "platform/win32/win32_unregister_switch.h"
#include "platform/win32/win32_waiter.h"
#include "platform/win32/win32_window_system.h"
#include "proc/platform_toolkit.h"
#include "settings/settings_store.h"
#include "version.h"

namespace {

// The arguments after the program's name, as UTF-8.
std::vector<std::string> launchArguments() {
    std::vector<std::string> arguments;
    int count = 0;
    if (LPWSTR* words = CommandLineToArgvW(GetCommandLineW(), &count)) {
        for (int i = 1; i < count; ++i) {
            arguments.push_back(tar::ui::narrow(words[i]));
        }
        LocalFree(words);
    }
    return arguments;
}

void showLaunchMessage(const char* text, UINT icon) {
    MessageBoxW(nullptr, tar::ui::widen(text).c_str(), tar::ui::widen(tar::kMainCaption).c_str(),
                MB_OK | icon | MB_SETFOREGROUND);
}

} // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int showCommand) {
    // The uninstaller's clean-up of logon tasks: no window, no service, no folder lock.
    if (int exitCode = 0; tar::runUnregisterSwitch(exitCode)) {
        return exitCode;
    }
    // One copy per program folder. Decided before anything else: a launch that does not start
    // touches no service, settings file or log.
    auto& folder = *new tar::Win32FolderInstance(tar::folderObjectNames(tar::exeFolderIdentity()));
    if (tar::parseLaunchArguments(launchArguments()) == tar::LaunchMode::ExitRequest) {
        if (!folder.usable()) {
            return tar::exitRequestExitCode(tar::ExitRequestResult::Denied);
        }
        return tar::exitRequestExitCode(tar::requestFolderExit(folder));
    }
    const tar::LaunchDecision decision = tar::decideLaunch(folder);
    if (decision == tar::LaunchDecision::OtherSession) {
        showLaunchMessage(tar::kOtherSessionText, MB_ICONINFORMATION);
    } else if (decision == tar::LaunchDecision::TimedOut) {
        showLaunchMessage(tar::kStillExitingText, MB_ICONWARNING);
    }
    if (decision != tar::LaunchDecision::FirstCopy) {
        return tar::launchExitCode(decision);
    }
    folder.publishStarting();

    // The drop targets want OLE on the interface thread.
    OleInitialize(nullptr);
    INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES};
    InitCommonControlsEx(&controls);

    // Everything lives until the process ends: detached workers (a button refresh 2 s away, a
    // stop in progress) may still be running when the message loop returns.
    auto& clock = *new tar::Win32Clock;
    auto& threads = *new tar::Win32Threads;
    auto& waiter = *new tar::Win32Waiter;
    auto& processes = *new tar::Win32Processes;
    auto& windows = *new tar::Win32WindowSystem;
    auto& files = *new tar::Win32Files;
    auto& codePage = *new tar::Win32CodePage;
    // The cloud page opens at the user's own level, off the interface thread.
    auto& shell = *new tar::AddressOpener(*new tar::Win32ShellRoutes, threads);
    auto& platform =
        *new tar::Platform{clock, waiter, threads, processes, windows, files, codePage, shell};
    auto& toolkit = *new tar::Toolkit(processes, windows, waiter, files);

    tar::Win32MainWindow* window = nullptr;
    auto& app =
        *new tar::Application(platform, toolkit, [&](tar::ActivityLog& log) -> tar::MainView& {
            window = new tar::Win32MainWindow(instance, log);
            return *window;
        });

    auto& store = *new tar::SettingsStore(app.state(), app.log(), files, codePage);
    store.setControlPanel(&app.controls());
    app.setSettingsLoader(&store);
    auto& settingsWindow = *new tar::Win32SettingsWindow(instance, store, files, codePage);
    store.setSettingsForm(&settingsWindow);
    app.setSettingsDialog(&settingsWindow);

    auto& events = *new tar::Win32ProcessEvents;
    auto& guard = *new tar::Guard(tar::GuardDeps{app.state(), app.log(), toolkit, app.controls(),
                                                 app.services(), app.services(), clock, events});
    app.setGuard(&guard);

    // The daily log files beside the settings file, and the menu item that shows their folder.
    auto& logFiles = *new tar::Win32LogFiles;
    auto& folderOpener = *new tar::Win32FolderOpener;
    const std::string logFolder = tar::logFolderOf(files.programDirectory());
    auto& logFile = *new tar::LogFile(logFiles, clock, app.log(), logFolder);
    app.setLogFile(&logFile);
    app.setLogFolderCommand(new tar::LogFolderCommand(logFiles, folderOpener, threads, logFolder));
    logFile.start();
    auto& logonTasks = *new tar::Win32LogonTasks;
    auto& accounts = *new tar::Win32Accounts;
    auto& autoStart =
        *new tar::AutoStart(logonTasks, accounts, app.log(), threads, tar::programPath());
    autoStart.setMark(&app.controls());
    app.handlers().setAutoStart(&autoStart);

    window->setHandlers(&app.handlers());
    app.startup().setInterfaceThread(window);
    window->setCreatedHandler([&app] { app.startup().onMainWindowCreated(TAR_VERSION_TEXT); });
    window->setExitStartingHandler([&folder] { folder.markExiting(); });
    if (!window->create(showCommand)) {
        return 1;
    }
    folder.publishWindow(window->handle());
    // Marked exiting as soon as the request is taken, even while a running sequence delays the
    // exit itself: a launch meanwhile must wait for this copy, not show it.
    folder.watchExitRequest([window, &folder] {
        folder.markExiting();
        window->requestExit();
    });
    // Modal to the main window: its buttons stay disabled while the settings are edited, and the
    // settings window goes with it when the program ends.
    settingsWindow.setOwner(window->handle());
    // The scheduler can be slow to answer: the mark follows once a worker has read it.
    autoStart.refreshInBackground();

    MSG message{};
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        // Tab and the arrow keys move between the buttons as in a dialog.
        HWND main = window->handle();
        if (main == nullptr || !IsDialogMessageW(main, &message)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
    // The exit line, and every line still queued, reach the file before the process ends.
    app.finish();
    return static_cast<int>(message.wParam);
}
