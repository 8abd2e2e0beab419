// The main window's close box, tray icon and popup menus, driven as a user drives them.
#include <gtest/gtest.h>

#include <richedit.h>
#include <shellapi.h>

#include "support/e2e.h"

namespace e2e {
namespace {

constexpr UINT kTrayIconId = 1;

// The clipboard's text, or nullopt when it holds none.
std::optional<std::wstring> clipboardText() {
    std::optional<std::wstring> text;
    if (!waitUntil([] { return OpenClipboard(nullptr) != FALSE; }, 2s))
        return text;
    if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
        if (auto* chars = static_cast<const wchar_t*>(GlobalLock(data))) {
            text = chars;
            GlobalUnlock(data);
        }
    }
    CloseClipboard();
    return text;
}

void setClipboardText(const std::wstring& text) {
    ASSERT_TRUE(waitUntil([] { return OpenClipboard(nullptr) != FALSE; }, 2s));
    EmptyClipboard();
    const size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes);
    memcpy(GlobalLock(memory), text.c_str(), bytes);
    GlobalUnlock(memory);
    SetClipboardData(CF_UNICODETEXT, memory);
    CloseClipboard();
}

// Chooses the n-th selectable item of an open menu with the keyboard, from the top or (with
// `fromBottom`) from the bottom: with nothing selected, Down selects the first item, Up the last.
void pressMenuItem(HWND menu, int position, bool fromBottom = false) {
    for (int i = 0; i < position; ++i)
        PostMessageW(menu, WM_KEYDOWN, fromBottom ? VK_UP : VK_DOWN, 0);
    PostMessageW(menu, WM_KEYDOWN, VK_RETURN, 0);
}

// Waits until an open menu shows on the screen with its items drawn (a menu window appears
// before it is painted), so a screenshot shows what the user sees.
bool waitForPaintedMenu(HWND menu) {
    return waitUntil(
        [menu] {
            RECT rect{};
            GetWindowRect(menu, &rect);
            const Image image = captureScreen(rect);
            // Painted text leaves at least a handful of pixels unlike the menu's background.
            int differing = 0;
            for (int y = 0; y < image.height; ++y)
                for (int x = 0; x < image.width; ++x)
                    differing += image.pixel(x, y) != image.pixel(image.width / 2, 1) ? 1 : 0;
            return differing > image.width;
        },
        3s, 100ms);
}

int heightOf(HWND window) {
    RECT rect{};
    GetWindowRect(window, &rect);
    return rect.bottom - rect.top;
}

class MainWindowTray : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(program.start());
        window = program.waitForMainWindow();
        ASSERT_NE(window, nullptr) << "no main window; exit code " << program.exitCode();
        ASSERT_TRUE(program.waitForLog("当前版本")) << program.logText();
        ASSERT_TRUE(waitUntil([] { return !trayIcons().empty(); }, 5s)) << "no tray icon";
    }

    TempDir dir;
    Program program{dir};
    HWND window = nullptr;
};

TEST_F(MainWindowTray, CloseBoxHidesToTheTrayWithABalloonAndADoubleClickBringsItBack) {
    const size_t iconsBefore = trayIcons().size();
    PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0);

    ASSERT_TRUE(waitUntil([&] { return !IsWindowVisible(window); }, 5s));
    // The balloon "如果要退出请右击托盘图标～" shows from the tray icon.
    EXPECT_TRUE(waitUntil([] { return !visibleTooltips().empty(); }, 5s)) << "no balloon";
    saveScreen(L"tray-close-balloon");
    // Still running, still in the tray, the window still there.
    EXPECT_TRUE(program.isRunning());
    EXPECT_TRUE(IsWindow(window));
    EXPECT_EQ(trayIcons().size(), iconsBefore);

    postTrayMouse(trayIcons().back(), WM_LBUTTONDBLCLK);
    ASSERT_TRUE(waitUntil([&] { return IsWindowVisible(window) != FALSE; }, 5s));
    EXPECT_TRUE(waitUntil([&] { return GetForegroundWindow() == window; }, 3s))
        << "restored but not brought to the front";
    saveScreenshot(window, L"tray-restored");
}

