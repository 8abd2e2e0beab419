/*
 * Checks how the controls object turns application state into button and menu states and hands
 * them to a fake view. It covers the refresh rules, locks held by start and stop sequences, and a
 * console-button change that a separate thread makes after a 2000 ms pause. That pause can be
 * stopped at a Gate, and threads.joinAll() lets the delayed work finish before results are read.
 * Tests read either the view's last applied state or controls.current().
 */
#include <gtest/gtest.h>

#include "services_fixture.h"

namespace tar {
namespace {

using test::Gate;
using test::ServicesFixture;

// One row of the refresh table, filled positionally. The columns in the table must keep this field
// order: eight inputs, then six expected enabled flags, then two captions.
struct RefreshCase {
    const char* name;
    // Inputs.
    bool aiFile, tesselFile, tesselRuns, aiRuns, tesselShown, aiShown, cloudUrl, started;
    // Expected buttons (the menu items must mirror them).
    bool start, stop, cloud, tessel, ai, settings;
    const char* tesselCaption;
    const char* aiCaption;
};

// Lets gtest name a failing row by its label instead of dumping the struct's bytes.
void PrintTo(const RefreshCase& c, std::ostream* os) {
    *os << c.name;
}

class RefreshRules : public ServicesFixture, public ::testing::WithParamInterface<RefreshCase> {};

TEST_P(RefreshRules, EveryControlFollowsTheApplicationState) {
    const auto& c = GetParam();
    // setFiles takes the Tessel flag first, the opposite of the struct's field order.
    setFiles(c.tesselFile, c.aiFile);
    state.cloudUrlSet = c.cloudUrl;
    state.servicesStarted = c.started;
    // In run, false means the Tessel service and true means the AI; the second argument says
    // whether its console is shown.
    if (c.tesselRuns) {
        run(false, c.tesselShown);
    }
    if (c.aiRuns) {
        run(true, c.aiShown);
    }

    controls.refreshControls();

    // Reads what the view last received, so this checks that the refresh reached the view as well
    // as the internal state.
    const ControlsState& s = view.controls;
    EXPECT_EQ(s.start.enabled, c.start);
    EXPECT_EQ(s.stop.enabled, c.stop);
    // Cloud visibility depends only on whether a URL is set; whether it is enabled comes from the
    // table.
    EXPECT_EQ(s.cloud.visible, c.cloudUrl);
    EXPECT_EQ(s.cloud.enabled, c.cloud);
    EXPECT_EQ(s.tessel.enabled, c.tessel);
    EXPECT_EQ(s.ai.enabled, c.ai);
    EXPECT_EQ(s.settings.enabled, c.settings);
    EXPECT_EQ(s.tessel.caption, c.tesselCaption);
    EXPECT_EQ(s.ai.caption, c.aiCaption);
    // The focus goes to the start button whenever it is enabled.
    EXPECT_EQ(view.focusedStart, c.start);

    // Menu items take the states of the controls they stand for.
    EXPECT_EQ(s.menuOpenCloud.visible, c.cloudUrl);
    EXPECT_EQ(s.menuOpenCloud.enabled, c.cloud);
    // Compared as whole ControlState values, so every field of the menu entry must match, not only
    // its enabled flag.
    EXPECT_EQ(s.menuTessel, (ControlState{c.tessel, true, c.tesselCaption}));
    EXPECT_EQ(s.menuAi, (ControlState{c.ai, true, c.aiCaption}));
    // Show-all and hide-all are usable exactly when stop is.
    EXPECT_EQ(s.menuShowAll.enabled, c.stop);
    EXPECT_EQ(s.menuHideAll.enabled, c.stop);
    EXPECT_TRUE(s.menuExit.enabled);
    // Fixed captions and visibility stay as designed.
    EXPECT_EQ(s.start.caption, "启动");
    EXPECT_EQ(s.menuShowAll.caption, "显示全部后台");
    EXPECT_TRUE(s.start.visible && s.stop.visible && s.settings.visible);
}

// Captions of the console buttons: "show" while the console is hidden, "hide" while it is shown,
// as the AiConsoleShown and TesselConsoleShown rows expect.
constexpr const char* kShowTessel = "显示 Tessel 后台";
constexpr const char* kHideTessel = "隐藏 Tessel 后台";
constexpr const char* kShowAi = "显示 AI 后台";
constexpr const char* kHideAi = "隐藏 AI 后台";

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Table, RefreshRules,
    ::testing::Values(
        //           aiF    tesF   tesRun aiRun  tesShw aiShw  cloud  started | start  stop   cloud  tessel ai     settings
        RefreshCase{"NothingConfigured",
                     false, false, false, false, false, false, false, false,   false, false, false, false, false, true,  kShowTessel, kShowAi},
        RefreshCase{"AiAloneReadyToStart",
                     true,  false, false, false, false, false, false, false,   true,  false, false, false, false, true,  kShowTessel, kShowAi},
        RefreshCase{"CloudSetNothingRunning",
                     true,  true,  false, false, false, false, true,  false,   true,  false, false, false, false, true,  kShowTessel, kShowAi},
        RefreshCase{"BothRunningHiddenStarted",
                     true,  true,  true,  true,  false, false, true,  true,    false, true,  true,  true,  true,  false, kShowTessel, kShowAi},
        RefreshCase{"AiConsoleShown",
                     true,  true,  true,  true,  false, true,  false, false,   false, true,  false, true,  true,  true,  kShowTessel, kHideAi},
        RefreshCase{"TesselConsoleShown",
                     true,  true,  true,  true,  true,  false, true,  false,   false, true,  true,  true,  true,  true,  kHideTessel, kShowAi},
        RefreshCase{"OnlyTesselRuns",
                     true,  true,  true,  false, false, false, true,  true,    false, true,  true,  true,  false, false, kShowTessel, kShowAi},
        RefreshCase{"OnlyAiRuns",
                     true,  true,  false, true,  false, false, false, false,   false, true,  false, false, true,  true,  kShowTessel, kShowAi},
        // A Tessel whose run file is gone does not count as the service at all.
        RefreshCase{"TesselRunsWithoutItsRunFile",
                     true,  false, true,  false, true,  false, false, false,   true,  false, false, false, false, true,  kShowTessel, kShowAi},
        // Without the AI run file neither start nor stop applies, but the captions still follow.
        RefreshCase{"AiRunsWithoutItsRunFile",
                     false, true,  false, true,  false, true,  true,  false,   false, false, false, false, false, true,  kShowTessel, kHideAi},
        RefreshCase{"TesselRunsWithoutAiRunFile",
                     false, true,  true,  false, false, false, false, false,   false, false, false, true,  false, true,  kShowTessel, kShowAi},
        // The settings stay locked until the stop command, even after the services died.
        RefreshCase{"StartedButBothDied",
                     true,  true,  false, false, false, false, false, true,    true,  false, false, false, false, false, kShowTessel, kShowAi}),
    [](const auto& param) { return std::string(param.param.name); });
// clang-format on

TEST_F(ServicesFixture, RefreshPutsBackWhatAnEarlierLockTookAway) {
    // Both services run, so once the lock is gone the refresh should enable stop and the AI
    // console button.
    run(false);
    run(true);
    controls.disableControls(true);
    // Lets the lock's delayed thread finish first, so it cannot disable the console buttons after
    // the refresh has set them.
    threads.joinAll();
    controls.refreshControls();
    EXPECT_TRUE(view.controls.stop.enabled);
    EXPECT_TRUE(view.controls.menuExit.enabled);
    EXPECT_TRUE(view.controls.menuAi.enabled);
    EXPECT_TRUE(view.controls.settings.visible);
}

// The eight controls a sequence locks at once.
std::vector<const ControlState*> lockedBySequence(const ControlsState& s) {
    // Matches the eight controls listed in
    // DisableLocksMainControlsAtOnceAndShowButtonsTwoSecondsLater; the console buttons and
    // auto-start are not in this list.
    return {&s.start,       &s.stop,        &s.cloud,         &s.settings,
            &s.menuShowAll, &s.menuHideAll, &s.menuOpenCloud, &s.menuExit};
}

// Reports each control that is still enabled by its caption, plus the phase in `when`.
void expectLocked(const ControlsState& s, const char* when) {
    for (const ControlState* locked : lockedBySequence(s)) {
        EXPECT_FALSE(locked->enabled) << locked->caption << " " << when;
    }
}

// Sets a cloud URL so the cloud button would be enabled if nothing held it. Only the 2000 ms pause
// is stopped at the gate; any other pause goes straight through.
struct HeldControls : ServicesFixture {
    HeldControls() {
        state.cloudUrlSet = true;
        toolkit.onPause = [this](std::int64_t ms) {
            if (ms == 2000) {
                delayed.pass();
            }
        };
    }
    // Lets the sequence's delayed refresh of the show-console buttons run, and waits for it.
    void endTheDelay() {
        // Waits until the delayed thread is parked at its pause before opening the gate, then
        // joins it so its change is in place before the caller reads.
        delayed.waitForArrivals(1);
        delayed.open();
        threads.joinAll();
    }
    // Shared by every pause the hook catches; once opened, later pauses go straight through.
    Gate delayed;
};

// A start holds the controls through its wait; the refresh that a console click runs meanwhile
// (showBackend) may not give back stop, settings, the menu's show/hide-all or exit.
TEST_F(HeldControls, AStartsHoldOutlastsEveryRefreshUntilItsOwnClosingOne) {
    // Baseline refresh before the hold, with nothing running.
    controls.refreshControls();
    const auto hold = controls.holdControls(true);
    run(false); // the Tessel service comes up inside the hold

    controls.refreshControls();
    ControlsState s = controls.current();
    expectLocked(s, "before the delay");
    // Tessel runs, but the start keeps its console button off until the delayed enabling.
    EXPECT_FALSE(s.tessel.enabled || s.menuTessel.enabled) << "not before the 2 s delay";

    endTheDelay();
    // The delayed thread alone has enabled it; no refresh has run since.
    EXPECT_TRUE(controls.current().tessel.enabled) << "the delay has passed";
    controls.refreshControls();
    s = controls.current();
    expectLocked(s, "after the delay");
    EXPECT_TRUE(s.tessel.enabled && s.menuTessel.enabled);
    // The refresh inside the hold still hands its values to the view, but it may not move focus to
    // start.
    EXPECT_EQ(view.controls, s);
    EXPECT_FALSE(view.focusedStart);

    // With true, the release itself restores stop, cloud, show-all, exit and settings, as the
    // checks below show. In NestedHoldsUnlockOnlyWithTheLastRelease, false leaves them locked
    // until refreshControls.
    controls.releaseControls(hold, true);
    s = controls.current();
    EXPECT_TRUE(s.stop.enabled && s.cloud.enabled && s.menuShowAll.enabled && s.menuExit.enabled);
    EXPECT_TRUE(s.settings.enabled);
}

// Both services run, so before the stop hold both console buttons are enabled.
TEST_F(HeldControls, AStopsHoldTurnsTheConsoleButtonsOffAfterItsDelayAndKeepsThemOff) {
    run(false);
    run(true);
    controls.refreshControls();
    const auto hold = controls.holdControls(false);

    controls.refreshControls();
    ControlsState s = controls.current();
    expectLocked(s, "before the delay");
    EXPECT_TRUE(s.tessel.enabled && s.ai.enabled) << "left as they were for 2 s";

    endTheDelay();
    controls.refreshControls();
    // Models a start's delayed refresh arriving late. Under the stop's hold it may not turn the
    // console buttons back on.
    controls.refreshBackendButtons(true); // a late one from an earlier, short start
    s = controls.current();
    expectLocked(s, "after the delay");
    EXPECT_FALSE(s.tessel.enabled || s.ai.enabled || s.menuTessel.enabled || s.menuAi.enabled);

    controls.releaseControls(hold, true);
    // Both fake services still run, so the release enables stop and the AI button again.
    EXPECT_TRUE(controls.current().stop.enabled && controls.current().ai.enabled);
}

// A failed start runs the stop inside its own hold: the stop's closing refresh unlocks nothing
// until the start releases too.
TEST_F(HeldControls, NestedHoldsUnlockOnlyWithTheLastRelease) {
    // The stop hold sits inside the start hold. Opening the gate before anything arrives lets both
    // delayed threads pass their pauses, and joinAll waits for both.
    const auto start = controls.holdControls(true);
    const auto stop = controls.holdControls(false);
    delayed.open();
    threads.joinAll();

    // The inner release asks for a refresh, but the outer start hold keeps everything locked.
    controls.releaseControls(stop, true);
    expectLocked(controls.current(), "while the start still holds");
    // False asks for no refresh, so the locks stay until refreshControls runs.
    controls.releaseControls(start, false);
    expectLocked(controls.current(), "until a refresh");
    controls.refreshControls();
    EXPECT_TRUE(controls.current().start.enabled && controls.current().menuExit.enabled);
    // Nothing runs and the AI run file is in place (per the tests below), so start comes back and
    // takes the focus.
    EXPECT_TRUE(view.focusedStart);
}

TEST_F(ServicesFixture, DisableLocksMainControlsAtOnceAndShowButtonsTwoSecondsLater) {
    run(false);
    run(true);
    controls.refreshControls();
    Gate gate;
    // Catches a pause of any length; the check below confirms that the one pause lasted 2000 ms.
    toolkit.onPause = [&](std::int64_t) { gate.pass(); };

    controls.disableControls(false);

    // Right after the call: the main controls are locked, while the console buttons keep their old
    // state until the pause ends.
    ControlsState s = controls.current();
    for (const ControlState* locked : {&s.start, &s.stop, &s.cloud, &s.settings, &s.menuShowAll,
                                       &s.menuHideAll, &s.menuOpenCloud, &s.menuExit}) {
        EXPECT_FALSE(locked->enabled) << locked->caption;
    }
    EXPECT_TRUE(s.tessel.enabled && s.ai.enabled && s.menuTessel.enabled && s.menuAi.enabled);
    EXPECT_FALSE(view.focusedStart);

    gate.waitForArrivals(1);
    gate.open();
    threads.joinAll();
    s = controls.current();
    EXPECT_FALSE(s.tessel.enabled || s.ai.enabled || s.menuTessel.enabled || s.menuAi.enabled);
    // Exactly one 2000 ms pause was taken, by the single delayed thread.
    EXPECT_EQ(pausesOf(2000).size(), 1u);
    EXPECT_EQ(view.controls, s);
}

// One row for refreshBackendButtons. For example, "TesselWithoutRunFile" has Tessel running but no
// run file, so only AI is enabled. "StopSequence" has comingUp false and turns both off even
// though both run.
struct BackendButtonsCase {
    const char* name;
    bool comingUp, tesselFile, aiFile, tesselRuns, aiRuns, exiting;
    bool tessel, ai;
};
void PrintTo(const BackendButtonsCase& c, std::ostream* os) {
    *os << c.name;
}

class DelayedBackendButtons : public ServicesFixture,
                              public ::testing::WithParamInterface<BackendButtonsCase> {};

// Called directly: the results are read without a join, and its single 2000 ms pause is recorded
// as the only one.
TEST_P(DelayedBackendButtons, EnableOnlyRunningServicesWhileComingUp) {
    const auto& c = GetParam();
    setFiles(c.tesselFile, c.aiFile);
    if (c.tesselRuns) {
        run(false);
    }
    if (c.aiRuns) {
        run(true);
    }
    // Set after the services start; the "ProgramEnding" row expects both buttons off despite
    // everything running.
    state.exitRequested = c.exiting;

    controls.refreshBackendButtons(c.comingUp);

    const ControlsState s = controls.current();
    EXPECT_EQ(s.tessel.enabled, c.tessel);
    EXPECT_EQ(s.menuTessel.enabled, c.tessel);
    EXPECT_EQ(s.ai.enabled, c.ai);
    EXPECT_EQ(s.menuAi.enabled, c.ai);
    EXPECT_EQ(toolkit.pauses(), std::vector<std::int64_t>{2000});
}

INSTANTIATE_TEST_SUITE_P(
    Table, DelayedBackendButtons,
    ::testing::Values(
        BackendButtonsCase{"BothUp", true, true, true, true, true, false, true, true},
        BackendButtonsCase{"TesselUpAiNotYet", true, true, true, true, false, false, true, false},
        BackendButtonsCase{"TesselWithoutRunFile", true, false, true, true, true, false, false,
                           true},
        BackendButtonsCase{"AiWithoutRunFile", true, true, false, true, true, false, true, false},
        BackendButtonsCase{"StopSequence", false, true, true, true, true, false, false, false},
        BackendButtonsCase{"ProgramEnding", true, true, true, true, true, true, false, false}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(ServicesFixture, WhileExitingRefreshOnlyDisables) {
    // Nothing runs and the AI run file exists: a normal refresh would enable start.
    state.exitRequested = true;
    // Holds the delayed thread so the first check sees only what the refresh did at once.
    Gate gate;
    toolkit.onPause = [&](std::int64_t) { gate.pass(); };

    controls.refreshControls();

    ControlsState s = view.controls;
    EXPECT_FALSE(s.start.enabled || s.stop.enabled || s.settings.enabled || s.menuExit.enabled ||
                 s.menuShowAll.enabled);
    EXPECT_FALSE(view.focusedStart);
    // The show buttons keep their designed state until the delayed thread runs.
    EXPECT_TRUE(s.tessel.enabled);
    // Waits for the delayed thread to reach its pause, then releases it and joins before checking
    // the console buttons.
    gate.waitForArrivals(1);
    gate.open();
    threads.joinAll();
    s = view.controls;
    EXPECT_FALSE(s.tessel.enabled || s.ai.enabled || s.menuTessel.enabled || s.menuAi.enabled);
}

TEST_F(ServicesFixture, NothingReachesTheViewOnceItIsDetached) {
    run(false);
    run(true);
    Gate gate;
    toolkit.onPause = [&](std::int64_t) { gate.pass(); };
    // Starts a delayed thread and parks it at its pause, so its pending update is still to come
    // when the view is detached.
    controls.disableControls(true);
    gate.waitForArrivals(1);
    // Counts the view's updates up to the detach; every call after it must leave this number
    // unchanged.
    const int applied = view.applyCount;

    controls.detachView();
    // Releases the delayed thread only after the detach, so its update is one of those that must
    // not reach the view.
    gate.open();
    threads.joinAll();
    controls.refreshControls();
    controls.disableBackendButton(BackendService::AI);
    controls.disableControls(false);
    threads.joinAll();

    EXPECT_EQ(view.applyCount, applied);
}

// Disabling one backend button touches only that button and its menu item. Stop and the other
// button keep their state.
TEST_F(ServicesFixture, DisablingOneBackendButtonLeavesTheOtherUntilTheNextRefresh) {
    run(false);
    run(true);
    controls.refreshControls();

    controls.disableBackendButton(BackendService::AI);
    EXPECT_FALSE(view.controls.ai.enabled);
    EXPECT_FALSE(view.controls.menuAi.enabled);
    EXPECT_TRUE(view.controls.tessel.enabled);
    EXPECT_TRUE(view.controls.stop.enabled);

    controls.disableBackendButton(BackendService::Tessel);
    EXPECT_FALSE(view.controls.tessel.enabled || view.controls.menuTessel.enabled);
    EXPECT_FALSE(view.controls.ai.enabled);

    // Both services still run, so a full refresh enables both buttons again.
    controls.refreshControls();
    EXPECT_TRUE(view.controls.ai.enabled && view.controls.tessel.enabled);
}

TEST_F(ServicesFixture, AutoStartStaysEnabledThroughSequencesAndKeepsItsMarkOverRefreshes) {
    run(false);
    run(true);
    controls.showAutoStart(true);
    EXPECT_TRUE(view.controls.menuAutoStart.checked);
    controls.disableControls(true);
    // The delayed button refresh may be handing values to the view meanwhile: read ours.
    EXPECT_TRUE(controls.current().menuAutoStart.enabled);
    EXPECT_TRUE(controls.current().menuAutoStart.checked);
    // Joins the delayed thread before the refresh so both view checks see the refreshed state.
    threads.joinAll();
    controls.refreshControls();
    EXPECT_TRUE(view.controls.menuAutoStart.enabled);
    EXPECT_TRUE(view.controls.menuAutoStart.checked);
    controls.showAutoStart(false);
    // Read through current(), since showAutoStart(false) is expected to change the stored state.
    EXPECT_FALSE(controls.current().menuAutoStart.checked);
}

} // namespace
} // namespace tar
