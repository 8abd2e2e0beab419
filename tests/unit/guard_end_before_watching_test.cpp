#include <algorithm>
#include <atomic>
#include <initializer_list>
#include <ostream>
#include <string>
#include <system_error>
#include <thread>
#include <tuple>

#include "fakes/kernel_threads.h"
#include "guard/exit_code_text.h"
#include "guard/guard_messages.h"
#include "guard_fixture.h"

namespace tar::test {
namespace {

using ::testing::ElementsAre;

// A service as these tests see it: its warning, the wait before its restart, its run file.
struct Service {
    const char* label;
    BackendService which;
    const char* warning;
    std::int64_t restartWaitMs;
    const char* path;
};

const Service kTessel{"Tessel", BackendService::Tessel, guard_text::kTesselStopped, 2000,
                      kTesselPath};
const Service kAI{"AI", BackendService::AI, guard_text::kAIStopped, 10000, kAIPath};

void PrintTo(const Service& s, std::ostream* os) {
    *os << s.label;
}

// The service ends after the start has seen it running but before the guard listens: no watcher
// is there to hear of it.
struct EndBeforeWatching : GuardFixture {
    bool isAI(const Service& s) { return s.which == BackendService::AI; }
    ProcessRef processOf(const Service& s) { return isAI(s) ? aiProcess() : tesselProcess(); }
    ProcessRef endUnheard(const Service& s) {
        const ProcessRef process = processOf(s);
        toolkit.kill(process.pid);
        return process;
    }
    // The watcher reports that end (it came after all, or late).
    void reportEnd(const Service& s, const ProcessRef& ended) {
        events.deliver({ProcessEventKind::Deleted, "cmd.exe", ended.pid,
                        isAI(s)
                            ? "C:\\Windows\\system32\\cmd.exe /c py \"C:\\ai (x86)\\main.py\""
                            : "C:\\Windows\\system32\\cmd.exe /c \"C:\\Tessel DRX\\run & go.bat\"",
                        "C:\\Windows\\system32\\cmd.exe", ended.createdAt});
    }
    int restartCount(const Service& s) {
        const auto snap = guard.snapshot();
        return isAI(s) ? snap.aiRestartCount : snap.tesselRestartCount;
    }
    // Six quick stops, heard by the watcher; the guard is then stopped with the count at six.
    void sixQuickStops(const Service& s) {
        guard.startGuard();
        for (int stop = 1; stop <= 6; ++stop) {
            reportEnd(s, endUnheard(s));
            ASSERT_TRUE(eventually([&] { return startsOf(s.path) == stop + 1; })) << stop;
            ASSERT_TRUE(eventually([&] { return !guard.snapshot().aiRestartPending; }));
        }
        guard.stopGuard();
        view.drainLog().clear();
    }
    int linesOf(const std::string& text) {
        const auto texts = logTexts();
        return static_cast<int>(std::count(texts.begin(), texts.end(), text));
    }
};

struct EndBeforeTheGuard : EndBeforeWatching, ::testing::WithParamInterface<Service> {};

INSTANTIATE_TEST_SUITE_P(Services, EndBeforeTheGuard, ::testing::Values(kTessel, kAI),
                         [](const auto& p) { return std::string(p.param.label); });

TEST_P(EndBeforeTheGuard, IsWarnedWithItsExitCodeAndRestartedAfterTheUsualWait) {
    const Service& s = GetParam();
    toolkit.setExitCode(processOf(s).pid, 3);
    const ProcessRef ended = endUnheard(s);
    auto& wait = gateOn(s.restartWaitMs);
    std::atomic<bool> returned{false};
    std::thread startSequence([&] {
        guard.startGuard();
        returned = true;
    });
    // It runs on the start sequence's thread, which holds the start's lock: it does not wait
    // for the restart.
    EXPECT_TRUE(eventually([&] { return returned.load(); }));
    const bool waiting = eventually([&] { return wait.entered() == 1; });
    EXPECT_EQ(logTexts(),
              (std::vector<std::string>{guard_text::kGuardStarted, s.warning, exitCodeLine(3)}));
    EXPECT_EQ(startsOf(s.path), 1);
    wait.release();
    startSequence.join();
    ASSERT_TRUE(waiting) << "no restart is waiting";
    ASSERT_TRUE(eventually([&] { return startsOf(s.path) == 2; }));
    guard.stopGuard();

    EXPECT_EQ(pausesOf(s.restartWaitMs), 1);
    EXPECT_THAT(controls.disabledButtons(), ElementsAre(s.which));
    EXPECT_NE(processOf(s).pid, ended.pid);
    EXPECT_TRUE(toolkit.isProcessRunning(processOf(s)));
    EXPECT_EQ(restartCount(s), 1);
    expectNoGuardThreads();
}

// Counted as any end: six quick stops before, this one the seventh.
TEST_P(EndBeforeTheGuard, CountsTowardTheGiveUp) {
    const Service& s = GetParam();
    ASSERT_NO_FATAL_FAILURE(sixQuickStops(s));
    endUnheard(s);
    guard.startGuard();

    const std::string giveUp = isAI(s) ? guard_text::kAIGivesUp : guard_text::kTesselGivesUp;
    EXPECT_TRUE(eventually([&] { return linesOf(giveUp) == 1; }));
    EXPECT_TRUE(eventually([&] { return commands.stops() == 1; }));
    if (!isAI(s)) {
        // As after any give-up, the Tessel's watcher hears of no further end.
        EXPECT_TRUE(
            eventually([&] { return events.liveWatchers(ProcessEventKind::Deleted) == 1; }));
    }
    EXPECT_EQ(restartCount(s), 0);
}

TEST_F(EndBeforeWatching, AnAIThatCameBackByItselfMeanwhileIsAdopted) {
    endUnheard(kAI);
    auto& wait = gateOn(kAI.restartWaitMs);
    guard.startGuard();
    const bool waiting = eventually([&] { return wait.entered() == 1; });
    const ProcessRef python = toolkit.spawn();
    events.deliver({ProcessEventKind::Created, "python.exe", python.pid,
                    "C:\\Python311\\python.exe \"C:\\ai (x86)\\main.py\"", std::nullopt});
    wait.release();
    guard.stopGuard();

    EXPECT_TRUE(waiting);
    EXPECT_EQ(startsOf(kAIPath), 1);
    EXPECT_EQ(aiProcess(), python);
    EXPECT_EQ(logTexts(),
              (std::vector<std::string>{
                  guard_text::kGuardStarted, guard_text::kAIStopped, guard_text::kAIRestartedItself,
                  std::string(guard_text::kAINewProcessId) + std::to_string(python.pid),
                  guard_text::kGuardStopped}));
}

// The Tessel that the answer's restart made ends again before that answer is done. The watcher
// takes the end only afterwards, as it takes its own answers one at a time: here the answer has
// given up by then, so the watcher hears of no further end and the count stays at 0.
TEST_F(EndBeforeWatching, AnEndDuringTheTesselAnswerWaitsForIt) {
    ASSERT_NO_FATAL_FAILURE(sixQuickStops(kTessel));
    std::atomic<bool> hooked{false};
    std::atomic<bool> delivering{false};
    std::atomic<bool> watcherDone{false};
    std::atomic<long> watcherThread{0};
    std::thread watcher;
    starter.afterTesselStarts = [&] {
        if (hooked.exchange(true)) {
            return;
        }
        const ProcessRef restarted = endUnheard(kTessel);
        watcher = std::thread([&, restarted] {
            watcherThread = currentThreadId();
            delivering = true;
            reportEnd(kTessel, restarted);
            watcherDone = true;
        });
        // The watcher has answered that end, or waits to take it.
        EXPECT_TRUE(eventually([&] {
            return watcherDone.load() ||
                   (delivering.load() && kernelThreadState(watcherThread.load()) == 'S');
        }));
    };
    endUnheard(kTessel);
    guard.startGuard();
    ASSERT_TRUE(eventually([&] { return commands.stops() == 1; }));
    ASSERT_TRUE(eventually([&] { return watcherDone.load(); }));
    watcher.join();
    ASSERT_TRUE(eventually([&] { return !guard.snapshot().tesselRestartPending; }));
    guard.stopGuard();

    EXPECT_EQ(logTexts(),
              (std::vector<std::string>{guard_text::kGuardStarted, guard_text::kTesselStopped,
                                        guard_text::kTesselGivesUp, guard_text::kGuardStopped}));
    EXPECT_EQ(restartCount(kTessel), 0);
    EXPECT_EQ(startsOf(kTesselPath), 8);
    expectNoGuardThreads();
}

// The give-up's stop command can fail (no thread for the stop): the worker that answered loses
// only that answer, as a watcher's callback would, and the guard still ends.
TEST_F(EndBeforeWatching, ATesselGiveUpWhoseStopFailsLeavesTheGuardToEnd) {
    ASSERT_NO_FATAL_FAILURE(sixQuickStops(kTessel));
    commands.onStop = [] {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    };
    endUnheard(kTessel);
    guard.startGuard();
    ASSERT_TRUE(eventually([&] { return commands.stops() == 1; }));
    ASSERT_TRUE(eventually([&] { return !guard.snapshot().tesselRestartPending; }));
    guard.stopGuard();

    EXPECT_EQ(linesOf(guard_text::kTesselGivesUp), 1);
    expectNoGuardThreads();
}

// A case met by each service, in each of its variants; a variant names itself in the test's
// name (caseName) and in its failure message (PrintTo).
template <class Variant>
struct EachServiceIn : EndBeforeWatching,
                       ::testing::WithParamInterface<std::tuple<Service, Variant>> {
    static auto cases(std::initializer_list<Variant> variants) {
        return ::testing::Combine(::testing::Values(kTessel, kAI), ::testing::ValuesIn(variants));
    }
    static std::string name(const ::testing::TestParamInfo<std::tuple<Service, Variant>>& p) {
        return std::string(std::get<0>(p.param).label) + caseName(std::get<1>(p.param));
    }
};

// Who found a service's end: the check as the guard starts, or the watcher.
enum class SeenBy { TheCheck, TheWatcher };

const char* caseName(SeenBy by) {
    return by == SeenBy::TheCheck ? "SeenByTheCheck" : "SeenByTheWatcher";
}

void PrintTo(SeenBy by, std::ostream* os) {
    *os << (by == SeenBy::TheCheck ? "seen by the check as the guard starts"
                                   : "seen by the watcher");
}

// The check as the guard starts and the watcher may both see the same end: it is answered once,
// whichever saw it first.
using EndSeenByTheCheckAndTheWatcher = EachServiceIn<SeenBy>;

TEST_P(EndSeenByTheCheckAndTheWatcher, IsAnsweredOnce) {
    const auto& [s, first] = GetParam();
    const ProcessRef ended = endUnheard(s);
    if (first == SeenBy::TheWatcher) {
        // The end is reported between the watcher's subscription and the check.
        std::atomic<bool> reported{false};
        toolkit.onIsProcessRunning = [&, s = s](const ProcessRef& p) {
            if (p == ended && !reported.exchange(true)) {
                reportEnd(s, ended);
            }
        };
        guard.startGuard();
        EXPECT_TRUE(reported.load()) << "the check never looked at the service";
    } else {
        auto& wait = gateOn(s.restartWaitMs);
        std::thread startSequence([this] { guard.startGuard(); });
        const bool waiting = eventually([&] { return wait.entered() == 1; });
        // Reported while the check's answer waits to restart.
        std::atomic<bool> reported{false};
        std::atomic<long> watcherThread{0};
        std::thread watcher([&, s = s] {
            watcherThread = currentThreadId();
            reportEnd(s, ended);
            reported = true;
        });
        // The watcher has seen it too, or (the Tessel's) waits for that answer to be done.
        EXPECT_TRUE(eventually([&] {
            return reported.load() ||
                   (watcherThread.load() != 0 && kernelThreadState(watcherThread.load()) == 'S');
        })) << "the watcher never looked at it";
        wait.release();
        startSequence.join();
        watcher.join();
        EXPECT_TRUE(waiting);
    }
    // Both have done what they do before the guard is stopped.
    EXPECT_TRUE(eventually([&, path = s.path] {
        const auto snap = guard.snapshot();
        return startsOf(path) == 2 && !snap.aiRestartPending && !snap.tesselRestartPending;
    }));
    guard.stopGuard();

    EXPECT_EQ(linesOf(s.warning), 1);
    EXPECT_EQ(restartCount(s), 1);
    EXPECT_EQ(startsOf(s.path), 2);
    EXPECT_EQ(pausesOf(s.restartWaitMs), 1);
    EXPECT_EQ(controls.disabledButtons().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Orders, EndSeenByTheCheckAndTheWatcher,
                         EndSeenByTheCheckAndTheWatcher::cases({SeenBy::TheCheck,
                                                                SeenBy::TheWatcher}),
                         EndSeenByTheCheckAndTheWatcher::name);

// What cancels a restart during its wait cancels this one too.
enum class Cancel { StopOfTheGuard, Exit, StopCommand };

const char* caseName(Cancel cancel) {
    return cancel == Cancel::StopOfTheGuard ? "ByAStopOfTheGuard"
           : cancel == Cancel::Exit         ? "ByTheExit"
                                            : "ByAStopCommand";
}

void PrintTo(Cancel cancel, std::ostream* os) {
    *os << (cancel == Cancel::StopOfTheGuard ? "a stop of the guard"
            : cancel == Cancel::Exit         ? "the exit"
                                             : "a stop command");
}

using EndBeforeTheGuardCancelledInItsWait = EachServiceIn<Cancel>;

TEST_P(EndBeforeTheGuardCancelledInItsWait, StartsNothing) {
    const auto& [s, cancel] = GetParam();
    endUnheard(s);
    auto& wait = gateOn(s.restartWaitMs);
    std::thread startSequence([this] { guard.startGuard(); });
    const bool waiting = eventually([&] { return wait.entered() == 1; });
    std::thread stopSequence;
    switch (cancel) {
    case Cancel::StopOfTheGuard:
        stopSequence = std::thread([this] { guard.stopGuard(); });
        events.waitForStopRequests(3); // every watcher asked, and every worker before them
        break;
    case Cancel::Exit:
        state.exitRequested = true;
        break;
    case Cancel::StopCommand:
        state.servicesStarted = false; // what the stop command does first
        break;
    }
    wait.release();
    startSequence.join();
    if (stopSequence.joinable()) {
        stopSequence.join();
    }
    guard.stopGuard();

    EXPECT_TRUE(waiting);
    EXPECT_EQ(linesOf(s.warning), 1);
    EXPECT_EQ(startsOf(s.path), 1);
    expectNoGuardThreads();
}

INSTANTIATE_TEST_SUITE_P(Cancels, EndBeforeTheGuardCancelledInItsWait,
                         EndBeforeTheGuardCancelledInItsWait::cases(
                             {Cancel::StopOfTheGuard, Cancel::Exit, Cancel::StopCommand}),
                         EndBeforeTheGuardCancelledInItsWait::name);

// The exit is chosen while an end is being answered (here as the answer reads the exit code):
// from then on the end is answered no more, whether the watcher or the check as the guard
// starts found it.
using EndAnsweredAsTheExitIsChosen = EachServiceIn<SeenBy>;

TEST_P(EndAnsweredAsTheExitIsChosen, WritesNothingAndStartsNothing) {
    const auto& [s, seenBy] = GetParam();
    std::atomic<bool> exitChosen{false};
    toolkit.onExitCode = [&](const ProcessRef&) {
        state.exitRequested = true;
        exitChosen = true;
    };
    if (seenBy == SeenBy::TheWatcher) {
        guard.startGuard();
        reportEnd(s, endUnheard(s));
    } else {
        endUnheard(s);
        guard.startGuard();
    }
    ASSERT_TRUE(
        eventually([&] { return exitChosen.load() && !guard.snapshot().tesselRestartPending; }));
    guard.stopGuard();

    EXPECT_EQ(logTexts(),
              (std::vector<std::string>{guard_text::kGuardStarted, guard_text::kGuardStopped}));
    EXPECT_EQ(restartCount(s), 0);
    EXPECT_EQ(startsOf(s.path), 1);
    EXPECT_TRUE(controls.disabledButtons().empty());
    EXPECT_EQ(commands.stops(), 0);
    expectNoGuardThreads();
}

INSTANTIATE_TEST_SUITE_P(Paths, EndAnsweredAsTheExitIsChosen,
                         EndAnsweredAsTheExitIsChosen::cases({SeenBy::TheWatcher,
                                                              SeenBy::TheCheck}),
                         EndAnsweredAsTheExitIsChosen::name);

} // namespace
} // namespace tar::test
