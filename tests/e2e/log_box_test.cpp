// The program's own main window and log on a real rich edit under Wine: lines that arrive in a
// burst are drained together, yet each keeps its own style, and the box scrolls so the newest
// line shows, a wrapped one included.
#include <gtest/gtest.h>

#include <richedit.h>

#include <algorithm>
#include <cstdlib>

#include "log/activity_log.h"
#include "platform/win32/win32_clock.h"
#include "platform/win32/win32_main_window.h"
#include "support/e2e.h"

namespace e2e {
namespace {

class LogBoxOnScreen : public ::testing::Test {
  protected:
    void SetUp() override {
        log.setView(&window);
        ASSERT_TRUE(window.create(SW_SHOWNORMAL));
        box = FindWindowExW(window.handle(), nullptr, L"RICHEDIT50W", nullptr);
        ASSERT_NE(box, nullptr);
        SetForegroundWindow(window.handle());
        pumpUntilIdle();
    }
    void TearDown() override {
        const std::wstring windowClassName =
            window.handle() != nullptr ? windowClass(window.handle()) : L"";
        if (window.handle() != nullptr)
            DestroyWindow(window.handle());
        pumpUntilIdle();
        // The main window registers its class once per process; the next test makes another.
        if (!windowClassName.empty())
            UnregisterClassW(windowClassName.c_str(), GetModuleHandleW(nullptr));
    }

    // Runs the interface thread's queue dry: the drain and then the paint.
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

    std::wstring boxText() const { return windowText(box); }

    // The style of the character at `position` in the box.
    CHARFORMAT2W formatAt(long position) const {
        CHARRANGE range{position, position + 1};
        SendMessageW(box, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&range));
        CHARFORMAT2W format{};
        format.cbSize = sizeof format;
        SendMessageW(box, EM_GETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
        return format;
    }

    // True when the character at `position` is drawn inside the box's client area.
    bool isShown(long position) const {
        const LRESULT point = SendMessageW(box, EM_POSFROMCHAR, static_cast<WPARAM>(position), 0);
        const int x = static_cast<short>(LOWORD(point));
        const int y = static_cast<short>(HIWORD(point));
        RECT client = clientRect(box);
        return x >= client.left && x < client.right && y >= client.top && y < client.bottom;
    }

    tar::Win32Clock clock;
    tar::ActivityLog log{clock};
    tar::Win32MainWindow window{GetModuleHandleW(nullptr), log};
    HWND box = nullptr;
};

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
    pumpUntilIdle();

    const std::wstring text = boxText();
    saveScreenshot(window.handle(), L"log-box-styles-one-drain");
    Image image = captureWindow(box);
    for (const auto& c : cases) {
        const std::wstring wide = widen(c.text);
        const auto at = text.find(wide);
        ASSERT_NE(at, std::wstring::npos) << c.text;
        // The box counts a line break as one character where WM_GETTEXT gives two.
        const long line = static_cast<long>(std::count(text.begin(), text.begin() + at, L'\n'));
        const CHARFORMAT2W format = formatAt(static_cast<long>(at) - line + 1);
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
                pumpUntilIdle();
        }
        log.appendLog(longMessage, 3);
        pumpUntilIdle();

        const long lines = static_cast<long>(SendMessageW(box, EM_GETLINECOUNT, 0, 0));
        const long firstShown = static_cast<long>(SendMessageW(box, EM_GETFIRSTVISIBLELINE, 0, 0));
        EXPECT_GT(firstShown, 0) << "the box never scrolled";
        // The last character of the long message (before its line break) is on the screen.
        GETTEXTLENGTHEX how{GTL_NUMCHARS, 1200};
        const long length = static_cast<long>(
            SendMessageW(box, EM_GETTEXTLENGTHEX, reinterpret_cast<WPARAM>(&how), 0));
        EXPECT_TRUE(isShown(length - 2)) << (burst ? "burst" : "one by one") << ", " << lines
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
