/*
 * Checks when the guard starts and stops its watchers. startGuard starts nothing unless the guard
 * setting is on, the services have started and no exit was requested. Repeated starts and stops
 * add no watcher and no second log line, and the Tessel watcher exists only while its run file
 * does. A stop ends every watcher and thread whatever the settings say by then. A stop made while
 * a restart is starting waits through the toolkit's pause instead of blocking.
 */
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "guard/guard_messages.h"
#include "guard_fixture.h"

namespace tar::test {
namespace {

using K = ProcessEventKind;

TEST_F(GuardFixture, StartsWatchersOnlyWhenGuardIsOnAfterASuccessfulStart) {
    struct Case {
        const char* label;
        bool guardOn, started, exiting;
    } cases[] = {{"guard off", false, true, false},
                 {"services not started", true, false, false},
                 {"program ending", true, true, true}};
    // Each case breaks exactly one of the three conditions, and each sets all three fields, so no
    // case depends on the one before.
    for (const auto& c : cases) {
        Settings settings = state.settings.get();
        settings.Guard = c.guardOn;
        state.settings.set(settings);
        state.servicesStarted = c.started;
        state.exitRequested = c.exiting;
        guard.startGuard();
        guard.stopGuard();
        EXPECT_EQ(events.watchesStarted(), 0) << c.label;
        EXPECT_TRUE(logTexts().empty()) << c.label;
    }
}

TEST_F(GuardFixture, StartAndStopWriteTheirLinesOnce) {
    guard.startGuard();
    // Two deletion watchers, one for the Tessel and one for the AI, plus the AI's creation
    // watcher.
    EXPECT_EQ(events.liveWatchers(K::Deleted), 2);
    EXPECT_EQ(events.liveWatchers(K::Created), 1);
    guard.startGuard(); // AI watchers still recorded: nothing added, nothing written
    // Still three watches in all, so the second start added none.
    EXPECT_EQ(events.watchesStarted(), 3);

    guard.stopGuard();
    // The second stop finds nothing running and writes no second line.
    guard.stopGuard();
    EXPECT_EQ(logTexts(),
              (std::vector<std::string>{guard_text::kGuardStarted, guard_text::kGuardStopped}));
    EXPECT_EQ(events.liveWatchers(K::Deleted) + events.liveWatchers(K::Created), 0);
    expectNoGuardThreads();
}

TEST_F(GuardFixture, WithoutTheTesselRunFileOnlyTheAIIsWatched) {
    state.tesselFileExists = false;
    guard.startGuard();
    EXPECT_FALSE(guard.snapshot().tesselWatcher);
    EXPECT_EQ(events.liveWatchers(K::Deleted), 1);
    EXPECT_EQ(events.liveWatchers(K::Created), 1);
    EXPECT_EQ(logTexts(), std::vector<std::string>{guard_text::kGuardStarted});
}

TEST_F(GuardFixture, RestartAfterAStopAddsOnlyTheMissingTesselWatcher) {
    state.tesselFileExists = false;
    guard.startGuard();
    state.tesselFileExists = true;
    // Only the Tessel watcher is missing, so the started count grows from two to three while the
    // log keeps a single started line.
    guard.startGuard();
    EXPECT_TRUE(guard.snapshot().tesselWatcher);
    EXPECT_EQ(events.watchesStarted(), 3);
    EXPECT_EQ(logTexts(), std::vector<std::string>{guard_text::kGuardStarted});
}

// The settings may change while the guard runs; a stop must still end every watcher, or a
// service the user has just stopped would be restarted.
TEST_F(GuardFixture, StopEndsEveryWatcherEvenAfterTheSettingsChanged) {
    guard.startGuard();
    Settings settings = state.settings.get();
    settings.Guard = false;
    state.settings.set(settings);
    state.tesselFileExists = false;
    guard.stopGuard();

    expectNoGuardThreads();
    EXPECT_EQ(events.liveWatchers(K::Deleted) + events.liveWatchers(K::Created), 0);
    toolkit.kill(tesselProcess().pid);
    events.deliver({K::Deleted, "cmd.exe", tesselProcess().pid, std::nullopt, std::nullopt});
    // Only the fixture's own two starts: the deletion delivered after the stop restarted nothing.
    EXPECT_EQ(toolkit.started().size(), 2u);
    EXPECT_EQ(logTexts(),
              (std::vector<std::string>{guard_text::kGuardStarted, guard_text::kGuardStopped}));
}

// At exit the guard is ended on the interface thread: while a restart finishes its start there,
// the end waits with messages flowing (the toolkit's pause) instead of blocking in a join.
struct GuardEndWhileARestartStarts : GuardFixture, ::testing::WithParamInterface<BackendService> {};

TEST_P(GuardEndWhileARestartStarts, WaitsWithMessagesFlowing) {
    const bool ai = GetParam() == BackendService::AI;
    std::mutex mutex;
    std::condition_variable changed;
    bool held = false;
    bool released = false;
    // Blocks the restart inside its start until the test sets released; the AI is held after its
    // process exists, under the slot's launch lock.
    const auto hold = [&] {
        std::unique_lock lock(mutex);
        held = true;
        changed.notify_all();
        changed.wait(lock, [&] { return released; });
    };
    if (ai) {
        starter.whileAIStarts = [&](const ProcessRef&) { hold(); };
    } else {
        starter.beforeTesselStarts = hold;
    }
    guard.startGuard();
    // The Tessel's watcher restarts on the thread the end is delivered on: one of its own.
    std::thread ending([&] { ai ? killAI() : killTessel(); });
    {
        std::unique_lock lock(mutex);
        // Wait until the restart is inside its start before asking the guard to end.
        changed.wait(lock, [&] { return held; });
    }
    std::atomic<bool> guardEnded{false};
    std::thread interfaceThread([&] {
        guard.stopGuard();
        guardEnded = true;
    });
    // The ending guard is seen pausing in 20 ms steps while it is still not done, so it is waiting
    // with messages flowing rather than in a join.
    EXPECT_TRUE(eventually([&] { return pausesOf(20) > 0; }));
    EXPECT_FALSE(guardEnded.load());
    {
        std::lock_guard lock(mutex);
        released = true;
        changed.notify_all();
    }
    // Once the start is let go, both the end and the restart finish, and no guard thread may
    // remain.
    interfaceThread.join();
    ending.join();
    EXPECT_TRUE(guardEnded.load());
    expectNoGuardThreads();
}

INSTANTIATE_TEST_SUITE_P(Held, GuardEndWhileARestartStarts,
                         ::testing::Values(BackendService::Tessel, BackendService::AI),
                         [](const auto& held) {
                             return held.param == BackendService::AI ? "AIWorker" : "Tessel";
                         });

} // namespace
} // namespace tar::test
