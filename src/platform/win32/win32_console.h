#pragma once

#include <windows.h>

#include <mutex>

namespace tar {

// Our process can be attached to one console at a time, and the "ignore Ctrl+C" flag that
// sending Ctrl+C needs is inherited by processes started meanwhile. So every console attach
// and every process start takes this one lock.
std::mutex& consoleLock();

// The console window of the console `pid` is attached to, 0 when it has none. Briefly attaches
// our process to that console.
HWND consoleWindowOfProcess(DWORD pid);

// Sends Ctrl+C as a console control event to every process of `pid`'s console, without our
// own process reacting to it. False when the console cannot be reached.
bool sendCtrlCToConsoleOf(DWORD pid);

} // namespace tar
