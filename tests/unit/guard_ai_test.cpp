#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "fakes/kernel_threads.h"
#include "guard/guard_messages.h"
#include "guard_fixture.h"

namespace tar::test {
namespace {

using ::testing::ElementsAre;

struct AIGuard : GuardFixture {
    AIGuard() {
        guard.startGuard();
        view.drainLog().clear();
    }
    // A new process appears, and the creation watcher hears of it.
    ProcessRef appear(const std::string& name, const std::string& commandLine,
                      bool withWindow = true) {
        const ProcessRef process = toolkit.spawn(withWindow);
        events.deliver({ProcessEventKind::Created, name, process.pid, commandLine, std::nullopt});
        return process;
    }
    // Kills the AI and runs `moment` as the restart worker looks at the old window, the moment
    // after its 10 s wait; false when the worker never got there.
    bool rightAfterTheWait(std::function<void()> moment) {
        const WindowHandle deadWindow = state.ai.get().window;
        auto& tenSeconds = gateOn(10000);
        killAI();
        tenSeconds.waitEntered();
        // Owned by the hook, which stays in place after this returns.
        auto looked = std::make_shared<std::atomic<bool>>(false);
        toolkit.onIsWindow = [deadWindow, looked, moment = std::move(moment)](WindowHandle w) {
            if (w == deadWindow && !*looked) {
                moment();
                *looked = true;
            }
        };
        tenSeconds.release();
        return eventually([&] { return looked->load(); });
    }
    std::string newIdLine(ProcessId pid) {
        return std::string(guard_text::kAINewProcessId) + std::to_string(pid);
    }
};

TEST_F(AIGuard, EndWithoutComebackWarnsThenRestartsAfterTenSeconds) {
    const ProcessRef before = aiProcess();
    killAI();
    ASSERT_TRUE(eventually([&] { return startsOf(kAIPath) == 2; }));
    guard.stopGuard(); // joins the worker

    EXPECT_EQ(pausesOf(10000), 1);
    EXPECT_THAT(controls.disabledButtons(), ElementsAre(BackendService::AI));
    EXPECT_EQ(logTexts(),
              (std::vector<std::string>{guard_text::kAIStopped, guard_text::kGuardStopped}));
    EXPECT_NE(aiProcess().pid, before.pid);
    EXPECT_TRUE(toolkit.isProcessRunning(aiProcess()));
    expectNoGuardThreads();
}

// The guard's own restart creates the AI's process before it records it; the creation watcher
// hearing of it then is no AI that came back by itself.
TEST_F(AIGuard, OwnRestartIsNotReportedAsAComeback) {
    std::atomic<ProcessId> restarted{0};
    starter.whileAIStarts = [&](const ProcessRef& process) {
        events.deliver({ProcessEventKind::Created, "cmd.exe", process.pid,
                        "cmd.exe /c py \"C:\\ai (x86)\\main.py\"", std::nullopt});
        restarted = process.pid;
    };
    killAI();
    ASSERT_TRUE(eventually([&] { return restarted != 0 && aiProcess().pid == restarted; }));
    guard.stopGuard();
    EXPECT_EQ(logTexts(),
              (std::vector<std::string>{guard_text::kAIStopped, guard_text::kGuardStopped}));
}

TEST_F(AIGuard, ComebackDuringTheWaitIsAdoptedAndNotStartedTwice) {
    auto& tenSeconds = gateOn(10000);
    killAI();
    tenSeconds.waitEntered();
    const ProcessRef python =
        appear("python.exe", "C:\\Python311\\python.exe \"C:\\ai (x86)\\main.py\"");
    tenSeconds.release();
    guard.stopGuard();

    EXPECT_EQ(startsOf(kAIPath), 1);
    EXPECT_EQ(aiProcess(), python); // identifier and creation time
    EXPECT_EQ(state.ai.get().window, toolkit.findMainWindow(python.pid));
    EXPECT_EQ(logTexts(),
              (std::vector<std::string>{guard_text::kAIStopped, guard_text::kAIRestartedItself,
                                        newIdLine(python.pid), guard_text::kGuardStopped}));
    EXPECT_EQ(guard.snapshot().aiRestartCount, 1); // an adoption does not count
}

struct AdoptionCase {
    const char* label;
    const char* name;
    const char* commandLine;
    bool adoptsNewProcess;
};

void PrintTo(const AdoptionCase& c, std::ostream* os) {
    *os << c.label;
}

class AdoptionTable : public AIGuard, public ::testing::WithParamInterface<AdoptionCase> {};

TEST_P(AdoptionTable, NewLookalikeIsAdoptedOrTheRecordedProcessKept) {
    const auto& c = GetParam();
    const ProcessRef old = aiProcess();
    toolkit.kill(old.pid); // ended; its end event not yet delivered
    const ProcessRef lookalike = appear(c.name, c.commandLine);

    const ProcessRef expected = c.adoptsNewProcess ? lookalike : old;
    EXPECT_EQ(aiProcess(), expected);
    EXPECT_EQ(guard.snapshot().aiCandidatePid, expected.pid);
    EXPECT_EQ(logTexts(),
              (std::vector<std::string>{guard_text::kAIRestartedItself, newIdLine(expected.pid)}));
    EXPECT_EQ(startsOf(kAIPath), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, AdoptionTable,
    ::testing::Values(
        AdoptionCase{"InterpreterWithScript", "cmd.exe",
                     "C:\\Windows\\system32\\cmd.exe /c py \"C:\\ai (x86)\\main.py\"", true},
        AdoptionCase{"InterpreterWhateverItRuns", "CMD.EXE", "cmd.exe /c main.py --port 1", true},
        AdoptionCase{"PythonQuotedScript", "python.exe",
                     "\"C:\\Python 3\\python.exe\" \"C:\\ai (x86)\\main.py\"", true},
        AdoptionCase{"PythonQuotedScriptTrailingBlanks", "python.exe",
                     "python.exe \"C:\\ai (x86)\\main.py\"  ", true},
        AdoptionCase{"PythonUnquotedScript", "python.exe", "python.exe C:\\ai\\main.py", true},
        AdoptionCase{"LauncherUpperCase", "PY.EXE", "py C:\\AI\\MAIN.PY", true},
        AdoptionCase{"PythonScriptThenArgument", "python.exe",
                     "python.exe \"C:\\ai (x86)\\main.py\" --port 8000", false},
        AdoptionCase{"OtherProgramHandedTheScript", "editor.exe", "editor.exe C:\\ai\\main.py",
                     false},
        AdoptionCase{"OtherProgramNoScript", "aiserver.exe",
                     "\"C:\\ai\\aiserver.exe\" --script main.py --serve", true},
        // "py.exe" inside a longer name still reads as the launcher.
        AdoptionCase{"NameEndingInPyExeReadsAsPython", "main.py.exe",
                     "\"C:\\ai\\main.py.exe\" --serve", false}));

// Events that must change nothing: no line, no start, no worker, the records as they were.
struct IgnoredCase {
    const char* label;
    ProcessEventKind kind;
    const char* name; // nullptr = absent
    const char* commandLine;
    enum Pid { Other, AI, Tessel, Zero, AIEarlierHolder, AIWithItsCreationTime } pid;
    bool killAIFirst;
    const char* aiFileName;
};

void PrintTo(const IgnoredCase& c, std::ostream* os) {
    *os << c.label;
}

class IgnoredEvents : public AIGuard, public ::testing::WithParamInterface<IgnoredCase> {};

TEST_P(IgnoredEvents, ChangeNothing) {
    const auto& c = GetParam();
    Settings settings = state.settings.get();
    settings.AIFileName = c.aiFileName;
    state.settings.set(settings);
    if (c.killAIFirst) {
        toolkit.kill(aiProcess().pid);
    }
    const ServiceRecord ai = state.ai.get(), tessel = state.tessel.get();
    const ProcessRef other = toolkit.spawn();
    const ProcessId pid = c.pid == IgnoredCase::AI       ? ai.process.pid
                          : c.pid == IgnoredCase::Tessel ? 77777
                          : c.pid == IgnoredCase::Zero   ? 0
                                                         : other.pid;
    ProcessEvent event{c.kind, std::nullopt, pid, std::nullopt, std::nullopt};
    if (c.pid == IgnoredCase::AIEarlierHolder) {
        event.processId = ai.process.pid;
        event.createdAt = ai.process.createdAt + 1000;
    }
    if (c.pid == IgnoredCase::AIWithItsCreationTime) {
        event.processId = ai.process.pid;
        event.createdAt = ai.process.createdAt;
    }
    if (c.name != nullptr) {
        event.name = c.name;
    }
    if (c.commandLine != nullptr) {
        event.commandLine = c.commandLine;
    }
    events.deliver(event);
    guard.stopGuard();

    EXPECT_EQ(logTexts(), std::vector<std::string>{guard_text::kGuardStopped});
    EXPECT_EQ(toolkit.started().size(), 2u);
    EXPECT_EQ(state.ai.get(), ai);
    EXPECT_EQ(state.tessel.get(), tessel);
    EXPECT_EQ(guard.snapshot().aiRestartCount, 0);
    EXPECT_EQ(guard.snapshot().tesselRestartCount, 0);
    EXPECT_TRUE(controls.disabledButtons().empty());
}

using K = ProcessEventKind;
INSTANTIATE_TEST_SUITE_P(
    Rows, IgnoredEvents,
    ::testing::Values(
        IgnoredCase{"OtherMatchingProcessEnds", K::Deleted, "python.exe", "python main.py",
                    IgnoredCase::Other, false, "main.py"},
        IgnoredCase{"AIEndsButNothingNamesTheRunFile", K::Deleted, "cmd.exe", "cmd.exe /c x.bat",
                    IgnoredCase::AI, true, "main.py"},
        IgnoredCase{"AIEndsWithNameAndCommandLineAbsent", K::Deleted, nullptr, nullptr,
                    IgnoredCase::AI, true, "main.py"},
        IgnoredCase{"AIEndsWithEmptyRunFileName", K::Deleted, "main.py", "main.py", IgnoredCase::AI,
                    true, ""},
        IgnoredCase{"ChildOfARunningAIStarts", K::Created, "python.exe",
                    "python.exe C:\\ai\\main.py", IgnoredCase::Other, false, "main.py"},
        IgnoredCase{"UnrelatedProcessStarts", K::Created, "notepad.exe", "notepad.exe",
                    IgnoredCase::Other, true, "main.py"},
        IgnoredCase{"IdentifierZeroEnds", K::Deleted, "main.py", "main.py", IgnoredCase::Zero, true,
                    "main.py"},
        IgnoredCase{"EarlierHolderOfTheAIIdentifierEnds", K::Deleted, "python.exe",
                    "python.exe main.py", IgnoredCase::AIEarlierHolder, false, "main.py"},
        IgnoredCase{"UnknownIdentifierEnds", K::Deleted, "cmd.exe", "cmd.exe /c run.bat",
                    IgnoredCase::Tessel, false, "main.py"},
        // Ends reported of an AI that still runs (a snapshot gone wrong, a late
        // report without a creation time): the process itself says otherwise.
        IgnoredCase{"RunningAIReportedEndedWithoutCreationTime", K::Deleted, "python.exe",
                    "python.exe main.py", IgnoredCase::AI, false, "main.py"},
        IgnoredCase{"RunningAIReportedEndedWithItsCreationTime", K::Deleted, "python.exe",
                    "python.exe main.py", IgnoredCase::AIWithItsCreationTime, false, "main.py"}));

// The process that was announced has ended and its identifier already holds another one (the
// system reuses identifiers at once): that stranger is not the AI.
TEST_F(AIGuard, ProcessWhoseIdentifierWasReusedIsNotAdopted) {
    const ServiceRecord old = state.ai.get();
    toolkit.kill(old.process.pid);
    const ProcessRef python = toolkit.spawn();
    const ProcessRef stranger = toolkit.reuse(python.pid);
    events.deliver({ProcessEventKind::Created, "python.exe", python.pid,
                    "python.exe \"C:\\ai (x86)\\main.py\"", std::nullopt, python.createdAt});

    EXPECT_EQ(state.ai.get(), old);
    EXPECT_TRUE(logTexts().empty());
    EXPECT_TRUE(toolkit.isProcessRunning(stranger));
    EXPECT_EQ(guard.snapshot().aiCandidatePid, 0u);
}

// A console can stay open after its process has ended. The ended process's identifier is never
// used to look a window up; its own window, while it exists, stays the AI's window.
struct OutlivingWindowCase {
    const char* label;
    const char* name;
    const char* commandLine;
    bool adoptsNewProcess;
};

void PrintTo(const OutlivingWindowCase& c, std::ostream* os) {
    *os << c.label;
}

class WindowOutlivesTheAI : public AIGuard,
                            public ::testing::WithParamInterface<OutlivingWindowCase> {};

TEST_P(WindowOutlivesTheAI, AdoptionKeepsThatWindow) {
    const auto& c = GetParam();
    const ServiceRecord old = state.ai.get();
    toolkit.kill(old.process.pid, /*windowOutlivesIt=*/true);
    const ProcessRef lookalike = appear(c.name, c.commandLine);

    const ServiceRecord now = state.ai.get();
    EXPECT_EQ(now.window, old.window);
    if (c.adoptsNewProcess) {
        EXPECT_EQ(now.process, lookalike);
        EXPECT_EQ(logTexts(), (std::vector<std::string>{guard_text::kAIRestartedItself,
                                                        newIdLine(lookalike.pid)}));
    } else {
        // The window found is the recorded one: only the first message, the record unchanged.
        EXPECT_EQ(now.process, old.process);
        EXPECT_EQ(logTexts(), std::vector<std::string>{guard_text::kAIRestartedItself});
    }
    EXPECT_TRUE(toolkit.isWindow(old.window));
    EXPECT_EQ(startsOf(kAIPath), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, WindowOutlivesTheAI,
    ::testing::Values(OutlivingWindowCase{"NewPythonProcess", "python.exe",
                                          "python.exe \"C:\\ai (x86)\\main.py\"", true},
                      OutlivingWindowCase{"HelperKeepsTheRecordedProcess", "python.exe",
                                          "python.exe \"C:\\ai (x86)\\main.py\" --port 8000",
                                          false}),
    [](const auto& p) { return std::string(p.param.label); });

// The recorded AI has ended and its identifier now names a stranger with a window: a helper
// lookalike keeps the ended process, and no window is looked up by its identifier.
TEST_F(AIGuard, HelperLookalikeRecordsNoWindowOfTheStrangerHoldingTheOldIdentifier) {
    const ServiceRecord old = state.ai.get();
    const ProcessRef stranger = toolkit.reuse(old.process.pid);
    appear("python.exe", "python.exe \"C:\\ai (x86)\\main.py\" --port 8000");

    EXPECT_EQ(state.ai.get(), (ServiceRecord{old.process, 0}));
    EXPECT_EQ(logTexts(), (std::vector<std::string>{guard_text::kAIRestartedItself,
                                                    newIdLine(old.process.pid)}));
    EXPECT_TRUE(toolkit.isProcessRunning(stranger));
}

// The warning comes as the end is seen, even while the last worker is still making its start
// (a new worker waits for that start to finish before its own wait).
TEST_F(AIGuard, WarningIsWrittenWhenTheEndIsSeenWhileTheLastWorkerStillStarts) {
    std::mutex mutex;
    std::condition_variable changed;
    bool starting = false, released = false;
    starter.whileAIStarts = [&](const ProcessRef&) {
        std::unique_lock lock(mutex);
        starting = true;
        changed.notify_all();
        changed.wait(lock, [&] { return released; });
    };
    killAI();
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return starting; });
    }
    // Meanwhile an AI started by the user is recorded, and ends at once.
    state.ai.set({toolkit.spawn(), 0});
    killAI();
    const auto texts = logTexts();
    EXPECT_EQ(std::count(texts.begin(), texts.end(), guard_text::kAIStopped), 2);
    {
        std::lock_guard lock(mutex);
        released = true;
        changed.notify_all();
    }
    guard.stopGuard();
}

// The restart time is when a worker was started: an end that a waiting worker already covers
// starts none and leaves that time alone.
TEST_F(AIGuard, EndCoveredByAWaitingWorkerLeavesTheRestartTime) {
    auto& tenSeconds = gateOn(10000);
    clock.advanceMs(15000);
    killAI(); // 15 s after the guard started: quick, count 1, a worker from now
    tenSeconds.waitEntered();
    appear("python.exe", "python.exe \"C:\\ai (x86)\\main.py\"");
    clock.advanceMs(15000);
    killAI(); // 15 s after the worker started: quick, count 2, no new worker
    EXPECT_EQ(guard.snapshot().aiRestartCount, 2);
    clock.advanceMs(10000);
    appear("python.exe", "python.exe \"C:\\ai (x86)\\main.py\"");
    killAI(); // 25 s after the worker started: slow
    EXPECT_EQ(guard.snapshot().aiRestartCount, 0);
    tenSeconds.release();
    guard.stopGuard();
    EXPECT_EQ(tenSeconds.entered(), 1);
}

TEST_F(AIGuard, ExitRequestedIgnoresEveryEvent) {
    state.exitRequested = true;
    toolkit.kill(aiProcess().pid);
    killAI();
    killTessel();
    appear("python.exe", "python.exe C:\\ai\\main.py");
    guard.stopGuard();

    EXPECT_EQ(toolkit.started().size(), 2u);
    EXPECT_TRUE(controls.disabledButtons().empty());
    EXPECT_EQ(logTexts(), std::vector<std::string>{guard_text::kGuardStopped});
}

TEST_F(AIGuard, StopDuringTheTenSecondWaitCancelsTheRestart) {
    auto& tenSeconds = gateOn(10000);
    killAI();
    tenSeconds.waitEntered();
    std::thread stopSequence([this] { guard.stopGuard(); });
    events.waitForStopRequests(3); // every watcher asked
    tenSeconds.release();
    stopSequence.join();

    EXPECT_EQ(startsOf(kAIPath), 1);
    expectNoGuardThreads();
}

TEST_F(AIGuard, ExitDuringTheTenSecondWaitStartsNothing) {
    auto& tenSeconds = gateOn(10000);
    killAI();
    tenSeconds.waitEntered();
    state.exitRequested = true;
    tenSeconds.release();
    guard.stopGuard();
    EXPECT_EQ(startsOf(kAIPath), 1);
}

TEST_F(AIGuard, SecondEndWhileAWorkerWaitsStartsNoSecondWorker) {
    auto& tenSeconds = gateOn(10000);
    killAI();
    tenSeconds.waitEntered();
    // The AI comes back by itself, is adopted, and ends again while the worker still waits.
    appear("python.exe", "python.exe \"C:\\ai (x86)\\main.py\"");
    killAI();
    EXPECT_EQ(guard.snapshot().aiRestartCount, 2);
    tenSeconds.release();
    ASSERT_TRUE(eventually([&] { return startsOf(kAIPath) == 2; }));
    guard.stopGuard();

    EXPECT_EQ(tenSeconds.entered(), 1);
    EXPECT_EQ(pausesOf(10000), 1);
    expectNoGuardThreads();
}

TEST_F(AIGuard, SeventhQuickStopGivesUpAndStopsBoth) {
    stopCommandStopsGuard();
    for (int stop = 1; stop <= 6; ++stop) {
        killAI();
        ASSERT_TRUE(eventually([&] { return startsOf(kAIPath) == stop + 1; })) << stop;
        // The worker is past its wait; let it finish before the next end.
        ASSERT_TRUE(eventually([&] { return !guard.snapshot().aiRestartPending; }));
    }
    EXPECT_EQ(guard.snapshot().aiRestartCount, 6);
    killAI();
    threads.joinAll();

    EXPECT_EQ(startsOf(kAIPath), 7); // no restart after the seventh
    EXPECT_EQ(commands.stops(), 1);
    const auto texts = logTexts();
    ASSERT_GE(texts.size(), 2u);
    EXPECT_EQ(texts[texts.size() - 2], guard_text::kAIGivesUp);
    EXPECT_EQ(texts.back(), guard_text::kGuardStopped);
    EXPECT_EQ(guard.snapshot().aiRestartCount, 0);
    expectNoGuardThreads();
}

// A comeback seen just before the wait ends: while its adoption still looks the process up, the
// worker makes its own start. That start is the service; the adoption must not record over it.
TEST_F(AIGuard, AdoptionOvertakenByTheWorkersStartRecordsNothing) {
    auto& tenSeconds = gateOn(10000);
    killAI();
    tenSeconds.waitEntered();
    const ProcessRef python = toolkit.spawn();
    PauseGate lookup(static_cast<std::int64_t>(python.pid)); // holds the adoption's lookup
    toolkit.onIdentify = [&](ProcessId pid) { lookup.onPause(static_cast<std::int64_t>(pid)); };
    std::thread creationWatcher([&] {
        events.deliver({ProcessEventKind::Created, "python.exe", python.pid,
                        "C:\\Python311\\python.exe \"C:\\ai (x86)\\main.py\"", std::nullopt});
    });
    lookup.waitEntered();
    tenSeconds.release();
    ASSERT_TRUE(
        eventually([&] { return startsOf(kAIPath) == 2 && !guard.snapshot().aiRestartPending; }));
    const ProcessRef restarted = aiProcess();
    ASSERT_NE(restarted.pid, python.pid);
    lookup.release();
    creationWatcher.join();
    guard.stopGuard();

    EXPECT_EQ(aiProcess(), restarted);
    EXPECT_TRUE(toolkit.isWindow(state.ai.get().window));
    EXPECT_EQ(logTexts(),
              (std::vector<std::string>{guard_text::kAIStopped, guard_text::kGuardStopped}));
}

// The end of the program that comes as the wait ends (after its own check) still cancels the
// restart.
TEST_F(AIGuard, ExitRightAfterTheWaitStartsNothing) {
    EXPECT_TRUE(rightAfterTheWait([this] { state.exitRequested = true; }));
    guard.stopGuard();
    EXPECT_EQ(startsOf(kAIPath), 1);
}

// An AI that relaunched itself is seen while a user's start is launching the AI: the start's
// process is the service, and the adoption neither records over it nor claims it in the log.
TEST_F(AIGuard, AdoptionDuringAUsersStartStepsBack) {
    std::mutex mutex;
    std::condition_variable changed;
    bool launching = false;
    bool released = false;
    starter.whileAIStarts = [&](const ProcessRef&) {
        std::unique_lock lock(mutex);
        launching = true;
        changed.notify_all();
        changed.wait(lock, [&] { return released; });
    };
    toolkit.kill(aiProcess().pid); // ended; its end not yet reported
    std::thread usersStart([&] { starter.startAIService(); });
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return launching; });
    }
    const ProcessRef python = toolkit.spawn();
    std::atomic<long> watcherThread{0};
    std::atomic<bool> lookedUp{false};
    toolkit.onIdentify = [&](ProcessId) { lookedUp = true; };
    std::thread creationWatcher([&] {
        watcherThread = currentThreadId();
        events.deliver({ProcessEventKind::Created, "python.exe", python.pid,
                        "C:\\Python311\\python.exe \"C:\\ai (x86)\\main.py\"", std::nullopt});
    });
    const std::string adopted =
        std::string(guard_text::kAINewProcessId) + std::to_string(python.pid);
    // The adoption has either recorded its process or is waiting for the launch to finish.
    EXPECT_TRUE(eventually([&] {
        const auto texts = logTexts();
        return std::find(texts.begin(), texts.end(), adopted) != texts.end() ||
               (lookedUp && kernelThreadState(watcherThread) == 'S');
    }));
    {
        std::lock_guard lock(mutex);
        released = true;
        changed.notify_all();
    }
    usersStart.join();
    creationWatcher.join();
    guard.stopGuard();

    EXPECT_NE(aiProcess().pid, python.pid);
    const auto texts = logTexts();
    EXPECT_EQ(std::find(texts.begin(), texts.end(), adopted), texts.end());
}

