/*
 * Implements WindowSystem over user32, converting between the program's integer WindowHandle and
 * HWND at each boundary. Enumeration gathers every top-level window with its owning process into a
 * vector through a callback. The other methods pass one handle straight through to a single call,
 * and only isWindow and isVisible answer handle 0 on their own.
 */
#include "platform/win32/win32_window_system.h"

#include <windows.h>

#include "platform/win32/win32_console.h"

namespace tar {

namespace {

// Both conversions pass through UINT_PTR, the unsigned pointer-sized integer, instead of casting
// directly.
HWND toHwnd(WindowHandle window) {
    return reinterpret_cast<HWND>(static_cast<UINT_PTR>(window));
}

WindowHandle toHandle(HWND window) {
    return static_cast<WindowHandle>(reinterpret_cast<UINT_PTR>(window));
}

// This is the EnumWindows callback: param carries the vector from topLevelWindows, and returning
// TRUE keeps the enumeration going over all remaining windows.
BOOL CALLBACK collectWindow(HWND window, LPARAM param) {
    auto* records = reinterpret_cast<std::vector<WindowRecord>*>(param);
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    records->push_back({toHandle(window), pid});
    return TRUE;
}

} // namespace

std::vector<WindowRecord> Win32WindowSystem::topLevelWindows() {
    std::vector<WindowRecord> records;
    EnumWindows(collectWindow, reinterpret_cast<LPARAM>(&records));
    return records;
}

WindowHandle Win32WindowSystem::rootOwner(WindowHandle window) {
    return toHandle(GetAncestor(toHwnd(window), GA_ROOTOWNER));
}

WindowHandle Win32WindowSystem::consoleWindowOf(ProcessId pid) {
    return toHandle(consoleWindowOfProcess(pid));
}

bool Win32WindowSystem::isWindow(WindowHandle window) {
    // Handle 0 answers false without asking user32.
    return window != 0 && IsWindow(toHwnd(window)) != FALSE;
}

bool Win32WindowSystem::isVisible(WindowHandle window) {
    return window != 0 && IsWindowVisible(toHwnd(window)) != FALSE;
}

void Win32WindowSystem::showAsync(WindowHandle window, bool show) {
    ShowWindowAsync(toHwnd(window), show ? SW_SHOWNORMAL : SW_HIDE);
}

void Win32WindowSystem::bringToFront(WindowHandle window) {
    SwitchToThisWindow(toHwnd(window), TRUE);
}

unsigned Win32WindowSystem::scanCode(unsigned virtualKey) {
    return MapVirtualKeyW(virtualKey, MAPVK_VK_TO_VSC);
}

void Win32WindowSystem::postKey(WindowHandle window, bool down, unsigned virtualKey,
                                std::uint32_t lParam) {
    // The lParam is only widened here; the toolkit builds it with keystrokeParam.
    PostMessageW(toHwnd(window), down ? WM_KEYDOWN : WM_KEYUP, virtualKey,
                 static_cast<LPARAM>(lParam));
}

void Win32WindowSystem::postClose(WindowHandle window) {
    PostMessageW(toHwnd(window), WM_CLOSE, 0, 0);
}

} // namespace tar
