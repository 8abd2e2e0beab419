// The main window's frame and its log box, as a user sees them after start-up.
#include <gtest/gtest.h>

#include <sstream>

#include "support/e2e.h"

namespace e2e {
namespace {

// The exe's own file version, "a.b.c.d", read from its version resource.
std::string fileVersionOf(const std::wstring& exe) {
    DWORD ignored = 0;
    DWORD size = GetFileVersionInfoSizeW(exe.c_str(), &ignored);
    std::vector<char> data(size);
    VS_FIXEDFILEINFO* info = nullptr;
    UINT infoSize = 0;
    if (size == 0 || !GetFileVersionInfoW(exe.c_str(), 0, size, data.data()) ||
        !VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&info), &infoSize))
        return {};
    std::ostringstream text;
    text << HIWORD(info->dwFileVersionMS) << '.' << LOWORD(info->dwFileVersionMS) << '.'
         << HIWORD(info->dwFileVersionLS) << '.' << LOWORD(info->dwFileVersionLS);
    return text.str();
}

// The log's lines, whatever line break the box reports.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' || text[i] == '\n') {
            lines.push_back(line);
            line.clear();
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else {
            line += text[i];
        }
    }
    if (!line.empty())
        lines.push_back(line);
    return lines;
}

// Waits until the log has stopped growing: start-up has written all it writes.
std::string settledLog(const Program& program) {
    std::string last = program.logText();
    waitUntil(
        [&] {
            std::string now = program.logText();
            bool same = now == last && !now.empty();
            last = now;
            return same;
        },
        5s, 400ms);
    return last;
}

int screenDpi() {
    HDC screen = GetDC(nullptr);
    int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    return dpi;
}

// How many pixels of a capture are within `tolerance` of a colour in each channel.
int pixelsNear(const Image& image, COLORREF colour, int tolerance = 12) {
    int count = 0;
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            COLORREF p = image.pixel(x, y);
            if (std::abs(GetRValue(p) - GetRValue(colour)) <= tolerance &&
                std::abs(GetGValue(p) - GetGValue(colour)) <= tolerance &&
                std::abs(GetBValue(p) - GetBValue(colour)) <= tolerance)
                ++count;
        }
    }
    return count;
}

constexpr COLORREF kLogBackground = RGB(43, 57, 79);

class MainWindowFrame : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(program.start());
        window = program.waitForMainWindow();
        ASSERT_NE(window, nullptr) << "no main window; exit code " << program.exitCode();
    }

    TempDir dir;
    Program program{dir};
    HWND window = nullptr;
};

// Window 390 x 512 and the log box at 16,112, 352 x 352 in client coordinates, at 96 DPI;
// everything 1.5 times as large at 144 DPI.
void expectFrameScaled(HWND window, HWND logBox, double scale) {
    auto px = [scale](int at96) { return static_cast<LONG>(at96 * scale + 0.5); };
    SIZE size = windowSize(window);
    EXPECT_EQ(size.cx, px(390));
    EXPECT_EQ(size.cy, px(512));

    RECT box = rectInParent(logBox);
    EXPECT_EQ(box.left, px(16));
    EXPECT_EQ(box.top, px(112));
    EXPECT_EQ(box.right - box.left, px(352));
    EXPECT_EQ(box.bottom - box.top, px(352));
}

TEST_F(MainWindowFrame, WindowAndLogBoxHaveTheirSizesAt96Dpi) {
    if (screenDpi() != 96)
        GTEST_SKIP() << "the prefix runs at " << screenDpi() << " DPI";
    expectFrameScaled(window, program.logBox(), 1.0);
    saveScreenshot(window, L"main-window-96dpi");
}

TEST_F(MainWindowFrame, WindowAndLogBoxScaleByOneAndAHalfAt144Dpi) {
    if (screenDpi() != 144)
        GTEST_SKIP() << "needs a 144 DPI prefix (TAR_DPI=144); this one runs at " << screenDpi();
    program.waitForLog("当前版本");
    expectFrameScaled(window, program.logBox(), 1.5);
    saveScreenshot(window, L"main-window-144dpi");
}

// The window at 50,50 on the screen and its six buttons where the design puts them, in client
// coordinates at 96 DPI; everything 1.5 times as large (and as far) at 144 DPI.
void expectPlacesScaled(HWND window, double scale) {
    auto px = [scale](int at96) { return static_cast<LONG>(at96 * scale + 0.5); };
    RECT frame{};
    ASSERT_TRUE(GetWindowRect(window, &frame));
    EXPECT_EQ(frame.left, px(50));
    EXPECT_EQ(frame.top, px(50));

    struct Design {
        int id;
        const char* name;
        int left, top, width, height;
    };
    const Design buttons[] = {
        {1001, "启动", 16, 16, 72, 32},         {1002, "停止", 104, 16, 72, 32},
        {1003, "云管理", 192, 16, 88, 32},      {1004, "设置", 296, 16, 72, 32},
        {1005, "Tessel 后台", 16, 64, 160, 32}, {1006, "AI 后台", 192, 64, 176, 32},
    };
    for (const auto& design : buttons) {
        HWND button = GetDlgItem(window, design.id);
        ASSERT_NE(button, nullptr) << design.name;
        const RECT rect = rectInParent(button);
        EXPECT_EQ(rect.left, px(design.left)) << design.name;
        EXPECT_EQ(rect.top, px(design.top)) << design.name;
        EXPECT_EQ(rect.right - rect.left, px(design.width)) << design.name;
        EXPECT_EQ(rect.bottom - rect.top, px(design.height)) << design.name;
    }
}

