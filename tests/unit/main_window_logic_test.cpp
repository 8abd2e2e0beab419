#include <gtest/gtest.h>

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
        logic.setSettingsDialog(&dialog);
        logic.setSettingsLoader(&loader);
        state.cloudUrlSet = true;
    }
    test::FakeShell shell;
    test::EventTrail trail;
    test::FakeSettingsDialog dialog{trail};
    test::FakeSettingsLoader loader{trail};
    MainWindowLogic logic{state, controls, services, toolkit, view, shell};
};

TEST_F(MainWindowFixture, CloseHidesToTheTrayWithAHintAndRefuses) {
    EXPECT_FALSE(logic.onCloseRequested());
    EXPECT_FALSE(view.visible);
    EXPECT_EQ(view.balloons, (std::vector<Balloon>{
                                 {"Tessel AI 后台管理", "如果要退出请右击托盘图标～", 1, 2000}}));
}

TEST_F(MainWindowFixture, CloseWhileExitingLetsTheWindowGoWithoutAHint) {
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
    toolkit.onPause = [&](std::int64_t ms) {
        if (ms == 2000) {
            lateButtonRefresh.pass();
        } else if (ms == 5000 && toolkit.ended().size() == 1) {
            consolesHiddenBeforeStop =
                !toolkit.isWindowVisible(tessel.window) && !toolkit.isWindowVisible(ai.window);
        }
    };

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
    EXPECT_FALSE(left.start.enabled || left.stop.enabled || left.menuExit.enabled);

    // Button refreshes that wake after the window has gone touch nothing.
    const int applied = view.applyCount;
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
    EXPECT_EQ(toolkit.ended().size(), 2u);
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
    toolkit.showWindow(ai.window, true);
    logic.onHideAll();
    threads.joinAll();

    EXPECT_TRUE(entries().empty()) << "no sequence ran";
    EXPECT_TRUE(toolkit.running(tessel.process.pid) && toolkit.running(ai.process.pid));
    EXPECT_TRUE(shell.opened.empty());
    EXPECT_TRUE(trail.events.empty());
    EXPECT_FALSE(toolkit.isWindowVisible(tessel.window));
    EXPECT_TRUE(toolkit.isWindowVisible(ai.window));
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
    EXPECT_EQ(shell.opened, std::vector<std::string>{"https://cloud.example/a b?x=1&y=2"});
}

TEST_F(MainWindowFixture, CloudWithoutAnAddressOpensNothing) {
    state.cloudUrlSet = false;
    run(false);
    run(true);
    controls.refreshControls();
    logic.onCloudClicked();
    logic.openCloudManagement();
    EXPECT_TRUE(shell.opened.empty());
}

TEST_F(MainWindowFixture, ConsoleButtonsToggleTheirOwnService) {
    const ServiceRecord tessel = run(false);
    const ServiceRecord ai = run(true);
    controls.refreshControls();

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
    EXPECT_EQ(toolkit.fronted(), std::vector<WindowHandle>{ai.window});

    logic.onHideAll();
    EXPECT_FALSE(toolkit.isWindowVisible(ai.window));
    EXPECT_EQ(view.controls.ai.caption, "显示 AI 后台");
}

TEST_F(MainWindowFixture, SettingsOpenWhenNothingRunsAndAreAppliedAfterClosing) {
    controls.refreshControls();
    logic.onSettingsClicked();
    EXPECT_EQ(trail.events, (std::vector<std::string>{"dialog", "apply"}));
}

TEST_F(MainWindowFixture, SettingsClickedAgainWhileOpenDoNotOpenASecondWindow) {
    controls.refreshControls();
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
    ASSERT_TRUE(view.controls.settings.enabled);

    logic.onSettingsClicked();

    EXPECT_TRUE(trail.events.empty());
}

INSTANTIATE_TEST_SUITE_P(Service, SettingsWhileAServiceRuns, ::testing::Values(false, true),
                         [](const auto& param) { return param.param ? "AI" : "Tessel"; });

TEST_F(MainWindowFixture, SettingsWithoutADialogYetDoNothing) {
    logic.setSettingsDialog(nullptr);
    controls.refreshControls();
    logic.onSettingsClicked();
    EXPECT_TRUE(trail.events.empty());
}

} // namespace
} // namespace tar
