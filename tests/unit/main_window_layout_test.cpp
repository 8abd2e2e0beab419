#include <gtest/gtest.h>

#include "app/main_window_commands.h"
#include "app/main_window_layout.h"

namespace tar {
namespace {

TEST(MainWindowLayout, At96DpiEveryControlKeepsItsDesignedNumbers) {
    for (const LayoutRect& rect :
         {layout::kWindow, layout::kStartButton, layout::kAiButton, layout::kLogBox}) {
        EXPECT_EQ(scaleToDpi(rect, 96), rect);
    }
    EXPECT_EQ(fontHeightForDpi(9, 96), -12);
}

struct ScaleCase {
    int dpi;
    LayoutRect logBox;
    int windowHeight;
    int fontHeight;
};

class MainWindowLayoutAtDpi : public ::testing::TestWithParam<ScaleCase> {};

TEST_P(MainWindowLayoutAtDpi, ScalesPositionsSizesAndFontsTogether) {
    const ScaleCase& c = GetParam();
    EXPECT_EQ(scaleToDpi(layout::kLogBox, c.dpi), c.logBox);
    EXPECT_EQ(scaleToDpi(layout::kWindowHeightAfterCreate, c.dpi), c.windowHeight);
    EXPECT_EQ(fontHeightForDpi(layout::kButtonFontPoints, c.dpi), c.fontHeight);
}

INSTANTIATE_TEST_SUITE_P(
    Dpis, MainWindowLayoutAtDpi,
    ::testing::Values(ScaleCase{144, {24, 168, 528, 528}, 768, -18},
                      // 125 %: halves round to the nearer pixel, away from zero.
                      ScaleCase{120, {20, 140, 440, 440}, 640, -15},
                      ScaleCase{192, {32, 224, 704, 704}, 1024, -24},
                      // A DPI that could not be read keeps the design rather than a 0-size window.
                      ScaleCase{0, {16, 112, 352, 352}, 512, -12}));

TEST(MainWindowLayout, RoundsOddProductsToTheNearestPixel) {
    // 104 * 120 / 96 = 130; 50 * 110 / 96 = 57.29 -> 57; 72 * 110 / 96 = 82.5 -> 83.
    EXPECT_EQ(scaleToDpi(104, 120), 130);
    EXPECT_EQ(scaleToDpi(50, 110), 57);
    EXPECT_EQ(scaleToDpi(72, 110), 83);
}

TEST(MainWindowCommands, ActOnlyWhenTheirControlIsEnabledAndShown) {
    ControlsState state;
    state.start.enabled = false;
    state.cloud.visible = false; // no address: hidden, though "enabled"
    state.menuTessel.enabled = false;
    state.menuExit.enabled = false;

    EXPECT_FALSE(commandAllowed(state, MainCommand::Start));
    EXPECT_TRUE(commandAllowed(state, MainCommand::Stop));
    EXPECT_FALSE(commandAllowed(state, MainCommand::Cloud));
    EXPECT_FALSE(commandAllowed(state, MainCommand::MenuTessel));
    EXPECT_TRUE(commandAllowed(state, MainCommand::Tessel));
    EXPECT_FALSE(commandAllowed(state, MainCommand::MenuExit));
    // The menu's "打开云管理" starts hidden until the first refresh.
    EXPECT_FALSE(commandAllowed(ControlsState{}, MainCommand::MenuOpenCloud));
    // Copy depends on the selection only.
    EXPECT_TRUE(commandAllowed(state, MainCommand::MenuCopy));
}

TEST(MainWindowCommands, ShowConsoleButtonsAndTheirMenuItemsAreGovernedSeparately) {
    // A refresh that disabled only the buttons (the delayed half of a disable) must not let the
    // menu item through, nor the other way round.
    ControlsState state;
    state.tessel.enabled = false;
    state.menuTessel.enabled = true;
    state.menuAi.enabled = false;
    EXPECT_FALSE(commandAllowed(state, MainCommand::Tessel));
    EXPECT_TRUE(commandAllowed(state, MainCommand::MenuTessel));
    EXPECT_TRUE(commandAllowed(state, MainCommand::Ai));
    EXPECT_FALSE(commandAllowed(state, MainCommand::MenuAi));
}

} // namespace
} // namespace tar
