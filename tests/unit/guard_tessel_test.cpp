#include <thread>

#include "guard/guard_messages.h"
#include "guard_fixture.h"

namespace tar::test {
namespace {

using ::testing::ElementsAre;

struct TesselGuard : GuardFixture {
    TesselGuard() {
        guard.startGuard();
        view.drainLog().clear();
    }
};

TEST_F(TesselGuard, UnexpectedEndWarnsThenRestartsAfterTwoSeconds) {
    const ProcessRef before = tesselProcess();
    killTessel();

    EXPECT_EQ(logTexts(), std::vector<std::string>{guard_text::kTesselStopped});
    EXPECT_THAT(controls.disabledButtons(), ElementsAre(BackendService::Tessel));
    EXPECT_EQ(pausesOf(2000), 1);
    EXPECT_EQ(startsOf(kTesselPath), 2); // the first start and the restart
    EXPECT_NE(tesselProcess().pid, before.pid);
    EXPECT_TRUE(toolkit.isProcessRunning(tesselProcess()));
    EXPECT_EQ(commands.stops(), 0);
    EXPECT_EQ(guard.snapshot().tesselRestartCount, 1);
}

// Gap between a restart and the next end: at most 20 whole seconds is quick, 21 is not.
class TesselStopsInARow : public TesselGuard, public ::testing::WithParamInterface<int> {};

TEST_P(TesselStopsInARow, SeventhQuickStopRestartsOnceMoreThenStopsBoth) {
    const int gapSeconds = GetParam();
    const bool quick = gapSeconds <= 20;
    stopCommandStopsGuard();
    for (int stop = 1; stop <= 7; ++stop) {
        clock.advanceMs(gapSeconds * 1000);
        killTessel();
        if (stop < 7 || !quick) {
            EXPECT_EQ(guard.snapshot().tesselRestartCount, quick ? stop : 0) << stop;
        }
    }
    threads.joinAll();

    EXPECT_EQ(startsOf(kTesselPath), 8); // every stop is restarted, the seventh too
    std::vector<std::string> expected(7, guard_text::kTesselStopped);
    if (quick) {
        expected.push_back(guard_text::kTesselGivesUp);
        expected.push_back(guard_text::kGuardStopped);
    }
    EXPECT_EQ(logTexts(), expected);
    EXPECT_EQ(commands.stops(), quick ? 1 : 0);
    EXPECT_EQ(guard.snapshot().tesselRestartCount, 0);
    if (quick) {
        expectNoGuardThreads();
    }
}

INSTANTIATE_TEST_SUITE_P(Gaps, TesselStopsInARow, ::testing::Values(0, 20, 21));

TEST_F(TesselGuard, AfterGivingUpTheTesselWatcherHandlesNoFurtherEvent) {
    for (int stop = 1; stop <= 7; ++stop) {
        killTessel(); // stopCommand is only recorded: the guard stays up
    }
    ASSERT_EQ(commands.stops(), 1);
    EXPECT_EQ(events.liveWatchers(ProcessEventKind::Deleted), 1); // the AI's only
    const auto startsBefore = toolkit.started().size();
    killTessel();
    EXPECT_EQ(toolkit.started().size(), startsBefore);
    EXPECT_EQ(commands.stops(), 1);
}

TEST_F(TesselGuard, CountCarriesOverAStopAndANewStart) {
    for (int stop = 1; stop <= 3; ++stop) {
        killTessel();
    }
    guard.stopGuard();
    clock.advanceMs(3600 * 1000); // long enough that only the new start's time can make it quick
    guard.startGuard();
    killTessel();
    EXPECT_EQ(guard.snapshot().tesselRestartCount, 4);
}

TEST_F(TesselGuard, StopDuringTheTwoSecondWaitCancelsTheRestart) {
    auto& twoSeconds = gateOn(2000);
    std::thread watcher([this] { killTessel(); });
    twoSeconds.waitEntered();
    std::thread stopSequence([this] { guard.stopGuard(); });
    events.waitForStopRequests(3); // every watcher asked
    twoSeconds.release();
    stopSequence.join();
    watcher.join();

    EXPECT_EQ(startsOf(kTesselPath), 1);
    expectNoGuardThreads();
    EXPECT_EQ(logTexts(),
              (std::vector<std::string>{guard_text::kTesselStopped, guard_text::kGuardStopped}));
}

// Identifiers are soon given to new processes: the end of the identifier's earlier holder,
// reported late, is not the end of the Tessel service that holds it now.
TEST_F(TesselGuard, EndOfAnEarlierHolderOfTheIdentifierChangesNothing) {
    const ProcessRef tessel = tesselProcess();
    events.deliver({ProcessEventKind::Deleted, "conhost.exe", tessel.pid, std::nullopt,
                    std::nullopt, tessel.createdAt + 1000});
    EXPECT_TRUE(logTexts().empty());
    EXPECT_EQ(startsOf(kTesselPath), 1);
    EXPECT_TRUE(toolkit.isProcessRunning(tessel));
    // Without a creation time the identifier alone decides.
    toolkit.kill(tessel.pid);
    events.deliver({ProcessEventKind::Deleted, "cmd.exe", tessel.pid, std::nullopt, std::nullopt});
    EXPECT_EQ(startsOf(kTesselPath), 2);
}

// Reports of an end that has not happened: a snapshot gone wrong, or the late end of an earlier
// holder of the identifier without a creation time (first seen right after a restart). The
// process itself is asked, through its handle: it still runs, so nothing happens.
struct FalseEnd {
    const char* label;
    bool afterARestart;
    bool withCreationTime;
};

void PrintTo(const FalseEnd& c, std::ostream* os) {
    *os << c.label;
}

class FalseTesselEnd : public TesselGuard, public ::testing::WithParamInterface<FalseEnd> {};

TEST_P(FalseTesselEnd, OfARunningServiceChangesNothing) {
    const auto& c = GetParam();
    if (c.afterARestart) {
        killTessel();
    }
    const auto linesBefore = logTexts();
    const int countBefore = guard.snapshot().tesselRestartCount;
    const auto startsBefore = startsOf(kTesselPath);
    const auto disabledBefore = controls.disabledButtons().size();
    const ProcessRef tessel = tesselProcess();

    events.deliver({ProcessEventKind::Deleted, "tessel.exe", tessel.pid, std::nullopt, std::nullopt,
                    c.withCreationTime ? tessel.createdAt : 0});

    EXPECT_EQ(logTexts(), linesBefore);
    EXPECT_EQ(startsOf(kTesselPath), startsBefore);
    EXPECT_EQ(pausesOf(2000), c.afterARestart ? 1 : 0);
    EXPECT_EQ(guard.snapshot().tesselRestartCount, countBefore);
    EXPECT_EQ(controls.disabledButtons().size(), disabledBefore);
    EXPECT_EQ(tesselProcess(), tessel);
}

INSTANTIATE_TEST_SUITE_P(Reports, FalseTesselEnd,
                         ::testing::Values(FalseEnd{"WithoutCreationTime", false, false},
                                           FalseEnd{"WithItsOwnCreationTime", false, true},
                                           FalseEnd{"RightAfterARestart", true, false},
                                           FalseEnd{"RightAfterARestartWithCreationTime", true,
                                                    true}),
                         [](const auto& p) { return std::string(p.param.label); });

TEST_F(TesselGuard, ExitDuringTheTwoSecondWaitStartsNothing) {
    auto& twoSeconds = gateOn(2000);
    std::thread watcher([this] { killTessel(); });
    twoSeconds.waitEntered();
    state.exitRequested = true;
    twoSeconds.release();
    watcher.join();
    EXPECT_EQ(startsOf(kTesselPath), 1);
}

// A stop command given during the wait, before its sequence has reached the guard, also cancels
// the restart.
TEST_F(TesselGuard, StopCommandDuringTheTwoSecondWaitStartsNothing) {
    auto& twoSeconds = gateOn(2000);
    std::thread watcher([this] { killTessel(); });
    twoSeconds.waitEntered();
    state.servicesStarted = false; // what the stop command does first
    twoSeconds.release();
    watcher.join();
    EXPECT_EQ(startsOf(kTesselPath), 1);
}

// An end that the watcher is still looking at when the guard is stopped is no unexpected stop.
TEST_F(TesselGuard, EndSeenWhileTheGuardStopsWritesNoWarning) {
    const ProcessRef tessel = tesselProcess();
    PauseGate exitCodeRead(static_cast<std::int64_t>(tessel.pid));
    toolkit.onExitCode = [&](const ProcessRef& p) {
        exitCodeRead.onPause(static_cast<std::int64_t>(p.pid));
    };
    std::thread watcher([this] { killTessel(); });
    exitCodeRead.waitEntered();
    std::thread stopSequence([this] { guard.stopGuard(); });
    ASSERT_TRUE(eventually([&] { return !guard.snapshot().tesselWatcher; }));
    exitCodeRead.release();
    stopSequence.join();
    watcher.join();

    EXPECT_EQ(startsOf(kTesselPath), 1);
    EXPECT_EQ(logTexts(), std::vector<std::string>{guard_text::kGuardStopped});
}

// The seventh quick stop gives up; a stop of the guard already under way by then is the stop,
// and no second one is given.
TEST_F(TesselGuard, GiveUpWhileTheGuardStopsGivesNoSecondStop) {
    for (int stop = 1; stop <= 6; ++stop) {
        killTessel();
    }
    PauseGate restart(1);
    starter.beforeTesselStarts = [&] { restart.onPause(1); };
    std::thread watcher([this] { killTessel(); });
    restart.waitEntered();
    std::thread stopSequence([this] { guard.stopGuard(); });
    ASSERT_TRUE(eventually([&] { return !guard.snapshot().tesselWatcher; }));
    restart.release();
    stopSequence.join();
    watcher.join();

    EXPECT_EQ(commands.stops(), 0);
    EXPECT_EQ(logTexts().back(), guard_text::kGuardStopped);
}

} // namespace
} // namespace tar::test