TEST_F(MainWindowTray, LogMenuCopiesTheSelectionAndCannotCopyWithoutOne) {
    HWND box = program.logBox();
    const std::wstring sentinel = L"clipboard before the test";

    // Nothing selected: "复制" is greyed and choosing it copies nothing.
    setClipboardText(sentinel);
    SendMessageW(box, EM_SETSEL, 0, 0);
    HWND menu = program.openLogMenu();
    ASSERT_NE(menu, nullptr);
    pressMenuItem(menu, 1);
    closeMenu(menu);
    ASSERT_TRUE(waitUntil([&] { return findOpenMenu(program.pid()) == nullptr; }, 3s));
    EXPECT_EQ(clipboardText(), sentinel);

    // The first ten characters of the banner selected: "复制" puts exactly them on the clipboard.
    SendMessageW(box, EM_SETSEL, 0, 10);
    menu = program.openLogMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(waitForPaintedMenu(menu));
    saveScreen(L"log-context-menu");
    pressMenuItem(menu, 1);
    EXPECT_TRUE(waitUntil([&] { return clipboardText() != sentinel; }, 3s));
    EXPECT_EQ(clipboardText(), std::wstring(L"～★　欢迎使用 Te"));
}

TEST_F(MainWindowTray, TrayMenuIsTheLogMenuWithoutCopy) {
    // Under Wine another process cannot read a menu's items, so the two menus are compared by
    // height: the log's has one item and one separator more.
    HWND logMenu = program.openLogMenu();
    ASSERT_NE(logMenu, nullptr);
    const int logMenuHeight = heightOf(logMenu);
    closeMenu(logMenu);
    ASSERT_TRUE(waitUntil([&] { return findOpenMenu(program.pid()) == nullptr; }, 3s));

    HWND trayMenu = program.openTrayMenu();
    ASSERT_NE(trayMenu, nullptr);
    EXPECT_TRUE(waitForPaintedMenu(trayMenu));
    saveScreen(L"tray-menu");
    const int trayMenuHeight = heightOf(trayMenu);
    closeMenu(trayMenu);

    EXPECT_GT(logMenuHeight, trayMenuHeight);
    // One item and one separator: more than one separator's height, less than three items.
    EXPECT_LT(logMenuHeight - trayMenuHeight, trayMenuHeight / 2);
}

TEST_F(MainWindowTray, ExitFromTheTrayMenuRemovesTheIconAndEndsTheProgram) {
    const size_t iconsBefore = trayIcons().size();
    HWND menu = program.openTrayMenu();
    ASSERT_NE(menu, nullptr);
    pressMenuItem(menu, 1, true); // "退出后台管理", the last item
    ASSERT_EQ(WaitForSingleObject(program.process(), 20000), WAIT_OBJECT_0);
    EXPECT_EQ(program.exitCode(), 0u);
    EXPECT_TRUE(waitUntil([&] { return trayIcons().size() == iconsBefore - 1; }, 5s));
}

TEST_F(MainWindowTray, IconComesBackWhenTheTaskbarIsCreatedAgain) {
    const size_t iconsBefore = trayIcons().size();
    // What an Explorer restart does to the icon: it is gone ...
    NOTIFYICONDATAW icon{};
    icon.cbSize = sizeof(icon);
    icon.hWnd = window;
    icon.uID = kTrayIconId;
    ASSERT_TRUE(Shell_NotifyIconW(NIM_DELETE, &icon));
    ASSERT_TRUE(waitUntil([&] { return trayIcons().size() == iconsBefore - 1; }, 5s));

    // ... and the new taskbar announces itself to every top-level window.
    const UINT taskbarCreated = RegisterWindowMessageW(L"TaskbarCreated");
    PostMessageW(window, taskbarCreated, 0, 0);
    EXPECT_TRUE(waitUntil([&] { return trayIcons().size() == iconsBefore; }, 5s));

    // A repeated announcement does not add a second icon.
    PostMessageW(window, taskbarCreated, 0, 0);
    EXPECT_FALSE(waitUntil([&] { return trayIcons().size() > iconsBefore; }, 1s));

    // The icon that came back works: its menu opens.
    HWND menu = program.openTrayMenu();
    ASSERT_NE(menu, nullptr);
    closeMenu(menu);
}

} // namespace
} // namespace e2e
