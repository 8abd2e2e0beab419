/*
 * Checks keystrokeParam and the toolkit's endProcess, which stops the service recorded in a
 * ServiceSlot. The fakes write to a shared journal, and from it the tests read the steps of a
 * stop. A stop sends Ctrl+C and two keystrokes to the service's console and pauses 5000 ms. If the
 * same process is still there, it then terminates it, falls back to a job when termination is
 * refused, polls every 20 ms until the process has gone, and asks its console to close. The slot
 * ends empty unless a newer record replaced it during the stop, and a process that took over the
 * service's identifier is never signalled or ended.
 */
#include <gtest/gtest.h>

#include "proc/keystroke.h"
#include "proc_fixture.h"

namespace tar {
namespace {

TEST(KeystrokeParam, RepeatCountScanCodeAndKeyUpBits) {
    // The repeat count 1 sits in bits 0-15 and the scan code in bits 16-23; a key-up also sets
    // bits 30 and 31. For example, 0x1C up gives 0xC01C0001.
    EXPECT_EQ(keystrokeParam(0x1C, true), 0x001C0001u);
    EXPECT_EQ(keystrokeParam(0x1C, false), 0xC01C0001u);
    EXPECT_EQ(keystrokeParam(0x15, true), 0x00150001u);
    EXPECT_EQ(keystrokeParam(0, false), 0xC0000001u);
    // Only eight bits of scan code: an extended value cannot spill into bits 24-29.
    EXPECT_EQ(keystrokeParam(0xE01C, true), 0x001C0001u);
}

struct EndProcess : test::ToolkitFixture {
    // The console window belongs to the spawned service, and the slot records both.
    EndProcess() {
        service = processes.spawn();
        windows.add({kConsole, service.pid, false, 0});
        slot.set({service, kConsole});
    }
    static constexpr WindowHandle kConsole = 0x10;
    ProcessRef service;
    ServiceSlot slot;

