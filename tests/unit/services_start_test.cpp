#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "services_fixture.h"

namespace tar {
namespace {

using test::Balloon;
using test::LogEntry;
using test::ServicesFixture;
using test::stopLines;

const LogEntry kStartLine{Info, "～★　后台服务启动开始　★～"};
const LogEntry kWaitLine{Warning, "～☆　等待 Tessel 启动　☆～"};
const LogEntry kDoneLine{Info, "～★　后台服务启动完成　★～"};
const LogEntry kFailLine{Error, "～▲　后台服务启动失败　▲～"};
const LogEntry kGuardOnLine{Success, "☆　守护后台服务已开始　☆"};
const std::vector<LogEntry> kStart{kStartLine};
const std::vector<LogEntry> kWait{kWaitLine};
const std::vector<LogEntry> kFail{kFailLine};
const std::vector<LogEntry> kGuardOnDone{kGuardOnLine, kDoneLine};

std::vector<LogEntry> started(const std::string& name, ProcessId pid) {
    return {{Success, "～　" + name + " 服务启动完毕　～"},
            {Success, "～　" + name + " 服务进程ID：" + std::to_string(pid) + "　～"}};
}
std::vector<LogEntry> failed(const std::string& name, ProcessId pid) {
    return {{Error, "～　" + name + " 服务启动失败　～"},
            {Success, "～　" + name + " 服务进程ID：" + std::to_string(pid) + "　～"}};
}

// A stop's lines with this fixture's guard, which writes its own line as it is switched off.
std::vector<LogEntry> guardedStopLines() {
    std::vector<LogEntry> lines = stopLines(true);
    lines.insert(lines.begin() + 1, {Warning, "☆　守护后台服务已停止　☆"});
    return lines;
}

const Balloon kDoneBalloon{"Tessel AI 后台管理", "后台服务启动完成", 1, 5000};
const Balloon kFailBalloon{"Tessel AI 后台管理", "后台服务启动失败", 3, 5000};

struct StartFixture : ServicesFixture {
    StartFixture() { services.setGuard(&guard); }

    // Gives a stop from inside the AI's launch and holds the launch until the stop waits for it;
    // what the log held then goes to `linesDuringTheAiLaunch`.
    void stopDuringTheAiLaunch() {
        toolkit.onPause = [this](std::int64_t ms) {
            if (ms < 1000 && std::this_thread::get_id() != launching_) {
                stopWaited_ = true; // the stop thread waiting for the launch to finish
            }
        };
        toolkit.onStartProgram = [this](const std::string& path) {
            if (path != test::kAiPath) {
                return;
            }
            launching_ = std::this_thread::get_id();
            services.stopCommand();
            for (int i = 0; i < 10000 && !stopWaited_; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            EXPECT_TRUE(stopWaited_) << "the stop did not wait for the launch";
            linesDuringTheAiLaunch = entries();
        };
    }

    test::FakeGuard guard{log};
    std::vector<LogEntry> linesDuringTheAiLaunch;

  private:
    std::thread::id launching_;
    std::atomic<bool> stopWaited_{false};
};

TEST_F(StartFixture, BothServicesStartInOrderWithTheWaitBetweenThem) {
    std::size_t linesBeforeWait = 0;
    toolkit.onPause = [&](std::int64_t ms) {
        if (ms == 9999) {
            linesBeforeWait = entries().size();
        }
    };

    services.startCommand();
    threads.joinAll();

    EXPECT_EQ(entries(),
              (kStart + started("Tessel", 1000) + kWait + started("AI", 1004) + kGuardOnDone));
    EXPECT_EQ(linesBeforeWait, 4u) << "the wait comes right after the waiting line";
    EXPECT_EQ(pausesOf(9999).size(), 1u);
    EXPECT_EQ(toolkit.started(), (std::vector<std::string>{test::kTesselPath, test::kAiPath}));
    EXPECT_TRUE(state.servicesStarted);
    EXPECT_TRUE(toolkit.running(state.tessel.get().process.pid));
    EXPECT_TRUE(toolkit.running(state.ai.get().process.pid));
    // The closing refresh: the services run, so stop applies and start does not.
    EXPECT_FALSE(view.controls.start.enabled);
    EXPECT_TRUE(view.controls.stop.enabled);
    EXPECT_FALSE(view.controls.settings.enabled);
    EXPECT_TRUE(view.balloons.empty()) << "no balloon while the window is shown";
}

TEST_F(StartFixture, WithoutTesselRunFileTheAiRunsAloneWithoutWaiting) {
    setFiles(false, true);
    view.visible = false;

    services.startCommand();
    threads.joinAll();

    EXPECT_EQ(entries(), (kStart + started("AI", 1000) + kGuardOnDone));
    EXPECT_TRUE(pausesOf(9999).empty());
    EXPECT_EQ(toolkit.started(), std::vector<std::string>{test::kAiPath});
    EXPECT_EQ(view.balloons, std::vector<Balloon>{kDoneBalloon});
}

enum class Fault {
    TesselCannotStart,
    TesselDiesInTheWait,
    AiCannotStart,
    AiDiesAtOnce,
    TesselAlreadyRuns,
    NoRunFiles
};

struct FailureCase {
    const char* name;
    Fault fault;
    std::vector<LogEntry> lines;
    bool waited;
    std::vector<std::string> startedPaths;
};
void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.name;
}

class StartFailure : public ServicesFixture, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(StartFailure, StopsWhatItStartedAndReportsIt) {
    const auto& c = GetParam();
    view.visible = false;
    state.servicesStarted = true; // left over from an earlier start; a failure keeps it
    switch (c.fault) {
    case Fault::TesselCannotStart:
        toolkit.failingPaths.insert(test::kTesselPath);
        break;
    case Fault::TesselDiesInTheWait:
        toolkit.onPause = [this](std::int64_t ms) {
            if (ms == 9999) {
                toolkit.kill(state.tessel.get().process.pid);
            }
        };
        break;
    case Fault::AiCannotStart:
        toolkit.failingPaths.insert(test::kAiPath);
        break;
    case Fault::AiDiesAtOnce:
        toolkit.dyingPaths.insert(test::kAiPath);
        break;
    case Fault::TesselAlreadyRuns:
        run(false);
        break;
    case Fault::NoRunFiles:
        setFiles(false, false);
        toolkit.failingPaths.insert(test::kAiPath);
        break;
    }

