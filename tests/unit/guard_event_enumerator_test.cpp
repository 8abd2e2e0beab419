#include <gtest/gtest.h>

#include <deque>

#include "guard/event_enumerator_loop.h"

namespace tar {
namespace {

using K = ProcessEventKind;
using Step = EnumeratorStep;

TEST(ProcessEventQuery, NamesTheEventClassOfItsKind) {
    EXPECT_EQ(processEventQuery(K::Created),
              "SELECT * FROM __InstanceCreationEvent WITHIN 1 WHERE TargetInstance ISA "
              "'Win32_Process'");
    EXPECT_EQ(processEventQuery(K::Deleted),
              "SELECT * FROM __InstanceDeletionEvent WITHIN 1 WHERE TargetInstance ISA "
              "'Win32_Process'");
}

// An enumerator that plays a script of waits; past its end every wait times out.
struct ScriptedEnumerator {
    std::deque<Step> script;
    int waits = 0;
    int pauses = 0;
    std::stop_source stopAfterWaits; // requested once `stopAt` waits have been made
    int stopAt = -1;

    Step next() {
        ++waits;
        if (waits == stopAt) {
            stopAfterWaits.request_stop();
        }
        if (script.empty()) {
            return {Step::TimedOut, {}};
        }
        Step step = script.front();
        script.pop_front();
        return step;
    }
    EnumeratorLoopEnd run(const ProcessEventCallback& callback) {
        return runEnumeratorLoop([this] { return next(); }, callback,
                                 [this](std::stop_token) { return ++pauses, true; },
                                 stopAfterWaits.get_token());
    }
};

Step event(ProcessId pid) {
    return {Step::Event, {K::Deleted, "x.exe", pid, {}, {}}};
}
Step failed() {
    return {Step::Failed, {}};
}

TEST(EnumeratorLoop, TimedOutWaitsLoopUntilTheStopIsRequested) {
    ScriptedEnumerator e;
    e.script = {{Step::TimedOut, {}}, event(7), {Step::Empty, {}}};
    e.stopAt = 40;
    std::vector<ProcessId> seen;
    const auto end = e.run([&](const ProcessEvent& ev, std::stop_token) {
        seen.push_back(ev.processId);
        return WatchResult::KeepWatching;
    });
    EXPECT_EQ(end, EnumeratorLoopEnd::Stopped);
    EXPECT_EQ(seen, std::vector<ProcessId>{7});
    EXPECT_EQ(e.waits, 40); // ended at the first look after the request
    EXPECT_EQ(e.pauses, 0);
}

TEST(EnumeratorLoop, CallbackThatWantsNoMoreGetsNoSecondEvent) {
    ScriptedEnumerator e;
    e.script = {event(1), event(2)};
    int calls = 0;
    EXPECT_EQ(e.run([&](const ProcessEvent&, std::stop_token) {
        ++calls;
        return WatchResult::StopWatching;
    }),
              EnumeratorLoopEnd::Stopped);
    EXPECT_EQ(calls, 1);
}

TEST(EnumeratorLoop, FailuresArePacedAndOnlyARunOfThemGivesUp) {
    ScriptedEnumerator e;
    // Four failures, an event, then failures until the loop hands over.
    e.script = {failed(), failed(), failed(), failed(), event(3)};
    for (int i = 0; i < kEnumeratorFailuresBeforeGivingUp; ++i) {
        e.script.push_back(failed());
    }
    int calls = 0;
    EXPECT_EQ(e.run([&](const ProcessEvent&, std::stop_token) {
        ++calls;
        return WatchResult::KeepWatching;
    }),
              EnumeratorLoopEnd::KeptFailing);
    EXPECT_EQ(calls, 1);
    // Every failure but the last of the run is followed by a pause.
    EXPECT_EQ(e.pauses, 4 + kEnumeratorFailuresBeforeGivingUp - 1);
}

} // namespace
} // namespace tar
