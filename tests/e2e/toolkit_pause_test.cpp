// Pausing for real: the thread's window messages keep flowing during a wait.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "toolkit_e2e_support.h"

namespace tar::toolkit_e2e {
namespace {

// Counts the WM_APP messages that countingProc handles. It is global because a window procedure
// gets no test object, and SetUp resets it.
std::atomic<int> handled{0};

LRESULT CALLBACK countingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_APP) {
        ++handled;
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

class PauseWithMessages : public ::testing::Test {
  protected:
    void SetUp() override {
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = countingProc;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = L"ToolkitPauseTest";
        RegisterClassW(&windowClass);
        // The HWND_MESSAGE parent makes a message-only window, which receives posted messages
        // without ever being shown.
        window = CreateWindowW(L"ToolkitPauseTest", L"", 0, 0, 0, 10, 10, HWND_MESSAGE, nullptr,
                               GetModuleHandleW(nullptr), nullptr);
        ASSERT_NE(window, nullptr);
        handled = 0;
    }
    void TearDown() override { DestroyWindow(window); }

    HWND window = nullptr;
    Win32Waiter waiter;
};

TEST_F(PauseWithMessages, QueuedAndArrivingMessagesAreHandledDuringTheWait) {
    PostMessageW(window, WM_APP, 0, 0); // already queued when the wait starts
    // The poster waits for the first message to be handled, which only happens if wait dispatches
    // messages. It then posts two more, which must also be handled before wait returns.
    std::thread poster([this] {
        // Once the queued message has been handled (inside the wait), two more arrive.
        while (handled.load() == 0) {
            Sleep(5);
        }
        PostMessageW(window, WM_APP, 0, 0);
        PostMessageW(window, WM_APP, 0, 0);
    });
    const auto begin = GetTickCount64();
    waiter.wait(1000);
    const auto elapsed = GetTickCount64() - begin;
    poster.join();

    EXPECT_EQ(handled.load(), 3); // handled inside the wait, not after it
    // 990 instead of 1000 leaves slack for the granularity of the tick counter.
    EXPECT_GE(elapsed, 990u);     // messages never shorten the wait
}

TEST_F(PauseWithMessages, NothingToWaitForReturnsAtOnce) {
    const auto begin = GetTickCount64();
    waiter.wait(0);
    // A negative time counts as nothing to wait for, just like zero.
    waiter.wait(-5);
    // A default token can never be stopped, so a zero-length wait reports true (not stopped).
    EXPECT_TRUE(waiter.waitUnlessStopped(0, {}));
    EXPECT_LT(GetTickCount64() - begin, 1000u);
}

TEST_F(PauseWithMessages, QuitRequestSurvivesTheWait) {
    // The quit message, with its exit code 7, must still be queued after the wait so the caller's
    // own message loop can see it.
    PostQuitMessage(7);
    waiter.wait(50);
    MSG message;
    ASSERT_TRUE(PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_EQ(message.wParam, 7u);
}

TEST_F(PauseWithMessages, StopRequestCutsALongWaitShort) {
    std::stop_source stop;
    std::thread stopper([&] {
        Sleep(100);
        stop.request_stop();
    });
    const auto begin = GetTickCount64();
    // false means the wait was stopped. The 60-second wait must end well under 5 seconds after the
    // stop, which comes at about 100 ms.
    EXPECT_FALSE(waiter.waitUnlessStopped(60000, stop.get_token()));
    stopper.join();
    EXPECT_LT(GetTickCount64() - begin, 5000u);

    // An already-stopped token returns false at once, while a fresh source's token never stops, so
    // the 50 ms wait ends with true.
    EXPECT_FALSE(waiter.waitUnlessStopped(60000, stop.get_token())); // already stopped
    EXPECT_TRUE(waiter.waitUnlessStopped(50, std::stop_source().get_token()));
}

} // namespace
} // namespace tar::toolkit_e2e