TEST_F(MainWindowFrame, WindowPlaceAndButtonRectanglesAt96Dpi) {
    if (screenDpi() != 96)
        GTEST_SKIP() << "the prefix runs at " << screenDpi() << " DPI";
    expectPlacesScaled(window, 1.0);
}

TEST_F(MainWindowFrame, WindowPlaceAndButtonRectanglesScaleByOneAndAHalfAt144Dpi) {
    if (screenDpi() != 144)
        GTEST_SKIP() << "needs a 144 DPI prefix (TAR_DPI=144); this one runs at " << screenDpi();
    expectPlacesScaled(window, 1.5);
}

// No border, no client edge and no scroll bar: the box's client area is the whole box, and the
// box's edges show its own background rather than a frame or a scroll bar.
TEST_F(MainWindowFrame, LogBoxHasNoBorderAndNoScrollBar) {
    HWND box = program.logBox();
    EXPECT_FALSE(GetWindowLongPtrW(box, GWL_STYLE) & WS_BORDER);
    EXPECT_FALSE(GetWindowLongPtrW(box, GWL_EXSTYLE) & WS_EX_CLIENTEDGE);

    RECT outer{}, client{};
    GetWindowRect(box, &outer);
    GetClientRect(box, &client);
    EXPECT_EQ(client.right, outer.right - outer.left);
    EXPECT_EQ(client.bottom, outer.bottom - outer.top);

    settledLog(program);
    Image image = captureWindow(box);
    ASSERT_GT(image.width, 2);
    int x[] = {0, image.width - 1}; // left edge; right edge, where a scroll bar would be
    for (int column : x) {
        for (int y : {1, image.height / 2, image.height - 2})
            EXPECT_EQ(image.pixel(column, y), kLogBackground)
                << "pixel " << column << "," << y << " is 0x" << std::hex << image.pixel(column, y);
    }
}

TEST_F(MainWindowFrame, BannerComesFirstWithTheExeFileVersionInItsColours) {
    std::string version = fileVersionOf(program.exePath());
    ASSERT_FALSE(version.empty()) << "the exe has no version resource";
    ASSERT_TRUE(program.waitForLog("当前版本")) << program.logText();
    auto lines = linesOf(settledLog(program));
    ASSERT_GE(lines.size(), 5u) << program.logText();
    EXPECT_EQ(lines[0], "～★　欢迎使用 Tessel AI 后台管理　★～");
    EXPECT_EQ(lines[1], "　　当前版本：" + version);
    EXPECT_FALSE(lines[2].empty());
    EXPECT_FALSE(lines[3].empty());
    EXPECT_EQ(lines[4], "～★～～～～～～～～～～～～～～～～～～★～");
    // Nothing else is in front of the banner: any later line is a levelled log line.
    for (size_t i = 5; i < lines.size(); ++i)
        EXPECT_EQ(lines[i].rfind("[", 0), 0u) << lines[i];

    // The banner's colours are on the screen (anti-aliased text still has pixels of its colour).
    Image image = captureWindow(program.logBox());
    saveScreenshot(window, L"main-window-banner");
    EXPECT_GT(pixelsNear(image, kLogBackground, 0), image.width * image.height / 2);
    for (COLORREF colour :
         {RGB(100, 255, 255), RGB(120, 255, 50), RGB(255, 255, 100), RGB(255, 150, 180)})
        EXPECT_GT(pixelsNear(image, colour), 5) << "colour 0x" << std::hex << colour;
}

// Started from folders whose names trip up path handling, the program comes up, writes its
// banner and, having no settings file, writes no file but its day's log file in `logs`, not
// even when it is ended.
class ProgramFolder : public ::testing::TestWithParam<const wchar_t*> {};

TEST_P(ProgramFolder, WithoutASettingsFileNoFileIsCreated) {
    TempDir dir(GetParam());
    Program program(dir);
    ASSERT_TRUE(program.start());
    ASSERT_NE(program.waitForMainWindow(), nullptr) << "exit code " << program.exitCode();
    ASSERT_TRUE(program.waitForLog("当前版本")) << program.logText();
    settledLog(program);
    const auto onlyTheLog = [&] {
        const auto logs = listDir(dir.file(L"logs"));
        return listDir(dir.path()) == std::vector<std::wstring>{L"TesselAIRun.exe", L"logs"} &&
               logs.size() == 1 && logs[0].rfind(L"TesselAIRun-", 0) == 0;
    };
    EXPECT_TRUE(waitUntil(onlyTheLog, 5s)) << listDir(dir.path()).size();
    // Ending the program through its menu writes nothing else either.
    EXPECT_TRUE(program.requestExit());
    EXPECT_TRUE(onlyTheLog());
}

std::string folderCaseName(const ::testing::TestParamInfo<const wchar_t*>& param) {
    static const char* const names[] = {"Plain", "AmpersandAndBrackets", "ChineseAndSpace",
                                        "ListSeparators"};
    return names[param.index];
}

INSTANTIATE_TEST_SUITE_P(Names, ProgramFolder,
                         ::testing::Values(L"", L"R&D tools (x86)", L"后台 管理", L"a;b,c=d"),
                         folderCaseName);

} // namespace
} // namespace e2e
