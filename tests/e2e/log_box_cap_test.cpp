// The log box keeps its last lines up to the cap on a real rich edit under Wine: past the cap
// the oldest lines go in one block (the banner with them), a box with the newest lines takes
// the old one's place, and the newest line shows.
#include <gtest/gtest.h>

#include <cstdio>

#include "log/log_box_lines.h"
#include "log_box_e2e_support.h"

namespace e2e {
namespace {

constexpr int kCap = static_cast<int>(tar::kLogBoxLineCap);
constexpr int kKept = static_cast<int>(tar::kLogBoxLinesKept);

// Short lines (no wrapping): one displayed line each.
std::string numbered(int n) {
    char text[32];
    std::snprintf(text, sizeof text, "行 %06d", n);
    return text;
}

class LogBoxCap : public LogBoxFixture {
  protected:
    // The log box now (a new one after a block has left).
    void findBox() {
        box = findLogBox(window.handle());
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(FindWindowExW(window.handle(), box, L"RICHEDIT50W", nullptr), nullptr)
            << "the old box is still there";
    }

    // Lines [first, last] in batches of 1,000, as bursts of logging deliver them.
    void appendLines(int first, int last) {
        for (int n = first; n <= last; ++n) {
            log.appendColouredLine(numbered(n), tar::kInfoColour);
            if ((n - first) % 1000 == 999)
                pumpUntilIdle(box);
        }
        pumpUntilIdle(box);
    }
};

TEST_F(LogBoxCap, PastTheCapTheOldestBlockLeavesTheBannerFirst) {
    log.writeWelcomeBanner("Tessel AI 后台管理", "1.0.0.1");
    appendLines(1, kCap - 5);
    // Exactly at the cap: everything is still there, the banner first.
    ASSERT_EQ(displayedLineCount(box), kCap + 1)
        << "a last, empty displayed line follows the last break";
    EXPECT_EQ(displayedLine(box, 0), L"～★　欢迎使用 Tessel AI 后台管理　★～");
    const RECT before = rectInParent(box);
    const int id = GetDlgCtrlID(box);

    // One more line: only the newest kept lines stay, in a box at the same place.
    appendLines(kCap - 4, kCap - 4);
    findBox();
    EXPECT_EQ(displayedLineCount(box), kKept + 1);
    EXPECT_EQ(displayedLine(box, 0), widen(numbered(kCap - 4 - kKept + 1)));
    EXPECT_EQ(displayedLine(box, displayedLineCount(box) - 2), widen(numbered(kCap - 4)));
    EXPECT_EQ(windowText(box).find(L"欢迎使用"), std::wstring::npos);
    EXPECT_TRUE(IsWindowVisible(box));
    EXPECT_EQ(GetDlgCtrlID(box), id);
    const RECT after = rectInParent(box);
    EXPECT_TRUE(EqualRect(&before, &after));

    // The newest line is on the screen, in its colour.
    const long lastLineStart = static_cast<long>(
        SendMessageW(box, EM_LINEINDEX, static_cast<WPARAM>(displayedLineCount(box) - 2), 0));
    const LRESULT point = SendMessageW(box, EM_POSFROMCHAR, static_cast<WPARAM>(lastLineStart), 0);
    const RECT client = clientRect(box);
    EXPECT_LT(static_cast<short>(HIWORD(point)), client.bottom);
    EXPECT_GE(static_cast<short>(HIWORD(point)), client.top);
    EXPECT_EQ(formatAt(box, lastLineStart).crTextColor, tar::kInfoColour);
    saveScreenshot(window.handle(), L"log-box-after-block-left");
}

TEST_F(LogBoxCap, ManyTimesTheCapNeverHoldsMoreThanTheCap) {
    for (int first = 1; first <= 3 * kCap; first += 1000) {
        appendLines(first, first + 999);
        findBox();
        ASSERT_LE(displayedLineCount(box), kCap + 1) << "after line " << first + 999;
        ASSERT_EQ(displayedLine(box, displayedLineCount(box) - 2), widen(numbered(first + 999)));
    }
}

} // namespace
} // namespace e2e
