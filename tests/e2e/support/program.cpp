/*
 * Drives one copy of the program under test. The constructor copies the executable, and any
 * settings in code page 936, into the test's folder, and start launches it there. The window
 * helpers find the main window and its rich-edit log box by caption and class. requestExit picks
 * the exit item from the log box's or the tray icon's menu. kill ends the process and anything
 * else running from the folder, and the destructor does both in that order.
 */
#include "support/program.h"

#include "support/processes.h"
#include "support/text.h"
#include "support/windows_ui.h"

namespace e2e {

const wchar_t* const kMainCaption = L"Tessel AI 后台管理";
const wchar_t* const kSettingsFileName = L"TesselAIRun.ini";

namespace {

constexpr const wchar_t* kExitItem = L"退出后台管理";

bool isRichEdit(HWND window) {
    std::wstring name = windowClass(window);
    for (auto& c : name)
        c = static_cast<wchar_t>(towlower(c));
    // Matches class names beginning with richedit in any case, so RICHEDIT50W and RichEdit20W both
    // count.
    return name.rfind(L"richedit", 0) == 0;
}

} // namespace

Program::Program(const TempDir& folder, std::optional<std::string> settingsUtf8)
    : folder_(folder.path()), exePath_(folder.file(L"TesselAIRun.exe")) {
    copyFile(programPath(), exePath_);
    // Without settings no file is written, so the program starts without one.
    if (settingsUtf8)
        writeBytes(folder.file(kSettingsFileName), toCodePage936(*settingsUtf8));
}

Program::~Program() {
    // A user-style exit first, with 10 s to finish; kill then ends whatever remains, including
    // processes the program left running from the folder.
    if (isRunning())
        requestExit(10s);
    kill();
    if (process_)
        CloseHandle(process_);
}

bool Program::start() {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    // The path is quoted because the folder may hold spaces; CreateProcessW needs a writable
    // command-line buffer, hence data().
    std::wstring commandLine = L"\"" + exePath_ + L"\"";
    // No handles are inherited, and the new process starts with its own folder as its current
    // folder.
    if (!CreateProcessW(exePath_.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        folder_.c_str(), &startup, &info))
        return false;
    // Only the process handle is kept; the thread handle is closed at once.
    CloseHandle(info.hThread);
    process_ = info.hProcess;
    pid_ = info.dwProcessId;
    return true;
}

HWND Program::waitForMainWindow(std::chrono::milliseconds timeout) {
    // The caption appears before the controls exist: wait for the log box, the last control.
    waitUntil(
        [&] {
            for (HWND window : topWindowsOf(pid_)) {
                if (windowText(window) != kMainCaption)
                    continue;
                for (HWND child : childWindows(window)) {
                    if (isRichEdit(child)) {
                        mainWindow_ = window;
                        return true;
                    }
                }
            }
            // Stops waiting once the program has ended, so a crash at start-up does not cost the
            // full timeout; mainWindow_ then stays null.
            return !isRunning();
        },
        timeout);
    return mainWindow_;
}

bool Program::isRunning() const {
    return process_ && WaitForSingleObject(process_, 0) == WAIT_TIMEOUT;
}

HWND Program::logBox() const {
    if (!mainWindow_)
        return nullptr;
    for (HWND child : childWindows(mainWindow_)) {
        if (isRichEdit(child))
            return child;
    }
    return nullptr;
}

std::string Program::logText() const {
    HWND box = logBox();
    // windowText gives UTF-16; narrow turns it into UTF-8, the form the tests compare with.
    return box ? narrow(windowText(box)) : std::string{};
}

bool Program::waitForLog(std::string_view utf8, std::chrono::milliseconds timeout) const {
    return waitUntil([&] { return logText().find(utf8) != std::string::npos; }, timeout);
}

HWND Program::control(std::string_view caption) const {
    return mainWindow_ ? findChild(mainWindow_, L"", widen(caption)) : nullptr;
}

bool Program::clickButton(std::string_view caption) const {
    HWND button = control(caption);
    if (!button)
        return false;
    click(button);
    return true;
}

HWND Program::openLogMenu(std::chrono::milliseconds timeout) const {
    HWND box = logBox();
    if (!box)
        return nullptr;
    // Right button down and up are posted at client point (20, 20), the way a real right-click
    // reaches the box.
    PostMessageW(box, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(20, 20));
    PostMessageW(box, WM_RBUTTONUP, 0, MAKELPARAM(20, 20));
    HWND menu = nullptr;
    waitUntil([&] { return (menu = findOpenMenu(pid_)) != nullptr; }, timeout);
    return menu;
}

HWND Program::openTrayMenu(std::chrono::milliseconds timeout) const {
    auto icons = trayIcons();
    if (icons.empty())
        return nullptr;
    // The last tray icon listed is taken as the program's.
    postTrayMouse(icons.back(), WM_RBUTTONDOWN);
    postTrayMouse(icons.back(), WM_RBUTTONUP);
    HWND menu = nullptr;
    waitUntil([&] { return (menu = findOpenMenu(pid_)) != nullptr; }, timeout);
    return menu;
}

bool Program::requestExit(std::chrono::milliseconds timeout) {
    if (!isRunning())
        return true;
    HWND menu = openLogMenu(2s);
    if (!menu)
        menu = openTrayMenu(2s);
    if (!menu)
        return false;
    // The exit item is the menu's last item; by its text where the menu can be read.
    if (!chooseMenuItem(menu, kExitItem))
        chooseMenuItemAt(menu, 1, true);
    // Waits on the process handle, so this is true only once the process has really ended; false
    // after the timeout.
    return WaitForSingleObject(process_, static_cast<DWORD>(timeout.count())) == WAIT_OBJECT_0;
}

void Program::kill() {
    if (isRunning())
        killProcess(pid_);
    // Runs even when the program has already ended, to catch processes it started from the folder.
    killProcessesRunningFrom(folder_);
}

DWORD Program::exitCode() const {
    // STILL_ACTIVE is also what a Program that never started reports.
    DWORD code = STILL_ACTIVE;
    if (process_)
        GetExitCodeProcess(process_, &code);
    return code;
}

} // namespace e2e
