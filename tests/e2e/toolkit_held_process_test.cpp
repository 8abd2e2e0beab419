// A recorded service is held open for as long as it is recorded. The system's process lists leave
// it out once it has ended all the same, so its end is still reported, and the handle tells.
#include <gtest/gtest.h>

#include <windows.h>

#include <psapi.h>

#include <algorithm>
#include <mutex>
#include <vector>

#include "platform/win32/win32_process_events.h"
#include "platform/win32/win32_process_events_snapshot.h"
#include "toolkit_e2e_support.h"

namespace tar::toolkit_e2e {
namespace {

bool enumProcessesLists(DWORD pid) {
    std::vector<DWORD> ids(4096);
    DWORD returned = 0;
    if (!EnumProcesses(ids.data(), static_cast<DWORD>(ids.size() * sizeof(DWORD)), &returned)) {
        ADD_FAILURE() << "EnumProcesses failed";
        return true;
    }
    ids.resize(returned / sizeof(DWORD));
    return std::find(ids.begin(), ids.end(), pid) != ids.end();
}

bool snapshotLists(DWORD pid) {
    const auto snapshot = takeProcessSnapshot();
    if (!snapshot) {
        ADD_FAILURE() << "snapshot failed";
        return true;
    }
    return std::any_of(snapshot->begin(), snapshot->end(),
                       [&](const SnapshotEntry& entry) { return entry.pid == pid; });
}

TEST(ProcessLookup, EndedServiceStillHeldIsLeftOutOfTheProcessListsAndItsEndIsReported) {
    RealToolkit real;
    TestFolder folder("held 服务");
    ServiceSlot slot;
    const RunFile run = makeRunFile(folder.path(), RunKind::Exe, "mode=ignore\n");
    ASSERT_TRUE(real.toolkit.startProgram(run.path, slot));
    const ServiceRecord record = slot.get();
    ASSERT_TRUE(record.process.handle);
    ASSERT_TRUE(snapshotLists(record.process.pid));
    ASSERT_TRUE(enumProcessesLists(record.process.pid));

    std::mutex mutex;
    std::vector<ProcessEvent> ends;
    Win32ProcessEvents events;
    auto watch = events.watchProcessEvents(ProcessEventKind::Deleted,
                                           [&](const ProcessEvent& event, std::stop_token) {
                                               std::lock_guard lock(mutex);
                                               ends.push_back(event);
                                               return WatchResult::KeepWatching;
                                           });
    ASSERT_NE(watch, nullptr);

    // Killed from outside, as a crash would end it; our record still holds it open.
    HANDLE killer = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, record.process.pid);
    ASSERT_NE(killer, nullptr);
    ASSERT_TRUE(TerminateProcess(killer, 7));
    ASSERT_EQ(WaitForSingleObject(killer, 5000), WAIT_OBJECT_0);
    CloseHandle(killer);

    EXPECT_FALSE(real.toolkit.isProcessRunning(record.process));
    const auto exitCode = record.process.handle->exitCode();
    ASSERT_TRUE(exitCode.has_value());
    std::printf("exit code read through the held handle: %u\n", *exitCode);
    EXPECT_FALSE(snapshotLists(record.process.pid));
    EXPECT_FALSE(enumProcessesLists(record.process.pid));
    // Still ours: opening the identifier reaches the ended process, no newer one.
    EXPECT_EQ(real.toolkit.identify(record.process.pid), ProcessRef{});
    HANDLE again = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, record.process.pid);
    ASSERT_NE(again, nullptr);
    FILETIME created{}, exited{}, kernel{}, user{};
    ASSERT_TRUE(GetProcessTimes(again, &created, &exited, &kernel, &user));
    CloseHandle(again);
    EXPECT_EQ((static_cast<std::uint64_t>(created.dwHighDateTime) << 32) | created.dwLowDateTime,
              record.process.createdAt);

    // The process-event source reports the end while the handle is held.
    ASSERT_TRUE(e2e::waitUntil(
        [&] {
            std::lock_guard lock(mutex);
            return std::any_of(ends.begin(), ends.end(), [&](const ProcessEvent& e) {
                return e.processId == record.process.pid;
            });
        },
        5s));
    std::lock_guard lock(mutex);
    for (const auto& e : ends) {
        if (e.processId == record.process.pid) {
            EXPECT_EQ(e.name, "launcher.exe");
            EXPECT_FALSE(creationTimesDiffer(e.createdAt, record.process.createdAt));
        }
    }
}

} // namespace
} // namespace tar::toolkit_e2e
