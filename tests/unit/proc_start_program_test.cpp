#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "fakes/kernel_threads.h"
#include "proc_fixture.h"

namespace tar {
namespace {

using Create = test::FakeProcesses::CreateCall;

constexpr const char* kCmd = "C:\\windows\\system32\\cmd.exe";

struct StartProgram : test::ToolkitFixture {
    StartProgram() {
        processes.environment["COMSPEC"] = kCmd;
        // Every started service opens a visible console window of its own.
        processes.onCreate = [this](const ProcessRef& p) {
            windows.add({0x1000 + p.pid, p.pid, true, 0});
        };
    }
    ServiceSlot slot;
};

struct DirectoryCase {
    const char* path;
    bool pathIsDirectory;
    Create expected;
    friend void PrintTo(const DirectoryCase& c, std::ostream* out) { *out << c.path; }
};

class WorkingDirectory : public StartProgram,
                         public ::testing::WithParamInterface<DirectoryCase> {};

TEST_P(WorkingDirectory, FollowsTheRunFile) {
    const auto& c = GetParam();
    if (c.pathIsDirectory) {
        files.directories.insert(c.path);
    }
    toolkit.startProgram(c.path, slot);
    EXPECT_EQ(processes.creates(), std::vector<Create>{c.expected});
}

INSTANTIATE_TEST_SUITE_P(
    Rules, WorkingDirectory,
    ::testing::Values(
        // A file starts directly, with no command line, in its own folder.
        DirectoryCase{"C:\\svc\\launch.cmd", false, {"C:\\svc\\launch.cmd", {}, "C:\\svc\\"}},
        DirectoryCase{"C:\\svc\\server.exe", false, {"C:\\svc\\server.exe", {}, "C:\\svc\\"}},
        // A Python script goes through the command interpreter, still in the script's folder.
        DirectoryCase{"C:\\svc\\main.py", false, {kCmd, "/c py \"C:\\svc\\main.py\"", "C:\\svc\\"}},
        DirectoryCase{"C:\\a b\\R&D\\main.py",
                      false,
                      {kCmd, "/c py \"C:\\a b\\R&D\\main.py\"", "C:\\a b\\R&D\\"}},
        // Capitals are not a Python script: started directly (and so it fails).
        DirectoryCase{"C:\\svc\\MAIN.PY", false, {"C:\\svc\\MAIN.PY", {}, "C:\\svc\\"}},
        // No backslash: the folder of what is started, the interpreter's for a script.
        DirectoryCase{"main.py", false, {kCmd, "/c py \"main.py\"", "C:\\windows\\system32\\"}},
        DirectoryCase{"server.exe", false, {"server.exe", {}, ""}},
        // A directory is its own working directory.
        DirectoryCase{"C:\\svc", true, {"C:\\svc", {}, "C:\\svc"}}));

TEST_F(StartProgram, RecordsTheProcessAndItsWindowAndHidesTheWindow) {
    EXPECT_TRUE(toolkit.startProgram("C:\\svc\\server.exe", slot));

    const ServiceRecord record = slot.get();
    ASSERT_NE(record.process.pid, 0u);
    EXPECT_NE(record.process.createdAt, 0u);
    EXPECT_EQ(processes.openHandles(), 1); // held by the record
    EXPECT_EQ(record.window, 0x1000 + record.process.pid);
    EXPECT_FALSE(windows.visible(record.window));
    // The window is looked for only after the pause.
    EXPECT_EQ(journal.entries(),
              (std::vector<std::string>{"create C:\\svc\\server.exe", "wait 999",
                                        "hide " + test::FakeWindowSystem::hex(record.window)}));
}

TEST_F(StartProgram, AlreadyHiddenWindowIsNotHiddenAgain) {
    processes.onCreate = [this](const ProcessRef& p) { windows.add({0x77, p.pid, false, 0}); };
    EXPECT_TRUE(toolkit.startProgram("C:\\svc\\server.exe", slot));
    EXPECT_EQ(slot.get().window, 0x77u);
    EXPECT_EQ(journal.entries(),
              (std::vector<std::string>{"create C:\\svc\\server.exe", "wait 999"}));
}

TEST_F(StartProgram, NeverStartsASecondCopyOfARunningService) {
    const ProcessRef running = processes.spawn();
    slot.set({running, 0x55});
    EXPECT_TRUE(toolkit.startProgram("C:\\svc\\server.exe", slot));
    EXPECT_TRUE(processes.creates().empty());
    EXPECT_EQ(slot.get(), (ServiceRecord{running, 0x55}));
}

TEST_F(StartProgram, StartsAgainWhenTheRecordedIdentifierNowNamesAnotherProcess) {
    const ProcessRef old = processes.spawn();
    processes.reuse(old.pid);
    slot.set({old, 0x55});
    EXPECT_TRUE(toolkit.startProgram("C:\\svc\\server.exe", slot));
    ASSERT_EQ(processes.creates().size(), 1u);
    EXPECT_NE(slot.get().process, old);
}

// A process that ended during the pause has no window to find: whatever the identifier names
// now is not the service's.
TEST_F(StartProgram, NoWindowIsLookedUpForAProcessThatEndedDuringThePause) {
    processes.onCreate = nullptr;
    waiter.onWait = [&](std::int64_t) {
        const ProcessId pid = slot.get().process.pid;
        processes.reuse(pid);
        windows.add({0x777, pid, true, 0});
        windows.addConsoleOfHost(pid, 0x778, /*host=*/9999, /*visible=*/true);
    };
    EXPECT_FALSE(toolkit.startProgram("C:\\svc\\server.exe", slot));
    EXPECT_EQ(slot.get().window, 0u);
    EXPECT_TRUE(windows.visible(0x777));
    EXPECT_TRUE(windows.visible(0x778));
    EXPECT_EQ(journal.entries(),
              (std::vector<std::string>{"create C:\\svc\\server.exe", "wait 999"}));
}

TEST_F(StartProgram, FindsTheConsoleThroughItsHostWhenNoWindowNamesTheService) {
    processes.onCreate = [this](const ProcessRef& p) {
        windows.addConsoleOfHost(p.pid, 0x4242, /*host=*/9999, /*visible=*/true);
    };
    EXPECT_TRUE(toolkit.startProgram("C:\\svc\\launch.cmd", slot));
    EXPECT_EQ(slot.get().window, 0x4242u);
    EXPECT_FALSE(windows.visible(0x4242));
}

// The result: the window when one was found, otherwise whether the process still runs.
struct ResultCase {
    const char* name;
    bool startFails;
    bool opensWindow;
    bool diesDuringPause;
    bool expected;
    friend void PrintTo(const ResultCase& c, std::ostream* out) { *out << c.name; }
};

class StartResult : public StartProgram, public ::testing::WithParamInterface<ResultCase> {};

TEST_P(StartResult, FollowsTheWindowElseTheProcess) {
    const auto& c = GetParam();
    processes.createFails = c.startFails;
    processes.onCreate = [&](const ProcessRef& p) {
        if (c.opensWindow) {
            windows.add({0x900, p.pid, true, 0});
        }
    };
    waiter.onWait = [&](std::int64_t) {
        if (c.diesDuringPause) {
            processes.kill(slot.get().process.pid);
            windows.remove(0x900);
        }
    };
    EXPECT_EQ(toolkit.startProgram("C:\\svc\\server.exe", slot), c.expected);
    // The identifier is kept even when the process died, so the caller can report it.
    EXPECT_EQ(slot.get().process.pid != 0, !c.startFails);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, StartResult,
    ::testing::Values(ResultCase{"WindowFound", false, true, false, true},
                      ResultCase{"NoWindowStillRunning", false, false, false, true},
                      ResultCase{"EndedWithinThePause", false, true, true, false},
                      ResultCase{"StartFailed", true, false, false, false}),
    [](const ::testing::TestParamInfo<ResultCase>& p) { return std::string(p.param.name); });

TEST_F(StartProgram, MissingComspecStartsNothingAndFails) {
    processes.environment.erase("COMSPEC");
    EXPECT_FALSE(toolkit.startProgram("C:\\svc\\main.py", slot));
    EXPECT_EQ(slot.get(), ServiceRecord{});
}

TEST_F(StartProgram, ProcessIsRecordedBeforeThePauseSoAStopDuringItFindsIt) {
    ServiceRecord seenDuringPause;
    waiter.onWait = [&](std::int64_t) { seenDuringPause = slot.get(); };
    toolkit.startProgram("C:\\svc\\server.exe", slot);
    EXPECT_NE(seenDuringPause.process.pid, 0u);
    EXPECT_EQ(seenDuringPause.process, slot.get().process);
}

// The guard's restart and a user's start may come together: the one that finds the service
// not running launches it and records it before the other can look.
TEST_F(StartProgram, TwoStartsAtOnceLaunchTheServiceOnce) {
    std::mutex m;
    std::condition_variable changed;
    bool inCreate = false, released = false;
    processes.onCreate = [&](const ProcessRef& p) {
        windows.add({0x1000 + p.pid, p.pid, true, 0});
        std::unique_lock lock(m);
        inCreate = true;
        changed.notify_all();
        changed.wait(lock, [&] { return released; });
    };
    bool firstStarted = false, secondStarted = false;
    std::thread first([&] { firstStarted = toolkit.startProgram("C:\\svc\\server.exe", slot); });
    {
        std::unique_lock lock(m);
        changed.wait(lock, [&] { return inCreate; });
    }
    // Held between its check and its recording: no other start may look now.
    EXPECT_FALSE(slot.launchMutex().try_lock());
    std::atomic<long> secondThread{0};
    std::thread second([&] {
        secondThread = test::currentThreadId();
        secondStarted = toolkit.startProgram("C:\\svc\\server.exe", slot);
    });
    // The second start either launches (the fault) or blocks waiting for the first.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (processes.creates().size() < 2 &&
           (secondThread == 0 || test::kernelThreadState(secondThread) != 'S') &&
           std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::yield();
    }
    {
        std::lock_guard lock(m);
        released = true;
        changed.notify_all();
    }
    first.join();
    second.join();
    EXPECT_EQ(processes.creates().size(), 1u);
    EXPECT_TRUE(firstStarted);
    EXPECT_TRUE(secondStarted);
    EXPECT_TRUE(processes.running(slot.get().process.pid));
}

// A stop during the pause ends the process; the start then leaves the emptied record alone.
TEST_F(StartProgram, StopDuringThePauseIsNotUndoneByTheStart) {
    bool stopped = false;
    waiter.onWait = [&](std::int64_t ms) {
        if (ms == 999 && !stopped) {
            stopped = true;
            toolkit.endProcess(slot);
        }
    };
    EXPECT_FALSE(toolkit.startProgram("C:\\svc\\server.exe", slot));
    EXPECT_EQ(slot.get(), ServiceRecord{});
}

} // namespace
} // namespace tar
