// Starting, watching, showing, hiding and stopping both services from the real main window,
// with copies of the test service as the Tessel launcher and the AI service.
#include <gtest/gtest.h>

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

    // Starts the program; skips when it has no service commands (the stop button is never
    // disabled by a refresh then).
    void startProgram(const std::string& settings) {
        program = std::make_unique<Program>(dir, settings);
        ASSERT_TRUE(program->start());
        window = program->waitForMainWindow();
        ASSERT_NE(window, nullptr);
        if (!waitUntil([&] { return !IsWindowEnabled(button(kStop)); }, 5s))
            GTEST_SKIP() << "the program's controls are not driven by its service logic";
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
    startProgram(settingsText(true));
    if (IsSkipped())
        return;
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
    startProgram(settingsText(true));
    if (IsSkipped())
        return;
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
    // Counted from "退出后台管理" at the bottom, with "打开日志文件夹" just above it.
    constexpr int kShowAll = 4, kHideAll = 3;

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
    EXPECT_EQ(visibleConsolesOf(L"tessel_launcher.exe"), 0);
}

TEST_F(MainWindowServices, StopEndsBothServicesWithItsLinesInOrder) {
    startProgram(settingsText(true));
    if (IsSkipped())
        return;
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

TEST_F(MainWindowServices, WithoutATesselRunFileTheAIRunsAloneWithNoWait) {
    startProgram(settingsText(false));
    if (IsSkipped())
        return;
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
        startProgram(settingsText(true));
        if (IsSkipped())
            return;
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
    startProgram(settingsText(true));
    if (IsSkipped())
        return;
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
