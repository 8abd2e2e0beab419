/*
 * Tests how the service control shows, hides or toggles a backend console. The fixture records a
 * running service with its window. showBackend then changes that window's visibility, brings a
 * shown console to the front and refreshes the view, whose button and menu captions must match
 * what the console really shows. Further cases cover a console that changes late or never, and a
 * service that is missing, ended, windowless or whose identifier was reused, all of which must
 * leave everything untouched.
 */
#include <gtest/gtest.h>

#include "services_fixture.h"

namespace tar {
namespace {

using test::ServicesFixture;

// One row: the requested mode, whether the console was shown before, whether exit was requested,
// and whether it must be shown afterwards.
struct VisibilityCase {
    const char* name;
    VisibilityMode mode;
    bool shownBefore;
    bool exiting;
    bool shownAfter;
};
void PrintTo(const VisibilityCase& c, std::ostream* os) {
    *os << c.name;
}

class ShowBackend : public ServicesFixture, public ::testing::WithParamInterface<VisibilityCase> {};

TEST_P(ShowBackend, DecidesFromModeVisibilityAndExit) {
    const auto& c = GetParam();
    // A requested exit overrides every mode: each row with exiting set expects the console hidden.
    state.exitRequested = c.exiting;
    run(false);
    const ServiceRecord ai = run(true, c.shownBefore);
    // The refresh count before the call, so the check below proves that a refresh followed it.
    const int applied = view.applyCount;

    services.showBackend(BackendService::AI, c.mode);
    // Every worker the call may have started ends before anything is checked.
    threads.joinAll();

    EXPECT_EQ(toolkit.isWindowVisible(ai.window), c.shownAfter);
    // A shown console comes to the front.
    EXPECT_EQ(toolkit.fronted(),
              c.shownAfter ? std::vector<WindowHandle>{ai.window} : std::vector<WindowHandle>{});
    // Always followed by a refresh; its captions already see the new visibility.
    EXPECT_GT(view.applyCount, applied);
    // While exiting, only visibility and the refresh are checked, not the captions.
    if (!c.exiting) {
        EXPECT_EQ(view.controls.ai.caption, c.shownAfter ? "隐藏 AI 后台" : "显示 AI 后台");
        EXPECT_EQ(view.controls.menuAi.caption, view.controls.ai.caption);
    }
}

// The cast to 7 gives a value outside the named modes; the table expects it to hide a shown
// console.
INSTANTIATE_TEST_SUITE_P(
    Table, ShowBackend,
    ::testing::Values(
        VisibilityCase{"ToggleHiddenShows", VisibilityMode::Toggle, false, false, true},
        VisibilityCase{"ToggleShownHides", VisibilityMode::Toggle, true, false, false},
        VisibilityCase{"ShowHidden", VisibilityMode::Show, false, false, true},
        VisibilityCase{"ShowAlreadyShown", VisibilityMode::Show, true, false, true},
        VisibilityCase{"HideShown", VisibilityMode::Hide, true, false, false},
        VisibilityCase{"HideAlreadyHidden", VisibilityMode::Hide, false, false, false},
        VisibilityCase{"UnknownModeHides", static_cast<VisibilityMode>(7), true, false, false},
        VisibilityCase{"ToggleWhileExitingHides", VisibilityMode::Toggle, false, true, false},
        VisibilityCase{"ShowWhileExitingHides", VisibilityMode::Show, true, true, false}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(ServicesFixture, TogglePicksTheServiceItIsAskedFor) {
    const ServiceRecord tessel = run(false);
    const ServiceRecord ai = run(true);
    services.showBackend(BackendService::Tessel, VisibilityMode::Toggle);
    EXPECT_TRUE(toolkit.isWindowVisible(tessel.window));
    EXPECT_FALSE(toolkit.isWindowVisible(ai.window));
    EXPECT_EQ(view.controls.tessel.caption, "隐藏 Tessel 后台");
}

// A real console carries a show or hide out on its own thread, a moment after the request.
TEST_F(ServicesFixture, CaptionsFollowAConsoleThatChangesAMomentLater) {
    // The fake console changes only after three pauses, so showBackend must pause and check again
    // before the captions are set.
    toolkit.pausesUntilShown = 3;
    const ServiceRecord ai = run(true);

    services.showBackend(BackendService::AI, VisibilityMode::Toggle);
    EXPECT_TRUE(toolkit.isWindowVisible(ai.window));
    EXPECT_EQ(view.controls.ai.caption, "隐藏 AI 后台");
    EXPECT_EQ(view.controls.menuAi.caption, "隐藏 AI 后台");

    services.showBackend(BackendService::AI, VisibilityMode::Toggle);
    EXPECT_FALSE(toolkit.isWindowVisible(ai.window));
    EXPECT_EQ(view.controls.ai.caption, "显示 AI 后台");
}

TEST_F(ServicesFixture, ConsoleThatDoesNotAnswerHoldsTheWindowHalfASecondAtMost) {
    // A console that never changes: the pauses showBackend adds must sum to exactly 500 ms before
    // it gives up.
    toolkit.pausesUntilShown = 1000000;
    const ServiceRecord ai = run(true);
    const auto pausesBefore = toolkit.pauses().size();

    services.showBackend(BackendService::AI, VisibilityMode::Show);

    const auto pauses = toolkit.pauses();
    std::int64_t waited = 0;
    // Only pauses recorded after run() count, so earlier waits do not inflate the sum.
    for (auto i = pausesBefore; i < pauses.size(); ++i) {
        waited += pauses[i];
    }
    EXPECT_EQ(waited, 500);
    // The caption tells what the console shows, not what was asked of it.
    EXPECT_FALSE(toolkit.isWindowVisible(ai.window));
    EXPECT_EQ(view.controls.ai.caption, "显示 AI 后台");
}

enum class Gone { NeverStarted, Stopped, NoWindow, IdentifierReused };

class ShowBackendWithoutService : public ServicesFixture,
                                  public ::testing::WithParamInterface<Gone> {};

TEST_P(ShowBackendWithoutService, DoesNothingAtAll) {
    WindowHandle window = 0;
    switch (GetParam()) {
    case Gone::NeverStarted:
        break;
    case Gone::Stopped: {
        const ServiceRecord record = run(true);
        window = record.window;
        // The window is kept from before the kill, so the end check can confirm it stayed hidden.
        toolkit.kill(record.process.pid);
        break;
    }
    case Gone::NoWindow: {
        const ProcessRef ref = toolkit.spawn(false);
        state.ai.set({ref, 0});
        break;
    }
    case Gone::IdentifierReused: {
        // The recorded identifier now names a newer, unrelated process.
        const ServiceRecord stranger = run(true);
        window = stranger.window;
        // Same identifier as the live process but a later creation time, so the record no longer
        // matches it.
        state.ai.set({{stranger.process.pid, stranger.process.createdAt + 100}, window});
        break;
    }
    }

    // All three modes in turn; none of them may act.
    for (auto mode : {VisibilityMode::Toggle, VisibilityMode::Show, VisibilityMode::Hide}) {
        services.showBackend(BackendService::AI, mode);
    }

    EXPECT_EQ(view.applyCount, 0) << "no refresh either";
    EXPECT_TRUE(toolkit.fronted().empty());
    if (window != 0) {
        EXPECT_FALSE(toolkit.isWindowVisible(window));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ShowBackendWithoutService,
                         ::testing::Values(Gone::NeverStarted, Gone::Stopped, Gone::NoWindow,
                                           Gone::IdentifierReused));

} // namespace
} // namespace tar