    // The polite stop as the journal shows it: Ctrl+C, then two keystrokes, each a key-down, a 10
    // ms wait and a key-up with the lParam keystrokeParam builds, then the 5000 ms pause.
    std::vector<std::string> politeStop() const {
        const std::string pid = std::to_string(service.pid);
        return {"ctrl-c " + pid,
                "key-down 0x59 -> 0x10 lParam 0x00150001",
                "wait 10",
                "key-up 0x59 -> 0x10 lParam 0xc0150001",
                "key-down 0xd -> 0x10 lParam 0x001c0001",
                "wait 10",
                "key-up 0xd -> 0x10 lParam 0xc01c0001",
                "wait 5000"};
    }
};

TEST_F(EndProcess, ServiceThatStopsOnCtrlCIsNotForced) {
    // A service that ends on Ctrl+C and takes its window with it leaves nothing to terminate or
    // close.
    processes.onCtrlC = [&](ProcessId pid) {
        processes.kill(pid);
        windows.remove(kConsole); // its console goes with it
    };
    toolkit.endProcess(slot);

    // The pause is not cut short when the service ends sooner.
    EXPECT_EQ(journal.entries(), politeStop());
    EXPECT_EQ(slot.get(), ServiceRecord{});
}

TEST_F(EndProcess, ServiceThatIgnoresEverythingIsTerminatedAfterThePauseThenClosed) {
    toolkit.endProcess(slot);

    auto expected = politeStop();
    expected.push_back("terminate " + std::to_string(service.pid));
    expected.push_back("close 0x10");
    EXPECT_EQ(journal.entries(), expected);
    EXPECT_FALSE(processes.running(service.pid));
    EXPECT_EQ(slot.get(), ServiceRecord{});
}

// Termination completes after the call returns: the stop waits until the process has gone
// before it closes the console and reports the service stopped.
TEST_F(EndProcess, ATerminationStillUnderWayIsWaitedFor) {
    processes.terminationCompletesLater = true;
    int polls = 0;
    // Each 20 ms poll checks again, and the third ends the process, so exactly three polls are
    // journalled.
    waiter.onWait = [&](std::int64_t ms) {
        if (ms == 20 && ++polls == 3) {
            processes.kill(service.pid);
        }
    };
    toolkit.endProcess(slot);

    auto expected = politeStop();
    expected.push_back("terminate " + std::to_string(service.pid));
    expected.insert(expected.end(), 3, "wait 20");
    expected.push_back("close 0x10");
    EXPECT_EQ(journal.entries(), expected);
    EXPECT_FALSE(processes.running(service.pid));
}

TEST_F(EndProcess, EndingTheServiceClosesItsHandle) {
    // Dropping the test's reference leaves the slot's record holding the one open handle.
    service = {}; // the record alone holds it now
    EXPECT_EQ(processes.openHandles(), 1);
    toolkit.endProcess(slot);
    EXPECT_EQ(processes.openHandles(), 0);
}

TEST_F(EndProcess, RefusedTerminationFallsBackToTheJobAndTheSlotIsClearedEvenIfAllFail) {
    processes.terminateRefused = true;
    processes.jobRefused = true;
    toolkit.endProcess(slot);

    auto expected = politeStop();
    expected.push_back("terminate " + std::to_string(service.pid));
    expected.push_back("job " + std::to_string(service.pid));
    expected.push_back("close 0x10"); // nothing to wait for: both routes were refused
    EXPECT_EQ(journal.entries(), expected);
    EXPECT_TRUE(processes.running(service.pid)); // survived, yet counts as stopped
    EXPECT_EQ(slot.get(), ServiceRecord{});
}

TEST_F(EndProcess, ProcessAlreadyGoneGetsOnlyTheCloseRequestForItsOrphanedConsole) {
    // The process is already dead: no signal and no keys, only the console's close request.
    processes.kill(service.pid);
    toolkit.endProcess(slot);
    EXPECT_EQ(journal.entries(), (std::vector<std::string>{"close 0x10"}));
    EXPECT_EQ(slot.get(), ServiceRecord{});
}

TEST_F(EndProcess, NeverSetIdentifierSendsNothingAndClosesTheWindow) {
    // The record has an empty process but a console window.
    slot.set({{}, kConsole});
    toolkit.endProcess(slot);
    EXPECT_EQ(journal.entries(), (std::vector<std::string>{"close 0x10"}));
    EXPECT_EQ(slot.get(), ServiceRecord{});
}

TEST_F(EndProcess, StrangerWithTheServicesReusedIdentifierIsLeftAlone) {
    // The console is gone and the identifier now belongs to another process; the toolkit leaves
    // that process alone but still clears the slot.
    windows.remove(kConsole);
    const ProcessRef stranger = processes.reuse(service.pid);
    toolkit.endProcess(slot);

    EXPECT_TRUE(journal.entries().empty()); // no Ctrl+C, no keys, no termination
    EXPECT_TRUE(processes.running(stranger.pid));
    EXPECT_EQ(slot.get(), ServiceRecord{});
}

TEST_F(EndProcess, IdentifierReusedDuringThePauseIsNotTerminated) {
    ProcessRef stranger;
    waiter.onWait = [&](std::int64_t ms) {
        // The identifier changes hands during the pause, so the check made before terminating must
        // find a different process.
        if (ms == 5000) {
            stranger = processes.reuse(service.pid);
        }
    };
    toolkit.endProcess(slot);

    EXPECT_TRUE(processes.running(stranger.pid));
    for (const auto& entry : journal.entries()) {
        EXPECT_EQ(entry.rfind("terminate", 0), std::string::npos) << entry;
        EXPECT_EQ(entry.rfind("job", 0), std::string::npos) << entry;
    }
}

TEST_F(EndProcess, WithoutAWindowNoKeysArePostedButThePauseStillRuns) {
    // No console window is recorded, so no keystrokes are posted and there is nothing to close.
    slot.set({service, 0});
    processes.onCtrlC = [&](ProcessId pid) { processes.kill(pid); };
    toolkit.endProcess(slot);
    EXPECT_EQ(journal.entries(),
              (std::vector<std::string>{"ctrl-c " + std::to_string(service.pid), "wait 5000"}));
}

TEST_F(EndProcess, TerminateProcessByIdEndsOnlyTheRecordedProcess) {
    const ProcessRef stranger = processes.reuse(service.pid);
    // A reference whose identifier now belongs to another process is refused by both routes, and
    // the other process survives.
    EXPECT_FALSE(toolkit.terminateProcessById(service));
    EXPECT_FALSE(toolkit.terminateThroughJob(service, 0));
    EXPECT_TRUE(processes.running(stranger.pid));

    EXPECT_TRUE(toolkit.terminateProcessById(stranger));
    EXPECT_FALSE(processes.running(stranger.pid));
    // An empty reference is refused.
    EXPECT_FALSE(toolkit.terminateProcessById({}));
}

// A start that comes while the stop waits for the service keeps the record it made.
TEST_F(EndProcess, NewerRecordMadeDuringTheStopStays) {
    const ProcessRef newer = processes.spawn();
    waiter.onWait = [&](std::int64_t ms) {
        if (ms == 5000) {
            // The slot is replaced during the pause; endProcess still ends the old service but
            // must keep the newer record.
            slot.set({newer, 0x20});
        }
    };
    toolkit.endProcess(slot);
    EXPECT_FALSE(processes.running(service.pid));
    EXPECT_EQ(slot.get(), (ServiceRecord{newer, 0x20}));
    EXPECT_TRUE(processes.running(newer.pid));
}

} // namespace
} // namespace tar
