// Starting, watching, showing, hiding and stopping both services from the real main window,
// with copies of the test service as the Tessel launcher and the AI service.
#include <gtest/gtest.h>

#include <thread>

#include "support/e2e.h"

namespace e2e {
namespace {

// Control identifiers of the main window's buttons.
constexpr int kStart = 1001, kStop = 1002, kCloud = 1003, kSettings = 1004, kTessel = 1005,
              kAi = 1006;

std::vector<std::string> logLinesOf(const std::string& text) {
    std::vector<std::string> lines;
    size_t begin = 0;
    for (size_t end; (end = text.find('\n', begin)) != std::string::npos; begin = end + 1) {
        std::string line = text.substr(begin, end - begin);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    if (begin < text.size())
        lines.push_back(text.substr(begin));
    return lines;
}

// The messages of the levelled lines, "[tag] hh:mm:ss  " cut off, from the first line holding
// `from` on.
std::vector<std::string> messagesFrom(const std::string& log, const std::string& from) {
    std::vector<std::string> messages;
    for (const auto& line : logLinesOf(log)) {
        const size_t cut = line.find("  ");
        if (line.rfind("[", 0) != 0 || cut == std::string::npos)
            continue;
        std::string message = line.substr(cut + 2);
        if (messages.empty() && message.find(from) == std::string::npos)
            continue;
        messages.push_back(message);
    }
    return messages;
}

// Seconds since midnight of a levelled line's time stamp.
int secondsOf(const std::string& log, const std::string& message) {
    for (const auto& line : logLinesOf(log)) {
        if (line.find(message) != std::string::npos && line.rfind("[", 0) == 0) {
            const size_t at = line.find("] ") + 2;
            return std::stoi(line.substr(at, 2)) * 3600 + std::stoi(line.substr(at + 3, 2)) * 60 +
                   std::stoi(line.substr(at + 6, 2));
        }
    }
    return -1;
}

std::vector<DWORD> servicesRunningFrom(const std::wstring& folder) {
    std::vector<DWORD> services;
    for (const auto& process : listProcesses()) {
        if ((process.exeName == L"tessel_launcher.exe" || process.exeName == L"ai_service.exe") &&
            process.imagePath.rfind(folder, 0) == 0)
            services.push_back(process.pid);
    }
    return services;
}

// Visible console windows whose title names `exeName`.
int visibleConsolesOf(const std::wstring& exeName) {
    int count = 0;
    for (HWND window : topWindowsOf(0)) {
        if (IsWindowVisible(window) && windowClass(window) == L"WineConsoleClass" &&
            windowText(window).find(exeName) != std::wstring::npos)
            ++count;
    }
    return count;
}

// The visible top-level windows, for a failure message.
std::string visibleWindows() {
    std::string list;
    for (HWND window : topWindowsOf(0)) {
        if (IsWindowVisible(window))
            list += narrow(windowClass(window)) + " \"" + narrow(windowText(window)) + "\"\n";
    }
    return list;
}

class MainWindowServices : public ::testing::Test {
  protected:
    // Two copies of the test service in folders with a space and Chinese in their names.
    std::string settingsText(bool withTessel, const std::string& cloudUrl = "") {
        const std::wstring service = buildPath(L"tests/e2e/service/test_service.exe");
        CreateDirectoryW(dir.file(L"Tessel DRX").c_str(), nullptr);
        CreateDirectoryW(dir.file(L"AI 服务").c_str(), nullptr);
        const std::wstring tessel = dir.file(L"Tessel DRX\\tessel_launcher.exe");
        const std::wstring ai = dir.file(L"AI 服务\\ai_service.exe");
        EXPECT_TRUE(copyFile(service, ai)) << "no test service at " << narrow(service);
        if (withTessel) {
            EXPECT_TRUE(copyFile(service, tessel));
        }
        return "[TesselAIRun]\r\nTesselPath=" + narrow(tessel) + "\r\nAIPath=" + narrow(ai) +
               "\r\nCloudUrl=" + cloudUrl + "\r\nAutoRunAI=0\r\nGuard=0\r\n";
    }

    // Starts the program and waits until the settings have been applied to its controls: with
    // nothing running, stop is off and start is on. Called through ASSERT_NO_FATAL_FAILURE.
    void startProgram(const std::string& settings) {
        program = std::make_unique<Program>(dir, settings);
        ASSERT_TRUE(program->start());
        window = program->waitForMainWindow();
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(waitUntil([&] { return !IsWindowEnabled(button(kStop)); }, 5s))
            << "the stop button is still enabled with nothing running";
        ASSERT_TRUE(waitUntil([&] { return IsWindowEnabled(button(kStart)) != FALSE; }, 5s));
    }

    HWND button(int id) const { return GetDlgItem(window, id); }
    bool enabled(int id) const { return IsWindowEnabled(button(id)) != FALSE; }
    bool shown(int id) const { return IsWindowVisible(button(id)) != FALSE; }
    std::string caption(int id) const { return narrow(windowText(button(id))); }

    void startServices() {
        click(button(kStart));
        ASSERT_TRUE(program->waitForLog("后台服务启动完成", 40s)) << program->logText();
        // The show-console buttons follow 2 s after the sequence ends.
        ASSERT_TRUE(waitUntil([&] { return enabled(kAi); }, 5s));
    }

    TempDir dir{L"服务 R&D"};
    std::unique_ptr<Program> program;
    HWND window = nullptr;
};

TEST_F(MainWindowServices, StartRunsTessel_WaitsThenRunsAI_HiddenWithTheButtonsFollowing) {
    ASSERT_NO_FATAL_FAILURE(startProgram(settingsText(true)));
    startServices();

    const std::string log = program->logText();
    const auto messages = messagesFrom(log, "后台服务启动开始");
    ASSERT_GE(messages.size(), 7u) << log;
    EXPECT_EQ(messages[0], "～★　后台服务启动开始　★～");
    EXPECT_EQ(messages[1], "～　Tessel 服务启动完毕　～");
    EXPECT_EQ(messages[2].rfind("～　Tessel 服务进程ID：", 0), 0u) << messages[2];
    EXPECT_EQ(messages[3], "～☆　等待 Tessel 启动　☆～");
    EXPECT_EQ(messages[4], "～　AI 服务启动完毕　～");
    EXPECT_EQ(messages[5].rfind("～　AI 服务进程ID：", 0), 0u) << messages[5];
    EXPECT_EQ(messages.back(), "～★　后台服务启动完成　★～");
    // About ten seconds between the two services (the clock reads whole seconds).
    const int waited = secondsOf(log, "AI 服务启动完毕") - secondsOf(log, "等待 Tessel 启动");
    EXPECT_GE(waited, 9);
    EXPECT_LE(waited, 12);

    // Both run, with their consoles hidden.
    EXPECT_EQ(servicesRunningFrom(dir.path()).size(), 2u);
    EXPECT_EQ(visibleConsolesOf(L"tessel_launcher.exe"), 0);
    EXPECT_EQ(visibleConsolesOf(L"ai_service.exe"), 0);

    EXPECT_FALSE(enabled(kStart));
    EXPECT_TRUE(enabled(kStop));
    EXPECT_FALSE(enabled(kSettings));
    EXPECT_TRUE(enabled(kTessel));
    EXPECT_TRUE(enabled(kAi));
    EXPECT_EQ(caption(kTessel), "显示 Tessel 后台");
    EXPECT_EQ(caption(kAi), "显示 AI 后台");
    saveScreenshot(window, L"services-running");
}

TEST_F(MainWindowServices, ConsoleButtonShowsAndHidesTheConsoleAndItsCaptionFollows) {
    ASSERT_NO_FATAL_FAILURE(startProgram(settingsText(true)));
    startServices();

    // The caption reads the console's visibility at the refresh that follows a command, while
    // the console carries out the show or hide on its own thread: it can lag one refresh. The
    // tray menu's "显示全部后台" / "隐藏全部后台" repeat the state the console already has, so
    // the refresh that follows them reads it settled.
    auto chooseFromTrayMenu = [&](int positionFromBottom) {
        HWND menu = program->openTrayMenu();
        ASSERT_NE(menu, nullptr);
        chooseMenuItemAt(menu, positionFromBottom, true);
        ASSERT_TRUE(waitUntil([&] { return findOpenMenu(program->pid()) == nullptr; }, 3s));
    };
    // Counted from the bottom: "退出后台管理", "打开日志文件夹", "开机自动运行", then these.
    constexpr int kShowAll = 5, kHideAll = 4;

    click(button(kAi));
    EXPECT_TRUE(waitUntil([] { return visibleConsolesOf(L"ai_service.exe") == 1; }, 5s))
        << visibleWindows();
    saveScreen(L"services-ai-console-shown");
    chooseFromTrayMenu(kShowAll);
    EXPECT_TRUE(waitUntil([&] { return caption(kAi) == "隐藏 AI 后台"; }, 5s)) << caption(kAi);

    click(button(kAi));
    EXPECT_TRUE(waitUntil([] { return visibleConsolesOf(L"ai_service.exe") == 0; }, 5s));
    chooseFromTrayMenu(kHideAll);
    EXPECT_TRUE(waitUntil([&] { return caption(kAi) == "显示 AI 后台"; }, 5s)) << caption(kAi);
    // The AI caption read "显示" already after the click; the Tessel console is hidden by its own
    // thread (ShowWindowAsync) after the menu item: wait for it.
    EXPECT_TRUE(waitUntil([] { return visibleConsolesOf(L"tessel_launcher.exe") == 0; }, 5s))
        << visibleWindows();
}

TEST_F(MainWindowServices, StopEndsBothServicesWithItsLinesInOrder) {
    ASSERT_NO_FATAL_FAILURE(startProgram(settingsText(true)));
    startServices();

    click(button(kStop));
    ASSERT_TRUE(program->waitForLog("后台服务停止完成", 40s)) << program->logText();
    const auto messages = messagesFrom(program->logText(), "后台服务停止开始");
    const std::vector<std::string> expected{"～★　后台服务停止开始　★～", "～　AI 服务已停止　～",
                                            "～　Tessel 服务已停止　～",
                                            "～★　后台服务停止完成　★～"};
    // The guard is off in these settings, so nothing else is logged in between.
    EXPECT_EQ(messages, expected) << program->logText();
    EXPECT_TRUE(waitUntil([&] { return servicesRunningFrom(dir.path()).empty(); }, 5s));
    EXPECT_TRUE(waitUntil([&] { return enabled(kStart) && !enabled(kStop); }, 5s));
    EXPECT_TRUE(waitUntil([&] { return !enabled(kAi) && !enabled(kTessel); }, 5s));
    EXPECT_TRUE(enabled(kSettings));
}

// Items of the popup menu, as WM_COMMAND identifiers.
constexpr int kMenuHideAll = 2006, kMenuExit = 2007;

// Inside the start's 9,999 ms wait the Tessel console button comes on 2 s after the sequence
// began, not before; showing the console with it then gives back none of what the start holds:
// 停止 and 设置 stay off, and 隐藏全部后台 and 退出后台管理 do nothing when chosen.
TEST_F(MainWindowServices, TesselConsoleButtonInTheStartsWaitComesAfterTwoSecondsUnlockingNothing) {
    ASSERT_NO_FATAL_FAILURE(startProgram(settingsText(true)));
    const auto clicked = std::chrono::steady_clock::now();
    click(button(kStart));
    ASSERT_TRUE(program->waitForLog("后台服务启动开始", 10s)) << program->logText();

    // The sequence began after the click, so a state read before 2 s from the click is read
    // before its 2 s mark, however late the test itself gets to run.
    int samplesBeforeTheMark = 0;
    bool enabledBeforeTheMark = false;
    for (;;) {
        const bool on = enabled(kTessel);
        if (std::chrono::steady_clock::now() - clicked >= 2s)
            break;
        ++samplesBeforeTheMark;
        enabledBeforeTheMark = enabledBeforeTheMark || on;
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_FALSE(enabledBeforeTheMark) << "usable before 2 s";
    EXPECT_GT(samplesBeforeTheMark, 0);
    ASSERT_TRUE(waitUntil([&] { return enabled(kTessel); }, 8s)) << "not usable after 2 s";
    ASSERT_EQ(program->logText().find("AI 服务启动"), std::string::npos)
        << "the wait was over before the button came on";

    click(button(kTessel));
    ASSERT_TRUE(waitUntil([] { return visibleConsolesOf(L"tessel_launcher.exe") == 1; }, 5s))
        << visibleWindows();
    PostMessageW(window, WM_COMMAND, kMenuHideAll, 0);
    PostMessageW(window, WM_COMMAND, kMenuExit, 0);

    // Until the start's own closing refresh, stop and settings stay off.
    std::string unlocked;
    waitUntil(
        [&] {
            if (enabled(kStart) || enabled(kSettings) ||
                (enabled(kStop) &&
                 program->logText().find("后台服务启动完成") == std::string::npos))
                unlocked = "启动/停止/设置 came on while the start still ran";
            return !unlocked.empty() ||
                   program->logText().find("后台服务启动完成") != std::string::npos;
        },
        30s);
    EXPECT_EQ(unlocked, "");
    ASSERT_TRUE(program->waitForLog("后台服务启动完成", 30s)) << program->logText();
    saveScreenshot(window, L"services-console-in-the-wait");

    EXPECT_TRUE(program->isRunning()) << "the exit was carried out during the start";
    EXPECT_EQ(visibleConsolesOf(L"tessel_launcher.exe"), 1) << "hide-all was carried out";
    EXPECT_EQ(servicesRunningFrom(dir.path()).size(), 2u);
    EXPECT_TRUE(waitUntil([&] { return enabled(kStop); }, 5s)) << "the closing refresh";
}

TEST_F(MainWindowServices, WithoutATesselRunFileTheAIRunsAloneWithNoWait) {
    ASSERT_NO_FATAL_FAILURE(startProgram(settingsText(false)));
    const auto before = std::chrono::steady_clock::now();
    startServices();
    EXPECT_LT(std::chrono::steady_clock::now() - before, 8s) << "waited for a Tessel service";

    const std::string log = program->logText();
    EXPECT_EQ(log.find("等待 Tessel 启动"), std::string::npos) << log;
    EXPECT_EQ(log.find("Tessel 服务启动"), std::string::npos) << log;
    EXPECT_NE(log.find("～　AI 服务启动完毕　～"), std::string::npos) << log;
    EXPECT_EQ(servicesRunningFrom(dir.path()).size(), 1u);
    // The Tessel console button has nothing to show.
    EXPECT_FALSE(enabled(kTessel));
    EXPECT_TRUE(enabled(kAi));
}

TEST_F(MainWindowServices, CloudButtonIsHiddenWithoutAnAddressAndDisabledUntilServicesRun) {
    {
        ASSERT_NO_FATAL_FAILURE(startProgram(settingsText(true)));
        EXPECT_TRUE(waitUntil([&] { return !shown(kCloud); }, 5s));
    }
    program.reset();

    TempDir withAddress{L"cloud"};
    Program second(withAddress, "[TesselAIRun]\r\nAIPath=" + narrow(programPath()) +
                                    "\r\nCloudUrl=https://cloud.example/manage\r\n");
    ASSERT_TRUE(second.start());
    HWND secondWindow = second.waitForMainWindow();
    ASSERT_NE(secondWindow, nullptr);
    HWND cloud = GetDlgItem(secondWindow, kCloud);
    EXPECT_TRUE(waitUntil([&] { return IsWindowVisible(cloud) && !IsWindowEnabled(cloud); }, 5s));
}

TEST_F(MainWindowServices, SettingsWindowIsModalToTheMainWindow) {
    ASSERT_NO_FATAL_FAILURE(startProgram(settingsText(true)));
    ASSERT_TRUE(enabled(kSettings));
    click(button(kSettings));
    HWND settings = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] {
            for (HWND top : topWindowsOf(program->pid()))
                if (IsWindowVisible(top) && windowClass(top) == L"TesselAIRunSettingsWindow")
                    settings = top;
            return settings != nullptr;
        },
        5s));
    // While it is open nothing can be started from the main window with half-edited settings.
    EXPECT_TRUE(waitUntil([&] { return !IsWindowEnabled(window); }, 3s));
    saveScreen(L"settings-over-main-window");

    click(findChild(settings, L"Button", L"取消"));
    EXPECT_TRUE(waitUntil([&] { return !IsWindowVisible(settings); }, 5s));
    EXPECT_TRUE(waitUntil([&] { return IsWindowEnabled(window) != FALSE; }, 3s));
    EXPECT_TRUE(enabled(kStart));
}

} // namespace
} // namespace e2e
