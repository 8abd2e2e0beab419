#include "platform/win32/win32_waiter.h"

#include <windows.h>

#include <algorithm>
#include <optional>

#include "platform/win32/win32_scoped_handle.h"

namespace tar {

namespace {

// The longest wait whose due time still fits a signed count of 100 ns ticks.
constexpr std::int64_t kLongestMs = INT64_MAX / 10000;
// When the system wait itself fails, the remaining time is slept in slices of this length, so a
// broken wait does not spin.
constexpr DWORD kFallbackSliceMs = 250;
// How often a wait that a stop request may cut short looks at its token.
constexpr ULONGLONG kStopCheckSliceMs = 100;

// Translates and dispatches every message waiting for this thread. A WM_QUIT is kept to be
// posted again when the wait ends, so the caller's message loop still sees it.
void pumpMessages(std::optional<WPARAM>& quitCode) {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            quitCode = message.wParam;
            continue;
        }
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

// Waits `ms` while pumping messages.
void pumpingWait(std::int64_t ms) {
    ms = std::min(ms, kLongestMs);
    const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(ms);

    ScopedHandle timer(CreateWaitableTimerW(nullptr, FALSE, nullptr));
    LARGE_INTEGER due;
    due.QuadPart = -ms * 10000;
    bool timerArmed =
        timer.valid() && SetWaitableTimer(timer.get(), &due, 0, nullptr, nullptr, FALSE);

    std::optional<WPARAM> quitCode;
    for (;;) {
        HANDLE handle = timer.get();
        const DWORD count = timerArmed ? 1 : 0;
        // Without a timer, the wait's own time-out counts down to the deadline.
        DWORD timeout = INFINITE;
        if (!timerArmed) {
            const ULONGLONG now = GetTickCount64();
            if (now >= deadline) {
                break;
            }
            timeout = static_cast<DWORD>(std::min<ULONGLONG>(deadline - now, INFINITE - 1));
        }
        const DWORD result = MsgWaitForMultipleObjectsEx(count, count == 0 ? nullptr : &handle,
                                                         timeout, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        if (count == 1 && result == WAIT_OBJECT_0) {
            break; // the timer is due
        }
        if (result == WAIT_OBJECT_0 + count) {
            pumpMessages(quitCode);
        } else if (result == WAIT_TIMEOUT) {
            continue;
        } else if (timerArmed) {
            // The wait failed: carry on without the timer, counting down to the deadline.
            timerArmed = false;
        } else {
            const ULONGLONG now = GetTickCount64();
            if (now >= deadline) {
                break;
            }
            Sleep(static_cast<DWORD>(std::min<ULONGLONG>(deadline - now, kFallbackSliceMs)));
        }
    }
    if (quitCode) {
        PostQuitMessage(static_cast<int>(*quitCode));
    }
}

} // namespace

void Win32Waiter::wait(std::int64_t ms) {
    if (ms > 0) {
        pumpingWait(ms);
    }
}

bool Win32Waiter::waitUnlessStopped(std::int64_t ms, std::stop_token stop) {
    // The token is looked at between short slices, never through a stop callback: with the
    // mingw-w64 runtime, a stop request that runs a callback while the waiting thread removes it
    // can leave both threads waiting on each other for good (seen under load).
    const ULONGLONG deadline =
        GetTickCount64() + static_cast<ULONGLONG>(std::clamp<std::int64_t>(ms, 0, kLongestMs));
    for (;;) {
        if (stop.stop_requested()) {
            return false;
        }
        const ULONGLONG now = GetTickCount64();
        if (now >= deadline) {
            return true;
        }
        pumpingWait(
            static_cast<std::int64_t>(std::min<ULONGLONG>(deadline - now, kStopCheckSliceMs)));
    }
}

} // namespace tar
