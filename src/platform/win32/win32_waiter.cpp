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
// broken wait neither spins nor overlooks a stop request for long.
constexpr DWORD kFallbackSliceMs = 250;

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

// Waits `ms` while pumping messages; false when `stopEvent` was signalled first.
bool pumpingWait(std::int64_t ms, HANDLE stopEvent) {
    ms = std::min(ms, kLongestMs);
    const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(ms);

    ScopedHandle timer(CreateWaitableTimerW(nullptr, FALSE, nullptr));
    LARGE_INTEGER due;
    due.QuadPart = -ms * 10000;
    bool timerArmed =
        timer.valid() && SetWaitableTimer(timer.get(), &due, 0, nullptr, nullptr, FALSE);

    std::optional<WPARAM> quitCode;
    bool stopped = false;
    for (;;) {
        HANDLE handles[2];
        DWORD count = 0;
        if (timerArmed) {
            handles[count++] = timer.get();
        }
        if (stopEvent != nullptr) {
            handles[count++] = stopEvent;
        }
        // Without a timer, the wait's own time-out counts down to the deadline.
        DWORD timeout = INFINITE;
        if (!timerArmed) {
            const ULONGLONG now = GetTickCount64();
            if (now >= deadline) {
                break;
            }
            timeout = static_cast<DWORD>(std::min<ULONGLONG>(deadline - now, INFINITE - 1));
        }
        const DWORD result = MsgWaitForMultipleObjectsEx(count, count == 0 ? nullptr : handles,
                                                         timeout, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        if (result < WAIT_OBJECT_0 + count) {
            if (timerArmed && result == WAIT_OBJECT_0) {
                break;
            }
            stopped = true;
            break;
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
            if (stopEvent != nullptr && WaitForSingleObject(stopEvent, 0) == WAIT_OBJECT_0) {
                stopped = true;
                break;
            }
        }
    }
    if (quitCode) {
        PostQuitMessage(static_cast<int>(*quitCode));
    }
    return !stopped;
}

} // namespace

void Win32Waiter::wait(std::int64_t ms) {
    if (ms > 0) {
        pumpingWait(ms, nullptr);
    }
}

bool Win32Waiter::waitUnlessStopped(std::int64_t ms, std::stop_token stop) {
    if (stop.stop_requested()) {
        return false;
    }
    if (ms <= 0) {
        return true;
    }
    ScopedHandle stopEvent(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!stopEvent.valid()) {
        // No event to wake us: wait in short slices and look at the token between them.
        for (std::int64_t left = ms; left > 0; left -= kFallbackSliceMs) {
            if (stop.stop_requested()) {
                return false;
            }
            pumpingWait(std::min<std::int64_t>(left, kFallbackSliceMs), nullptr);
        }
        return !stop.stop_requested();
    }
    HANDLE event = stopEvent.get();
    std::stop_callback wake(stop, [event] { SetEvent(event); });
    return pumpingWait(ms, event);
}

} // namespace tar
