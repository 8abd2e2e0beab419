#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "fakes/joinable_threads.h"
#include "services_fixture.h"

namespace tar {
namespace {

using test::Gate;
using test::LogEntry;
using test::ServicesFixture;
using test::stopLines;

TEST_F(ServicesFixture, StopEndsGuardThenAiThenTesselAndLogsEachStep) {
    test::FakeGuard guard{log};
    services.setGuard(&guard);
    const ProcessId tessel = run(false).process.pid;
    const ProcessId ai = run(true).process.pid;
    state.servicesStarted = true;

    services.stopCommand();
    EXPECT_FALSE(state.servicesStarted) << "cleared before the stop thread runs";
    threads.joinAll();

    EXPECT_EQ(entries(), (std::vector<LogEntry>{{Info, "～★　后台服务停止开始　★～"},
                                                {Warning, "☆　守护后台服务已停止　☆"},
                                                {Warning, "～　AI 服务已停止　～"},
                                                {Warning, "～　Tessel 服务已停止　～"},
                                                {Info, "～★　后台服务停止完成　★～"}}));
    EXPECT_EQ(toolkit.ended(), (std::vector<ProcessId>{ai, tessel}));
    EXPECT_EQ(pausesOf(5000).size(), 2u);
    EXPECT_EQ(state.ai.get(), ServiceRecord{});
    EXPECT_EQ(state.tessel.get(), ServiceRecord{});
    // The closing refresh makes start available again. (The focus is not looked at here: the
    // delayed button refresh may land after it and apply the same state without moving focus.)
    EXPECT_TRUE(view.controls.start.enabled);
    EXPECT_TRUE(view.controls.settings.enabled);
}

TEST_F(ServicesFixture, WithoutTesselRunFileTheTesselIsLeftAloneAndNotMentioned) {
    setFiles(false, true);
    const ServiceRecord tessel = run(false);
    run(true);

    services.stopServices();

    EXPECT_EQ(entries(), stopLines(false));
    EXPECT_TRUE(toolkit.running(tessel.process.pid));
    EXPECT_EQ(state.tessel.get(), tessel);
    EXPECT_EQ(state.ai.get(), ServiceRecord{});
}

TEST_F(ServicesFixture, StopWithNothingRunningWritesTheFixedLinesWithoutWaiting) {
    // Records of services that have died meanwhile.
    const ServiceRecord tessel = run(false);
    const ServiceRecord ai = run(true);
    toolkit.kill(tessel.process.pid);
    toolkit.kill(ai.process.pid);

    services.stopServices();

    EXPECT_EQ(entries(), stopLines(true));
    EXPECT_TRUE(pausesOf(5000).empty());
    EXPECT_EQ(state.ai.get(), ServiceRecord{});
    EXPECT_EQ(state.tessel.get(), ServiceRecord{});
}

TEST_F(ServicesFixture, ASecondStopQueuesAndOnlyRepeatsTheFixedLines) {
    run(false);
    run(true);
    Gate firstStopWaiting;
    toolkit.onPause = [&](std::int64_t ms) {
        if (ms == 5000) {
            firstStopWaiting.pass();
        }
    };

    services.stopCommand();
    firstStopWaiting.waitForArrivals(1);
    services.stopCommand();
    firstStopWaiting.open();
    threads.joinAll();

    EXPECT_EQ(entries(), stopLines(true) + stopLines(true));
    EXPECT_EQ(pausesOf(5000).size(), 2u);
    EXPECT_EQ(toolkit.ended().size(), 2u);
}

TEST_F(ServicesFixture, StopWhileExitingLeavesTheControlsLocked) {
    state.exitRequested = true;
    run(true);

    services.stopServices();
    threads.joinAll();

    EXPECT_EQ(entries(), stopLines(true));
    // Nothing runs and the AI run file exists: a refresh would have enabled start.
    EXPECT_FALSE(view.controls.start.enabled);
    EXPECT_FALSE(view.controls.menuExit.enabled);
    EXPECT_FALSE(view.focusedStart);
}

// Threads as the runtime gives them: a thread may not be made, and an exception ends only the
// thread it was thrown on.
class RuntimeThreads : public Threads {
  public:
    void startDetached(std::function<void()> work) override {
        if (std::exchange(refuseNext, false)) {
            throw std::system_error(
                std::make_error_code(std::errc::resource_unavailable_try_again));
        }
        threads.start([work = std::move(work)] {
            try {
                work();
            } catch (const std::exception&) {
            }
        });
    }
    bool refuseNext = false;
    test::JoinableThreads threads;
};

class GuardFailingToStop : public GuardSwitch {
  public:
    void startGuard() override {}
    void stopGuard() override { throw std::runtime_error("the guard could not be stopped"); }
};

// A later start waits for every stop given before it: one that got no thread, or whose
// sequence failed, must not hold it up for good.
TEST_F(ServicesFixture, AStopThatGotNoThreadOrFailedHoldsUpNoLaterStart) {
    RuntimeThreads runtime;
    ServiceControl control{state, log, toolkit, controls, view, runtime};
    GuardFailingToStop guard;
    control.setGuard(&guard);

    runtime.refuseNext = true;
    EXPECT_THROW(control.stopCommand(), std::system_error);
    control.stopCommand();
    runtime.threads.joinAll();
    threads.joinAll(); // the stop's delayed button refresh, before the pause hook changes

    int lockPolls = 0;
    toolkit.onPause = [&](std::int64_t ms) {
        if (ms == 20 && ++lockPolls > 10000) {
            throw std::runtime_error("the start still waits for the stops");
        }
    };
    control.startServices();
    threads.joinAll(); // the start's delayed refresh goes through the hook above
    toolkit.onPause = nullptr;
    EXPECT_EQ(toolkit.started().size(), 2u);
    EXPECT_EQ(entries().back().text, "～★　后台服务启动完成　★～");
}

// A stop whose sequence fails midway leaves the controls to the refresh that matters now: the
// stop can be given again, and the program can still be left.
TEST_F(ServicesFixture, AStopWhoseSequenceFailsLeavesNoControlLocked) {
    RuntimeThreads runtime;
    ServiceControl control{state, log, toolkit, controls, view, runtime};
    GuardFailingToStop guard;
    control.setGuard(&guard);
    run(true);

    control.stopCommand();
    runtime.threads.joinAll();
    threads.joinAll();

    EXPECT_TRUE(view.controls.stop.enabled) << "the AI still runs";
    EXPECT_TRUE(view.controls.menuExit.enabled);
}

// The delayed refresh of the show-console buttons is no reason to leave the services running:
// without a thread for it the stop goes on, and its closing refresh sets every control.
TEST_F(ServicesFixture, AStopGoesOnWhenItsDelayedButtonRefreshGetsNoThread) {
    RuntimeThreads runtime;
    Controls panel{state, toolkit, view, runtime};
    ServiceControl control{state, log, toolkit, panel, view, threads};
    const ProcessId ai = run(true).process.pid;

    runtime.refuseNext = true;
    control.stopServices();
    runtime.threads.joinAll();

    EXPECT_EQ(entries(), stopLines(true));
    EXPECT_EQ(toolkit.ended(), (std::vector<ProcessId>{ai}));
    EXPECT_TRUE(view.controls.start.enabled);
    EXPECT_TRUE(view.controls.menuExit.enabled);
    EXPECT_FALSE(view.controls.ai.enabled);
}

// The same for a start: it goes on and stands, and its closing refresh unlocks the controls.
TEST_F(ServicesFixture, AStartGoesOnWhenItsDelayedButtonRefreshGetsNoThread) {
    RuntimeThreads runtime;
    Controls panel{state, toolkit, view, runtime};
    ServiceControl control{state, log, toolkit, panel, view, threads};
    setFiles(false, true);

    runtime.refuseNext = true;
    control.startServices();
    runtime.threads.joinAll();

    EXPECT_EQ(toolkit.started(), (std::vector<std::string>{test::kAiPath}));
    EXPECT_EQ(entries().back().text, "～★　后台服务启动完成　★～");
    EXPECT_TRUE(view.controls.stop.enabled);
    EXPECT_TRUE(view.controls.ai.enabled);
    EXPECT_TRUE(view.controls.menuExit.enabled);
}

} // namespace
} // namespace tar