// The seventh quick end, seen while the user's stop is ending the guard, is not counted: no
// give-up line in the middle of that stop, no stop of its own, and no restart.
TEST_F(AIGuard, EndSeenWhileTheGuardStopsIsNotCounted) {
    for (int stop = 1; stop <= 6; ++stop) {
        killAI();
        ASSERT_TRUE(eventually([&] { return startsOf(kAIPath) == stop + 1; })) << stop;
        ASSERT_TRUE(eventually([&] { return !guard.snapshot().aiRestartPending; }));
    }
    const ProcessRef ai = aiProcess();
    PauseGate exitCodeRead(static_cast<std::int64_t>(ai.pid));
    toolkit.onExitCode = [&](const ProcessRef& p) {
        exitCodeRead.onPause(static_cast<std::int64_t>(p.pid));
    };
    std::thread watcher([this] { killAI(); });
    exitCodeRead.waitEntered();
    std::thread stopSequence([this] { guard.stopGuard(); });
    EXPECT_TRUE(eventually([&] { return !guard.snapshot().aiDeletionWatcher; }));
    exitCodeRead.release();
    stopSequence.join();
    watcher.join();

    EXPECT_EQ(startsOf(kAIPath), 7);
    EXPECT_EQ(commands.stops(), 0);
    EXPECT_EQ(guard.snapshot().aiRestartCount, 6);
    EXPECT_EQ(logTexts().back(), guard_text::kGuardStopped);
    const auto texts = logTexts();
    EXPECT_EQ(std::find(texts.begin(), texts.end(), guard_text::kAIGivesUp), texts.end());
}

// A stop command given as the wait ends, before its sequence has reached the guard, cancels the
// restart: the AI it would start would meet that stop at once.
TEST_F(AIGuard, StopCommandGivenAsTheWaitEndsStartsNothing) {
    // What the stop command does first.
    EXPECT_TRUE(rightAfterTheWait([this] { state.servicesStarted = false; }));
    guard.stopGuard();
    EXPECT_EQ(startsOf(kAIPath), 1);
}

} // namespace
} // namespace tar::test
