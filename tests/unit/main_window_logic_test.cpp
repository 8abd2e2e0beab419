/*
 * Tests MainWindowLogic. It turns close, destroy, button and menu events into start and stop
 * sequences, console show and hide, opening the stored cloud address, and the settings dialog.
 * Each command first checks the controls state, so a disabled or hidden control does nothing.
 * ServicesFixture supplies the shared state, controls, services, fake toolkit, view and threads.
 * Sequences run on threads that tests join with threads.joinAll. The toolkit.onPause hook lets a
 * test act inside a sequence's timed waits, where the interface thread would otherwise keep
 * handling messages.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>

#include "app/main_window_logic.h"
#include "main_window_fakes.h"
#include "services_fixture.h"

namespace tar {
namespace {

using test::Balloon;
using test::Gate;
using test::LogEntry;
using test::stopLines;

struct MainWindowFixture : test::ServicesFixture {
    MainWindowFixture() {
        // The dialog and loader are set after construction, and either can be replaced later. One
        // test sets the dialog to null.
        logic.setSettingsDialog(&dialog);
        logic.setSettingsLoader(&loader);
        // With a cloud address set and the auto-start decided, the cloud and settings commands are
        // open by default. Tests that need otherwise reset these flags.
        state.cloudUrlSet = true;
        state.startupDecided = true;
    }
    test::FakeShell shell;
    test::EventTrail trail;
    test::FakeSettingsDialog dialog{trail};
    test::FakeSettingsLoader loader{trail};
    MainWindowLogic logic{state, controls, services, toolkit, view, shell};
};

TEST_F(MainWindowFixture, CloseHidesToTheTrayWithAHintAndRefuses) {
    // Close hides the window, shows a balloon hint and returns false, which refuses the close.
    EXPECT_FALSE(logic.onCloseRequested());
    EXPECT_FALSE(view.visible);
    EXPECT_EQ(view.balloons, (std::vector<Balloon>{
                                 {"Tessel AI 后台管理", "如果要退出请右击托盘图标～", 1, 2000}}));
}

TEST_F(MainWindowFixture, CloseWhileExitingLetsTheWindowGoWithoutAHint) {
    // When an exit is under way, close returns true and shows no hint.
    state.exitRequested = true;
    EXPECT_TRUE(logic.onCloseRequested());
    EXPECT_FALSE(view.visible);
    EXPECT_TRUE(view.balloons.empty());
}

TEST_F(MainWindowFixture, ExitHidesConsolesStopsServicesAndLeavesNothingBehind) {
    const ServiceRecord tessel = run(false, true);
    const ServiceRecord ai = run(true, true);
    controls.refreshControls();
    bool consolesHiddenBeforeStop = false;
    Gate lateButtonRefresh;
    // The hook passes a gate at the 2000 ms pause, which holds back the delayed button refresh. At
    // the 5000 ms pause taken after the first process has ended, it records whether both consoles
    // were already hidden.
    toolkit.onPause = [&](std::int64_t ms) {
        if (ms == 2000) {
            lateButtonRefresh.pass();
        } else if (ms == 5000 && toolkit.ended().size() == 1) {
            consolesHiddenBeforeStop =
                !toolkit.isWindowVisible(tessel.window) && !toolkit.isWindowVisible(ai.window);
        }
    };

    // Runs the whole exit on this thread.
    logic.onDestroying();

    EXPECT_TRUE(state.exitRequested);
    EXPECT_FALSE(view.visible);
    EXPECT_TRUE(view.trayIconRemoved);
    EXPECT_TRUE(view.balloons.empty()) << "no close hint on exit";
    EXPECT_TRUE(consolesHiddenBeforeStop);
    EXPECT_TRUE(toolkit.fronted().empty()) << "nothing is shown while exiting";
    EXPECT_EQ(entries(), stopLines(true));
    EXPECT_FALSE(toolkit.running(tessel.process.pid) || toolkit.running(ai.process.pid));
    const ControlsState left = view.controls;
    // After the exit, start, stop and the exit menu item stay disabled, so nothing can follow.
    EXPECT_FALSE(left.start.enabled || left.stop.enabled || left.menuExit.enabled);

    // Button refreshes that wake after the window has gone touch nothing.
    const int applied = view.applyCount;
    // Opening the gate lets the held-back refresh finish after the window is gone. The unchanged
    // applyCount shows it applied nothing to the view.
    lateButtonRefresh.open();
    threads.joinAll();
    EXPECT_EQ(view.applyCount, applied);
}

TEST_F(MainWindowFixture, ASecondDestroyDuringTheExitStopsNothingTwice) {
    run(false);
    run(true);
    // The exit's waits keep messages flowing: a second destroy arrives inside one.
    toolkit.onPause = [this](std::int64_t ms) {
        if (ms == 5000) {
            logic.onDestroying();
        }
    };

    logic.onDestroying();
    threads.joinAll();

    EXPECT_EQ(entries(), stopLines(true));
    // Each of the two processes is ended once, and the stop lines appear once.
    EXPECT_EQ(toolkit.ended().size(), 2u);
}

// The click that used to unlock a running start: 2 s into the start's wait the Tessel console
// button is usable; what it runs may not give back stop, settings, show/hide-all or exit.
TEST_F(MainWindowFixture, ConsoleClickDuringTheStartsWaitUnlocksNothing) {
    Gate delayed;
    ControlsState afterClick;
    bool exitAllowed = true;
    // At the 9999 ms pause, the hook first checks that the console button is still disabled. It
    // then releases the delayed refresh and waits until the button is usable. Next it clicks the
    // console button and tries exit, stop and settings, all while the start is still under way.
    toolkit.onPause = [&](std::int64_t ms) {
        if (ms == 2000) {
            delayed.pass();
        } else if (ms == 9999) {
            EXPECT_FALSE(controls.current().tessel.enabled) << "usable before 2 s";
            delayed.open();
            // The deadline keeps the test from hanging if the button never becomes usable.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (!controls.current().tessel.enabled &&
                   std::chrono::steady_clock::now() < deadline) {
                std::this_thread::yield();
            }
            logic.onBackendClicked(BackendService::Tessel);
            afterClick = controls.current();
            exitAllowed = logic.onExitChosen();
            logic.onStopClicked();
            logic.onSettingsClicked();
        }
    };
    controls.refreshControls();

    logic.onStartClicked();
    threads.joinAll();

    EXPECT_TRUE(toolkit.isWindowVisible(state.tessel.get().window)) << "the click did show it";
    EXPECT_EQ(afterClick.tessel.caption, "隐藏 Tessel 后台");
    for (const ControlState* locked :
         {&afterClick.start, &afterClick.stop, &afterClick.cloud, &afterClick.settings,
          &afterClick.menuShowAll, &afterClick.menuHideAll, &afterClick.menuExit}) {
        EXPECT_FALSE(locked->enabled) << locked->caption;
    }
    EXPECT_FALSE(exitAllowed);
    EXPECT_TRUE(trail.events.empty()) << "no settings window";
    EXPECT_EQ(entries().back(), (LogEntry{Info, "～★　后台服务启动完成　★～"})) << "no stop ran";
    // The stop button is enabled by the refresh that ends the start, not by the console click.
    EXPECT_TRUE(view.controls.stop.enabled) << "the start's own closing refresh";
}

// The exit chosen while the start waits for the Tessel service: the start launches nothing
// more, and nothing is left running.
TEST_F(MainWindowFixture, ExitDuringTheStartsWaitLeavesNothingRunning) {
    toolkit.onPause = [this](std::int64_t ms) {
        if (ms == 9999) {
            // The interface thread, while the start thread waits.
            std::async(std::launch::async, [this] { logic.onDestroying(); }).get();
        }
    };
    controls.refreshControls();

    logic.onStartClicked();
    threads.joinAll();

    // Only the first service was launched. The second service's record stays empty, and the
    // launched process no longer runs.
    EXPECT_EQ(toolkit.started(), std::vector<std::string>{test::kTesselPath});
    EXPECT_FALSE(toolkit.running(1000));
    EXPECT_EQ(state.ai.get(), ServiceRecord{});
    const auto lines = entries();
    // The last four log lines are those of one stop.
    EXPECT_EQ(std::vector<LogEntry>(lines.end() - 4, lines.end()), stopLines(true));
    EXPECT_TRUE(view.balloons.empty()) << "the hidden window tells of no start";
}

// A stop thread holds stopLock through its 5 s waits when the exit comes; the exit's own stop
// waits for it with messages flowing, and the program then ends with nothing running.
TEST_F(MainWindowFixture, ExitWhileAStopThreadRunsKeepsTheInterfaceThreadAnswering) {
    run(false);
    run(true);
    controls.refreshControls();
    Gate stopThreadWaiting;
    std::atomic<bool> interfaceThreadPumped{false};
    std::thread::id interfaceThread;
    // interfaceThread is written by the exit thread and read from the stop thread's pauses, so a
    // mutex guards it.
    std::mutex idMutex;
    toolkit.onPause = [&](std::int64_t ms) {
        std::thread::id ui;
        {
            std::lock_guard lock(idMutex);
            ui = interfaceThread;
        }
        // The stop thread is held at the gate in its 5000 ms wait. Any pause taken on the exit's
        // thread opens the gate. The exit can only end if its own stop waits with pauses rather
        // than blocking on the stop thread's lock.
        if (ms == 5000 && std::this_thread::get_id() != ui) {
            stopThreadWaiting.pass();
        } else if (std::this_thread::get_id() == ui) {
            interfaceThreadPumped = true;
            stopThreadWaiting.open();
        }
    };

    logic.onStopClicked();
    // Waits until the stop thread is held at the gate, so the exit arrives while that thread holds
    // the lock.
    stopThreadWaiting.waitForArrivals(1);
    auto exit = std::async(std::launch::async, [&] {
        {
            std::lock_guard lock(idMutex);
            interfaceThread = std::this_thread::get_id();
        }
        logic.onDestroying();
    });
    const bool exitEnded = exit.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    // The gate is opened whatever happened, so the stop thread can finish and joinAll returns.
    stopThreadWaiting.open(); // never leave the stop thread behind
    exit.get();
    threads.joinAll();

    EXPECT_TRUE(exitEnded) << "the interface thread blocked on the stop thread's lock";
    EXPECT_TRUE(interfaceThreadPumped);
    EXPECT_FALSE(toolkit.running(1000) || toolkit.running(1004));
    // Both the clicked stop and the exit's stop log their full set of lines.
    EXPECT_EQ(entries(), stopLines(true) + stopLines(true));
    EXPECT_FALSE(view.controls.start.enabled || view.controls.menuExit.enabled);
}

TEST_F(MainWindowFixture, EveryCommandIsIgnoredWhileItsControlIsDisabled) {
    const ServiceRecord tessel = run(false);
    const ServiceRecord ai = run(true);
    controls.refreshControls();
    // A sequence holds the controls, its delayed refresh included.
    controls.disableControls(false);
    threads.joinAll();
    const int applied = view.applyCount;

    logic.onStartClicked();
    logic.onStopClicked();
    logic.onCloudClicked();
    logic.onSettingsClicked();
    logic.onBackendClicked(BackendService::Tessel);
    logic.onBackendClicked(BackendService::AI);
    logic.onShowAll();
    EXPECT_FALSE(logic.onExitChosen());
    // The second console is shown directly through the toolkit, so a hide-all that slipped through
    // would have a window to hide.
    toolkit.showWindow(ai.window, true);
    logic.onHideAll();
    threads.joinAll();

    EXPECT_TRUE(entries().empty()) << "no sequence ran";
    EXPECT_TRUE(toolkit.running(tessel.process.pid) && toolkit.running(ai.process.pid));
    EXPECT_TRUE(shell.opened.empty());
    EXPECT_TRUE(trail.events.empty());
    EXPECT_FALSE(toolkit.isWindowVisible(tessel.window));
    EXPECT_TRUE(toolkit.isWindowVisible(ai.window));
    // No command touched the view.
    EXPECT_EQ(view.applyCount, applied);
}

TEST_F(MainWindowFixture, StartAndStopRunTheirSequencesWhenEnabled) {
    controls.refreshControls();
    logic.onStartClicked();
    threads.joinAll();
    EXPECT_EQ(entries().front(), (LogEntry{Info, "～★　后台服务启动开始　★～"}));
    EXPECT_TRUE(state.servicesStarted);

    logic.onStopClicked();
    threads.joinAll();
    EXPECT_EQ(entries().back(), (LogEntry{Info, "～★　后台服务停止完成　★～"}));
    EXPECT_FALSE(state.servicesStarted);
    EXPECT_FALSE(toolkit.running(1000) || toolkit.running(1004));
}

TEST_F(MainWindowFixture, CloudOpensTheStoredAddressUnchanged) {
    run(false);
    run(true);
    controls.refreshControls();
    logic.onCloudClicked();
    // The stored address is passed on exactly as it is, with its space and query unchanged.
    EXPECT_EQ(shell.opened, std::vector<std::string>{"https://cloud.example/a b?x=1&y=2"});
}

TEST_F(MainWindowFixture, CloudWithoutAnAddressOpensNothing) {
    state.cloudUrlSet = false;
    run(false);
    run(true);
    controls.refreshControls();
    logic.onCloudClicked();
    // Neither the button nor a direct openCloudManagement call opens anything without an address.
    logic.openCloudManagement();
    EXPECT_TRUE(shell.opened.empty());
}

TEST_F(MainWindowFixture, ConsoleButtonsToggleTheirOwnService) {
    const ServiceRecord tessel = run(false);
    const ServiceRecord ai = run(true);
    controls.refreshControls();

    // Each click toggles only that service's console. The captions of the button and the menu item
    // follow the new state.
    logic.onBackendClicked(BackendService::AI);
    EXPECT_TRUE(toolkit.isWindowVisible(ai.window));
    EXPECT_FALSE(toolkit.isWindowVisible(tessel.window));
    EXPECT_EQ(view.controls.ai.caption, "隐藏 AI 后台");

    logic.onBackendClicked(BackendService::AI);
    EXPECT_FALSE(toolkit.isWindowVisible(ai.window));
    EXPECT_EQ(view.controls.menuAi.caption, "显示 AI 后台");
}

TEST_F(MainWindowFixture, ShowAllAndHideAllWithOnlyTheAiRunning) {
    setFiles(false, true);
    const ServiceRecord ai = run(true);
    controls.refreshControls();

    logic.onShowAll();
    EXPECT_TRUE(toolkit.isWindowVisible(ai.window));
    // Only the running service's window is shown and brought to the front.
    EXPECT_EQ(toolkit.fronted(), std::vector<WindowHandle>{ai.window});

    logic.onHideAll();
    EXPECT_FALSE(toolkit.isWindowVisible(ai.window));
    EXPECT_EQ(view.controls.ai.caption, "显示 AI 后台");
}

TEST_F(MainWindowFixture, SettingsOpenWhenNothingRunsAndAreAppliedAfterClosing) {
    controls.refreshControls();
    logic.onSettingsClicked();
    // The dialog opens, then the settings are applied after it closes. The loader's load is not
    // called.
    EXPECT_EQ(trail.events, (std::vector<std::string>{"dialog", "apply"}));
}

TEST_F(MainWindowFixture, SettingsClickedAgainWhileOpenDoNotOpenASecondWindow) {
    controls.refreshControls();
    // A second click made while the dialog is open is ignored. After the dialog closes, the next
    // click adds another "dialog" and "apply", making four events.
    dialog.whileOpen = [this] { logic.onSettingsClicked(); };

    logic.onSettingsClicked();
    EXPECT_EQ(trail.events, (std::vector<std::string>{"dialog", "apply"}));

    // Closed again: the next click opens it.
    dialog.whileOpen = nullptr;
    logic.onSettingsClicked();
    EXPECT_EQ(trail.events.size(), 4u);
}

class SettingsWhileAServiceRuns : public MainWindowFixture,
                                  public ::testing::WithParamInterface<bool> {};

TEST_P(SettingsWhileAServiceRuns, DoNotOpen) {
    const bool aiService = GetParam();
    // Neither run file counts: the recorded process alone keeps the settings shut.
    setFiles(false, true);
    run(aiService);
    controls.refreshControls();
    // The settings button itself is enabled, so the refusal comes from the running-service check
    // inside onSettingsClicked.
    ASSERT_TRUE(view.controls.settings.enabled);

    logic.onSettingsClicked();

    EXPECT_TRUE(trail.events.empty());
}

INSTANTIATE_TEST_SUITE_P(Service, SettingsWhileAServiceRuns, ::testing::Values(false, true),
                         [](const auto& param) { return param.param ? "AI" : "Tessel"; });

// An auto-start still waiting for the interface thread would run inside the settings window.
TEST_F(MainWindowFixture, SettingsStayShutUntilStartUpHasDecidedOnTheAutoStart) {
    // The auto-start is undecided, so settings stay shut. Once startupDecided is true, the next
    // click opens them without another refresh.
    state.startupDecided = false;
    controls.refreshControls();
    logic.onSettingsClicked();
    EXPECT_TRUE(trail.events.empty());

    state.startupDecided = true;
    logic.onSettingsClicked();
    EXPECT_EQ(trail.events, (std::vector<std::string>{"dialog", "apply"}));
}

TEST_F(MainWindowFixture, SettingsWithoutADialogYetDoNothing) {
    // With no dialog set, the click does nothing, not even apply.
    logic.setSettingsDialog(nullptr);
    controls.refreshControls();
    logic.onSettingsClicked();
    EXPECT_TRUE(trail.events.empty());
}

} // namespace
} // namespace tar
