// The log box keeps its last lines up to the cap on a real rich edit under Wine: past the cap
// the oldest lines go in one block (the banner with them), a box with the newest lines takes
// the old one's place, and the newest line shows.
#include <gtest/gtest.h>

#include <richedit.h>

#include "log/activity_log.h"
#include "log/log_box_lines.h"
#include "platform/win32/win32_clock.h"
#include "platform/win32/win32_main_window.h"
#include "support/e2e.h"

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

class LogBoxCap : public ::testing::Test {
  protected:
    void SetUp() override {
        log.setView(&window);
        ASSERT_TRUE(window.create(SW_SHOWNORMAL));
        box = FindWindowExW(window.handle(), nullptr, L"RICHEDIT50W", nullptr);
        ASSERT_NE(box, nullptr);
        pumpUntilIdle();
    }
    // The log box now (a new one after a block has left).
    void findBox() {
        box = FindWindowExW(window.handle(), nullptr, L"RICHEDIT50W", nullptr);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(FindWindowExW(window.handle(), box, L"RICHEDIT50W", nullptr), nullptr)
            << "the old box is still there";
    }
    void TearDown() override {
        const std::wstring windowClassName =
            window.handle() != nullptr ? windowClass(window.handle()) : L"";
        if (window.handle() != nullptr)
            DestroyWindow(window.handle());
        pumpUntilIdle();
        if (!windowClassName.empty())
            UnregisterClassW(windowClassName.c_str(), GetModuleHandleW(nullptr));
    }

    void pumpUntilIdle() {
        MSG message{};
        for (int idle = 0; idle < 3;) {
            if (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
                TranslateMessage(&message);
                DispatchMessageW(&message);
                idle = 0;
            } else {
                ++idle;
                Sleep(20);
            }
        }
        if (box != nullptr)
            UpdateWindow(box);
    }

    // Lines [first, last] in batches of 1,000, as bursts of logging deliver them.
    void appendLines(int first, int last) {
        for (int n = first; n <= last; ++n) {
            log.appendColouredLine(numbered(n), tar::kInfoColour);
            if ((n - first) % 1000 == 999)
                pumpUntilIdle();
        }
        pumpUntilIdle();
    }

    // The text of a displayed line.
    std::wstring displayedLine(long line) const {
        wchar_t text[128]{};
        text[0] = static_cast<wchar_t>(std::size(text) - 1);
        const auto length = SendMessageW(box, EM_GETLINE, static_cast<WPARAM>(line),
                                         reinterpret_cast<LPARAM>(text));
        std::wstring result(text, static_cast<std::size_t>(length));
        while (!result.empty() && (result.back() == L'\r' || result.back() == L'\n'))
            result.pop_back();
        return result;
    }
    long lineCount() const { return static_cast<long>(SendMessageW(box, EM_GETLINECOUNT, 0, 0)); }
    long firstShown() const {
        return static_cast<long>(SendMessageW(box, EM_GETFIRSTVISIBLELINE, 0, 0));
    }

    tar::Win32Clock clock;
    tar::ActivityLog log{clock};
    tar::Win32MainWindow window{GetModuleHandleW(nullptr), log};
    HWND box = nullptr;
};

TEST_F(LogBoxCap, PastTheCapTheOldestBlockLeavesTheBannerFirst) {
    log.writeWelcomeBanner("Tessel AI 后台管理", "1.0.0.1");
    appendLines(1, kCap - 5);
    // Exactly at the cap: everything is still there, the banner first.
    ASSERT_EQ(lineCount(), kCap + 1) << "a last, empty displayed line follows the last break";
    EXPECT_EQ(displayedLine(0), L"～★　欢迎使用 Tessel AI 后台管理　★～");
    const RECT before = rectInParent(box);
    const int id = GetDlgCtrlID(box);

    // One more line: only the newest kept lines stay, in a box at the same place.
    appendLines(kCap - 4, kCap - 4);
    findBox();
    EXPECT_EQ(lineCount(), kKept + 1);
    EXPECT_EQ(displayedLine(0), widen(numbered(kCap - 4 - kKept + 1)));
    EXPECT_EQ(displayedLine(lineCount() - 2), widen(numbered(kCap - 4)));
    EXPECT_EQ(windowText(box).find(L"欢迎使用"), std::wstring::npos);
    EXPECT_TRUE(IsWindowVisible(box));
    EXPECT_EQ(GetDlgCtrlID(box), id);
    const RECT after = rectInParent(box);
    EXPECT_TRUE(EqualRect(&before, &after));

    // The newest line is on the screen, in its colour.
    const long lastLineStart =
        static_cast<long>(SendMessageW(box, EM_LINEINDEX, static_cast<WPARAM>(lineCount() - 2), 0));
    const LRESULT point = SendMessageW(box, EM_POSFROMCHAR, static_cast<WPARAM>(lastLineStart), 0);
    const RECT client = clientRect(box);
    EXPECT_LT(static_cast<short>(HIWORD(point)), client.bottom);
    EXPECT_GE(static_cast<short>(HIWORD(point)), client.top);
    CHARRANGE range{lastLineStart, lastLineStart + 1};
    SendMessageW(box, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&range));
    CHARFORMAT2W format{};
    format.cbSize = sizeof format;
    SendMessageW(box, EM_GETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
    EXPECT_EQ(format.crTextColor, tar::kInfoColour);
    saveScreenshot(window.handle(), L"log-box-after-block-left");
}

TEST_F(LogBoxCap, ManyTimesTheCapNeverHoldsMoreThanTheCap) {
    for (int first = 1; first <= 3 * kCap; first += 1000) {
        appendLines(first, first + 999);
        findBox();
        ASSERT_LE(lineCount(), kCap + 1) << "after line " << first + 999;
        ASSERT_EQ(displayedLine(lineCount() - 2), widen(numbered(first + 999)));
    }
}

} // namespace
} // namespace e2e