    services.startCommand();
    threads.joinAll();

    EXPECT_EQ(entries(), c.lines);
    EXPECT_EQ(pausesOf(9999).size(), c.waited ? 1u : 0u);
    EXPECT_EQ(toolkit.started(), c.startedPaths);
    EXPECT_EQ(view.balloons, std::vector<Balloon>{kFailBalloon});
    EXPECT_TRUE(state.servicesStarted);
    // Nothing is left running, and the records are cleared.
    EXPECT_EQ(state.ai.get(), ServiceRecord{});
    if (state.tesselFileExists) {
        EXPECT_EQ(state.tessel.get(), ServiceRecord{});
    }
    EXPECT_FALSE(toolkit.running(1000));
    EXPECT_FALSE(toolkit.running(1004));
}

INSTANTIATE_TEST_SUITE_P(
    Table, StartFailure,
    ::testing::Values(
        // The full wait even though the start already failed; the AI is never tried.
        FailureCase{"TesselCannotStart",
                    Fault::TesselCannotStart,
                    kStart + failed("Tessel", 0) + kWait + kFail + stopLines(true),
                    true,
                    {test::kTesselPath}},
        FailureCase{"TesselDiesInTheWait",
                    Fault::TesselDiesInTheWait,
                    kStart + started("Tessel", 1000) + kWait + kFail + stopLines(true),
                    true,
                    {test::kTesselPath}},
        FailureCase{"AiCannotStart",
                    Fault::AiCannotStart,
                    kStart + started("Tessel", 1000) + kWait + failed("AI", 0) + kFail +
                        stopLines(true),
                    true,
                    {test::kTesselPath, test::kAiPath}},
        FailureCase{"AiDiesAtOnce",
                    Fault::AiDiesAtOnce,
                    kStart + started("Tessel", 1000) + kWait + failed("AI", 1004) + kFail +
                        stopLines(true),
                    true,
                    {test::kTesselPath, test::kAiPath}},
        // A Tessel left running without its AI: nothing is started, the stop ends it.
        FailureCase{"TesselAlreadyRuns",
                    Fault::TesselAlreadyRuns,
                    kStart + kFail + stopLines(true),
                    false,
                    {}},
        // Auto-start with run files that do not exist.
        FailureCase{"NoRunFiles",
                    Fault::NoRunFiles,
                    kStart + failed("AI", 0) + kFail + stopLines(false),
                    false,
                    {test::kAiPath}}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(StartFixture, FailureWithTheWindowShownShowsNoBalloon) {
    toolkit.failingPaths.insert(test::kAiPath);
    services.startCommand();
    threads.joinAll();
    EXPECT_EQ(entries().back(), stopLines(true).back());
    EXPECT_TRUE(view.balloons.empty());
}

class StartWhileAiRuns : public StartFixture, public ::testing::WithParamInterface<bool> {};

TEST_P(StartWhileAiRuns, LogsNothingRefreshesAndTellsOnlyAHiddenWindow) {
    const bool windowShown = GetParam();
    view.visible = windowShown;
    run(false);
    run(true);

    services.startCommand();
    threads.joinAll();

    EXPECT_TRUE(entries().empty());
    EXPECT_TRUE(toolkit.started().empty());
    EXPECT_FALSE(state.servicesStarted);
    // Refreshed after the lock: stop applies again.
    EXPECT_TRUE(view.controls.stop.enabled);
    EXPECT_EQ(view.balloons, windowShown ? std::vector<Balloon>{} : std::vector{kDoneBalloon});
}

INSTANTIATE_TEST_SUITE_P(Window, StartWhileAiRuns, ::testing::Values(true, false),
                         [](const auto& param) { return param.param ? "Shown" : "Hidden"; });

TEST_F(StartFixture, ASecondStartQueuesAndThenFindsTheServicesRunning) {
    view.visible = false;
    services.startCommand();
    services.startCommand();
    threads.joinAll();

    EXPECT_EQ(entries(),
              (kStart + started("Tessel", 1000) + kWait + started("AI", 1004) + kGuardOnDone));
    EXPECT_EQ(toolkit.started().size(), 2u);
    EXPECT_EQ(view.balloons, (std::vector<Balloon>{kDoneBalloon, kDoneBalloon}));
}

// The guard gives up (a stop command) while the start waits for the Tessel service: the start
// launches nothing more, and the stop's lines are the last ones.
TEST_F(StartFixture, AStopCommandDuringTheWaitOvertakesTheStart) {
    view.visible = false;
    toolkit.onPause = [this](std::int64_t ms) {
        if (ms == 9999) {
            services.stopCommand();
        }
    };

    services.startCommand();
    threads.joinAll();

    EXPECT_EQ(entries(), (kStart + started("Tessel", 1000) + kWait + guardedStopLines()));
    EXPECT_EQ(toolkit.started(), std::vector<std::string>{test::kTesselPath});
    EXPECT_FALSE(toolkit.running(1000));
    EXPECT_FALSE(state.servicesStarted);
    EXPECT_TRUE(view.balloons.empty()) << "neither done nor failed";
    EXPECT_TRUE(view.controls.start.enabled) << "the stop's closing refresh released the controls";
}

// A stop given while the AI is being launched waits for the launch, then ends it: it never
// reports the services stopped over an AI still coming up, and the guard stays off.
TEST_F(StartFixture, AStopGivenDuringTheAiLaunchEndsTheAiAfterTheLaunch) {
    stopDuringTheAiLaunch();

    services.startCommand();
    threads.joinAll();

    EXPECT_EQ(linesDuringTheAiLaunch, (kStart + started("Tessel", 1000) + kWait))
        << "the stop wrote a line while the AI was coming up";
    EXPECT_EQ(entries(), (kStart + started("Tessel", 1000) + kWait + started("AI", 1004) +
                          guardedStopLines()));
    EXPECT_EQ(toolkit.ended(), (std::vector<ProcessId>{1004, 1000}));
    EXPECT_FALSE(toolkit.running(1000) || toolkit.running(1004));
    EXPECT_FALSE(state.servicesStarted);
}

// An AI launch that fails after a stop was given is the stop's to report: no failure line, no
// failure balloon and no second stop.
TEST_F(StartFixture, AFailedAiLaunchOvertakenByAStopIsNoFailure) {
    view.visible = false;
    toolkit.failingPaths.insert(test::kAiPath);
    stopDuringTheAiLaunch();

    services.startCommand();
    threads.joinAll();

    EXPECT_EQ(linesDuringTheAiLaunch, (kStart + started("Tessel", 1000) + kWait))
        << "the stop wrote a line while the AI was coming up";
    EXPECT_EQ(entries(),
              (kStart + started("Tessel", 1000) + kWait + failed("AI", 0) + guardedStopLines()));
    EXPECT_EQ(toolkit.ended(), (std::vector<ProcessId>{1000}));
    EXPECT_FALSE(toolkit.running(1000));
    EXPECT_FALSE(state.servicesStarted);
    EXPECT_TRUE(view.balloons.empty()) << "neither done nor failed";
}

// A start chosen after a stop still runs in full, once that stop has finished; the start that
// the stop overtook adds nothing.
TEST_F(StartFixture, AStartChosenAfterAStopRunsInFullAfterIt) {
    toolkit.onPause = [this](std::int64_t ms) {
        if (ms == 9999 && toolkit.started().size() == 1) {
            services.stopCommand();
            services.startCommand();
        }
    };

    services.startCommand();
    threads.joinAll();

    EXPECT_EQ(entries(), (kStart + started("Tessel", 1000) + kWait + guardedStopLines() + kStart +
                          started("Tessel", 1004) + kWait + started("AI", 1008) + kGuardOnDone));
    EXPECT_TRUE(toolkit.running(1004) && toolkit.running(1008));
    EXPECT_TRUE(state.servicesStarted);
}

// The second of two starts was chosen before the guard gave up: it is overtaken as well and
// starts nothing after the stop.
TEST_F(StartFixture, AQueuedStartChosenBeforeTheStopStartsNothing) {
    toolkit.onPause = [this](std::int64_t ms) {
        if (ms == 9999) {
            services.startCommand();
            services.stopCommand();
        }
    };

    services.startCommand();
    threads.joinAll();

    EXPECT_EQ(entries(), (kStart + started("Tessel", 1000) + kWait + guardedStopLines()));
    EXPECT_EQ(toolkit.started(), std::vector<std::string>{test::kTesselPath});
}

TEST_F(StartFixture, FailurePathStopsOnTheStartThreadHoldingStartLockThenStopLock) {
    toolkit.failingPaths.insert(test::kAiPath);
    std::thread::id startThread, stopThread;
    bool startLockHeld = false, stopLockHeld = false;
    toolkit.onPause = [&](std::int64_t ms) {
        if (ms == 9999) {
            startThread = std::this_thread::get_id();
        } else if (ms == 5000) {
            stopThread = std::this_thread::get_id();
            // Asked from another thread: a lock this thread holds cannot be taken there.
            std::async(std::launch::async, [&] {
                startLockHeld = !state.startLock.try_lock();
                stopLockHeld = !state.stopLock.try_lock();
                if (!startLockHeld) {
                    state.startLock.unlock();
                }
                if (!stopLockHeld) {
                    state.stopLock.unlock();
                }
            }).get();
        }
    };

    services.startCommand();
    threads.joinAll();

    EXPECT_EQ(startThread, stopThread);
    EXPECT_TRUE(startLockHeld);
    EXPECT_TRUE(stopLockHeld);
}

TEST_F(ServicesFixture, AStopFromElsewhereIsNotHeldUpByARunningStart) {
    std::future<void> stop;
    bool stopFinishedDuringTheWait = false;
    toolkit.onPause = [&](std::int64_t ms) {
        if (ms == 9999) {
            // The guard giving up while the start waits for the Tessel service.
            stop = std::async(std::launch::async, [this] { services.stopServices(); });
            stopFinishedDuringTheWait =
                stop.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
        }
    };

    services.startCommand();
    threads.joinAll();

    EXPECT_TRUE(stopFinishedDuringTheWait);
    // The stop ended the Tessel service, so the start fails and stops again.
    EXPECT_EQ(entries(), (kStart + started("Tessel", 1000) + kWait + stopLines(true) + kFail +
                          stopLines(true)));
    EXPECT_TRUE(toolkit.started() == std::vector<std::string>{test::kTesselPath});
}

} // namespace
} // namespace tar
