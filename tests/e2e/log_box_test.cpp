// The program's own main window and log on a real rich edit under Wine: lines that arrive in a
// burst are drained together, yet each keeps its own style, and the box scrolls so the newest
// line shows, a wrapped one included.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "log_box_e2e_support.h"

namespace e2e {
namespace {

using LogBoxOnScreen = LogBoxFixture;

// Lines queued while the interface thread is busy arrive in one drain; each still has its own
// colour and effects, and a plain line after a bold one is plain.
TEST_F(LogBoxOnScreen, LinesOfOneDrainKeepTheirOwnStyles) {
    struct Case {
        const char* text;
        tar::Colour colour;
        std::uint32_t effects;
    };
    const Case cases[] = {
        {"红色粗体行", RGB(255, 60, 60), tar::kBold},
        {"绿色普通行", RGB(60, 255, 60), 0},
        {"蓝色斜体行", RGB(90, 140, 255), tar::kItalic},
        {"黄色普通行", RGB(255, 255, 60), 0},
    };
    // Queued without pumping: one drain message moves them all.
    for (const auto& c : cases)
        log.appendColouredLine(c.text, c.colour, 14, "", c.effects);
    pumpUntilIdle(box);

    const std::wstring text = windowText(box);
    saveScreenshot(window.handle(), L"log-box-styles-one-drain");
    Image image = captureWindow(box);
    for (const auto& c : cases) {
        const std::wstring wide = widen(c.text);
        const auto at = text.find(wide);
        ASSERT_NE(at, std::wstring::npos) << c.text;
        // The box counts a line break as one character where WM_GETTEXT gives two.
        const long line = static_cast<long>(std::count(text.begin(), text.begin() + at, L'\n'));
        const CHARFORMAT2W format = formatAt(box, static_cast<long>(at) - line + 1);
        EXPECT_EQ(format.crTextColor, c.colour) << c.text;
        EXPECT_EQ((format.dwEffects & CFE_BOLD) != 0, (c.effects & tar::kBold) != 0) << c.text;
        EXPECT_EQ((format.dwEffects & CFE_ITALIC) != 0, (c.effects & tar::kItalic) != 0) << c.text;
        EXPECT_EQ(format.yHeight, 14 * 20) << c.text;
        // And the user sees the colour (anti-aliased text keeps some pixels of it).
        int matching = 0;
        for (int y = 0; y < image.height; ++y)
            for (int x = 0; x < image.width; ++x) {
                COLORREF p = image.pixel(x, y);
                matching += std::abs(GetRValue(p) - GetRValue(c.colour)) <= 16 &&
                            std::abs(GetGValue(p) - GetGValue(c.colour)) <= 16 &&
                            std::abs(GetBValue(p) - GetBValue(c.colour)) <= 16;
            }
        EXPECT_GT(matching, 5) << c.text << " is not on the screen";
    }
}

// After far more lines than the box shows, a message that wraps onto several displayed lines
// is shown to its last character, whether it came alone or in a burst with others.
TEST_F(LogBoxOnScreen, WrappedLastLineIsScrolledIntoView) {
    const std::string longMessage =
        std::string("很长的一行：") + std::string(60, 'x') + "，" + std::string(60, 'y') + "，结尾";
    for (bool burst : {false, true}) {
        for (int i = 0; i < 60; ++i) {
            log.appendLog("填充行 " + std::to_string(i), 1 + i % 4);
            if (!burst)
                pumpUntilIdle(box);
        }
        log.appendLog(longMessage, 3);
        pumpUntilIdle(box);

        const long lines = displayedLineCount(box);
        const long firstShown = firstShownLine(box);
        EXPECT_GT(firstShown, 0) << "the box never scrolled";
        // The last character of the long message (before its line break) is on the screen.
        GETTEXTLENGTHEX how{GTL_NUMCHARS, 1200};
        const long length = static_cast<long>(
            SendMessageW(box, EM_GETTEXTLENGTHEX, reinterpret_cast<WPARAM>(&how), 0));
        EXPECT_TRUE(isShown(box, length - 2)) << (burst ? "burst" : "one by one") << ", " << lines
                                              << " displayed lines, first shown " << firstShown;
        // The message did wrap: its first character sits on an earlier displayed line.
        const long start = length - 1 - static_cast<long>(widen(longMessage).size());
        EXPECT_LT(SendMessageW(box, EM_EXLINEFROMCHAR, 0, start),
                  SendMessageW(box, EM_EXLINEFROMCHAR, 0, length - 2));
        saveScreenshot(window.handle(),
                       burst ? L"log-box-wrapped-burst" : L"log-box-wrapped-single");
    }
}

} // namespace
} // namespace e2e
