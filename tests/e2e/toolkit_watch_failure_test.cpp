// A watcher's callback that throws loses only the event it was given: the watch goes on, and the
// exception does not end the process it runs in.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "platform/win32/win32_process_events.h"
#include "toolkit_e2e_support.h"

namespace tar::toolkit_e2e {
namespace {

void kill(ProcessId pid) {
    HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid);
    ASSERT_NE(process, nullptr);
    EXPECT_TRUE(TerminateProcess(process, 7));
    EXPECT_EQ(WaitForSingleObject(process, 5000), WAIT_OBJECT_0);
    CloseHandle(process);
}

TEST(ProcessWatchFailure, ACallbackThatThrowsLosesOnlyItsEventAndTheWatchGoesOn) {
    RealToolkit real;
    TestFolder folder("watch 失败");
    const RunFile run = makeRunFile(folder.path(), RunKind::Exe, "mode=ignore\n");
    ServiceSlot failing;
    ServiceSlot next;
    ASSERT_TRUE(real.toolkit.startProgram(run.path, failing));
    ASSERT_TRUE(real.toolkit.startProgram(run.path, next));
    const ProcessId failingPid = failing.get().process.pid;
    const ProcessId nextPid = next.get().process.pid;

    std::mutex mutex;
    bool thrown = false;
    std::vector<ProcessId> ends;
    Win32ProcessEvents events;
    auto watch = events.watchProcessEvents(
        ProcessEventKind::Deleted, [&](const ProcessEvent& event, std::stop_token) {
            std::lock_guard lock(mutex);
            if (event.processId == failingPid) {
                thrown = true;
                throw std::runtime_error("this event's callback failed");
            }
            ends.push_back(event.processId);
            return WatchResult::KeepWatching;
        });
    ASSERT_NE(watch, nullptr);

    // One after the other, so the end that comes after the failed callback is the next one.
    kill(failingPid);
    ASSERT_TRUE(e2e::waitUntil(
        [&] {
            std::lock_guard lock(mutex);
            return thrown;
        },
        10s))
        << "the first end was not reported";
    kill(nextPid);

    EXPECT_TRUE(e2e::waitUntil(
        [&] {
            std::lock_guard lock(mutex);
            return std::find(ends.begin(), ends.end(), nextPid) != ends.end();
        },
        10s))
        << "the end after the failed callback was not reported";
}

} // namespace
} // namespace tar::toolkit_e2e
