#include "platform/win32/win32_console.h"

namespace tar {

namespace {

// On Windows the event also reaches our own process, on a thread the system creates a little
// later: Ctrl+C stays ignored that long before the inherited flag is cleared again.
constexpr DWORD kOwnCtrlCGraceMs = 150;

// Our own handler, registered once: a Ctrl+C or Ctrl+Break that still reaches us after the grace
// period never ends the program. (Registered handlers, unlike the ignore flag, are not inherited.)
BOOL WINAPI swallowConsoleBreaks(DWORD event) {
    return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT ? TRUE : FALSE;
}

void installOwnHandlerOnce() {
    static std::once_flag once;
    std::call_once(once, [] { SetConsoleCtrlHandler(swallowConsoleBreaks, TRUE); });
}

} // namespace

std::mutex& consoleLock() {
    static std::mutex lock;
    return lock;
}

HWND consoleWindowOfProcess(DWORD pid) {
    if (pid == 0) {
        return nullptr;
    }
    std::lock_guard lock(consoleLock());
    FreeConsole();
    if (!AttachConsole(pid)) {
        return nullptr;
    }
    HWND window = GetConsoleWindow();
    FreeConsole();
    return window;
}

bool sendCtrlCToConsoleOf(DWORD pid) {
    if (pid == 0) {
        return false;
    }
    installOwnHandlerOnce();
    std::lock_guard lock(consoleLock());
    FreeConsole();
    if (!AttachConsole(pid)) {
        return false;
    }
    // Without ignoring it ourselves, the event would end our own process too.
    SetConsoleCtrlHandler(nullptr, TRUE);
    const BOOL sent = GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
    FreeConsole();
    Sleep(kOwnCtrlCGraceMs);
    SetConsoleCtrlHandler(nullptr, FALSE);
    return sent != FALSE;
}

} // namespace tar
