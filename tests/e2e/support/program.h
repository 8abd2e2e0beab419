#pragma once

#include <windows.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "support/files.h"
#include "support/wait.h"

namespace e2e {

// The main window's caption, as UTF-16.
extern const wchar_t* const kMainCaption;
// The settings file's name beside the program.
extern const wchar_t* const kSettingsFileName;

// The program under test, running from a test's own folder. The destructor ends it (through
// the exit menu item, then by process id) and every process still running from the folder.
class Program {
  public:
    // Copies the program into `folder` and, when `settingsUtf8` is given, a settings file
    // holding that text in code page 936.
    explicit Program(const TempDir& folder, std::optional<std::string> settingsUtf8 = {});
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // Starts the program (no command line, current folder = its folder). False when it fails.
    bool start();
    // The main window, once it has its caption and its log box; nullptr after the time-out.
    HWND waitForMainWindow(std::chrono::milliseconds timeout = 10s);

    DWORD pid() const { return pid_; }
    HANDLE process() const { return process_; }
    HWND mainWindow() const { return mainWindow_; }
    const std::wstring& exePath() const { return exePath_; }
    const std::wstring& folder() const { return folder_; }
    bool isRunning() const;

    // The log box and its whole text (UTF-8).
    HWND logBox() const;
    std::string logText() const;
    // Waits until the log holds `utf8`; the log's text on failure is easy to print.
    bool waitForLog(std::string_view utf8, std::chrono::milliseconds timeout = 10s) const;
    // A control of the main window by its caption (UTF-8).
    HWND control(std::string_view caption) const;
    bool clickButton(std::string_view caption) const;

    // Opens the log box's context menu; nullptr when no menu appears.
    HWND openLogMenu(std::chrono::milliseconds timeout = 3s) const;
    // Opens the tray icon's menu; nullptr when no menu appears.
    HWND openTrayMenu(std::chrono::milliseconds timeout = 3s) const;

    // Asks the program to end as a user does (menu item "退出后台管理") and waits for it.
    bool requestExit(std::chrono::milliseconds timeout = 20s);
    // Ends the program by process id, and every process running from its folder.
    void kill();
    // Exit code once ended, or STILL_ACTIVE.
    DWORD exitCode() const;

  private:
    std::wstring folder_;
    std::wstring exePath_;
    DWORD pid_ = 0;
    HANDLE process_ = nullptr;
    HWND mainWindow_ = nullptr;
};

} // namespace e2e
