// The support code every end-to-end test relies on: if these fail, other failures mean little.
#include <gtest/gtest.h>

#include "support/e2e.h"

namespace e2e {
namespace {

TEST(Harness, TempDirWithAwkwardNameIsMadeAndRemovedWithItsContent) {
    std::wstring path;
    {
        TempDir dir(L"R&D 测试 (x86)");
        path = dir.path();
        ASSERT_TRUE(fileExists(path));
        ASSERT_TRUE(writeBytes(dir.file(L"a b.txt"), "x"));
        CreateDirectoryW(dir.file(L"sub").c_str(), nullptr);
        ASSERT_TRUE(writeBytes(dir.file(L"sub\\c.txt"), "y"));
        EXPECT_EQ(listDir(path), (std::vector<std::wstring>{L"a b.txt", L"sub"}));
    }
    EXPECT_FALSE(fileExists(path));
}

TEST(Harness, SettingsTextRoundTripsThroughCodePage936) {
    std::string text = "[TesselAIRun]\r\nTesselPath=C:\\R&D 服务\\启动.bat\r\n";
    std::string bytes = toCodePage936(text);
    EXPECT_NE(bytes, text); // really re-encoded: the Chinese takes two bytes a character
    EXPECT_EQ(fromCodePage936(bytes), text);
}

// A window of a known colour, captured from the screen, shows that colour at the right place:
// catches swapped colour channels and upside-down rows in screenshots.
TEST(Harness, ScreenCaptureSeesWhatIsOnTheScreen) {
    constexpr COLORREF kTop = RGB(43, 57, 79), kBottom = RGB(255, 150, 180);
    WNDCLASSW windowClassInfo{};
    windowClassInfo.lpfnWndProc = [](HWND window, UINT message, WPARAM w, LPARAM l) -> LRESULT {
        if (message == WM_PAINT) {
            PAINTSTRUCT paint;
            HDC dc = BeginPaint(window, &paint);
            RECT rect;
            GetClientRect(window, &rect);
            RECT top = rect, bottom = rect;
            top.bottom = bottom.top = rect.bottom / 2;
            HBRUSH topBrush = CreateSolidBrush(kTop), bottomBrush = CreateSolidBrush(kBottom);
            FillRect(dc, &top, topBrush);
            FillRect(dc, &bottom, bottomBrush);
            DeleteObject(topBrush);
            DeleteObject(bottomBrush);
            EndPaint(window, &paint);
            return 0;
        }
        return DefWindowProcW(window, message, w, l);
    };
    windowClassInfo.hInstance = GetModuleHandleW(nullptr);
    windowClassInfo.lpszClassName = L"TarHarnessColours";
    RegisterClassW(&windowClassInfo);
    HWND window =
        CreateWindowExW(WS_EX_TOPMOST, L"TarHarnessColours", L"colours", WS_POPUP, 100, 100, 120,
                        80, nullptr, nullptr, windowClassInfo.hInstance, nullptr);
    ASSERT_NE(window, nullptr);
    ShowWindow(window, SW_SHOW);
    UpdateWindow(window);

    Image image;
    bool painted = waitUntil([&] {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&message);
        image = captureWindow(window);
        return image.width == 120 && image.pixel(60, 10) == kTop && image.pixel(60, 70) == kBottom;
    });
    saveScreenshot(window, L"harness-colours");
    DestroyWindow(window);
    ASSERT_TRUE(painted) << "captured " << image.width << "x" << image.height << " top 0x"
                         << std::hex << (image.width ? image.pixel(60, 10) : 0);

    std::string png = encodePng(image);
    ASSERT_GT(png.size(), 33u);
    EXPECT_EQ(png.substr(1, 3), "PNG");
    EXPECT_EQ(static_cast<unsigned char>(png[19]), 120); // IHDR width, low byte
    EXPECT_EQ(static_cast<unsigned char>(png[23]), 80);  // IHDR height, low byte
}

// A test's clean-up must end whatever still runs from its folder, or later tests see strangers.
TEST(Harness, KillEndsEveryProcessRunningFromTheFolder) {
    TempDir dir(L"svc & co");
    // The test service runs until it is stopped; a command interpreter waiting in "pause" on a
    // console of its own could hang under Wine.
    std::wstring copy = dir.file(L"idle service.exe");
    ASSERT_TRUE(copyFile(buildPath(L"tests/e2e/service/test_service.exe"), copy));

    std::vector<PROCESS_INFORMATION> started;
    for (int i = 0; i < 2; ++i) {
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESHOWWINDOW;
        startup.wShowWindow = SW_HIDE;
        PROCESS_INFORMATION info{};
        std::wstring commandLine = L"\"" + copy + L"\"";
        ASSERT_TRUE(CreateProcessW(copy.c_str(), commandLine.data(), nullptr, nullptr, FALSE,
                                   CREATE_NEW_CONSOLE, nullptr, dir.path().c_str(), &startup,
                                   &info));
        started.push_back(info);
    }
    ASSERT_TRUE(waitUntil([&] { return processesRunningFrom(dir.path()).size() == 2; }));

    EXPECT_TRUE(killProcessesRunningFrom(dir.path()));
    for (auto& info : started) {
        EXPECT_EQ(WaitForSingleObject(info.hProcess, 0), WAIT_OBJECT_0);
        CloseHandle(info.hProcess);
        CloseHandle(info.hThread);
    }
}

} // namespace
} // namespace e2e
