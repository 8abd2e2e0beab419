// A stand-in service for the demo configuration: prints a heartbeat every second and ends on
// Ctrl+C, as a well-behaved service does.
#include <windows.h>

#include <atomic>
#include <cstdio>

namespace {

std::atomic<bool> stopRequested{false};

BOOL WINAPI onConsoleEvent(DWORD) {
    stopRequested = true;
    return TRUE;
}

} // namespace

int wmain() {
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
    SetConsoleOutputCP(CP_UTF8);
    std::printf("demo service %lu running; Ctrl+C ends it\n", GetCurrentProcessId());
    for (unsigned beat = 1; !stopRequested; ++beat) {
        std::printf("heartbeat %u\n", beat);
        std::fflush(stdout);
        for (int i = 0; i < 10 && !stopRequested; ++i)
            Sleep(100);
    }
    std::printf("stopping\n");
    return 0;
}
