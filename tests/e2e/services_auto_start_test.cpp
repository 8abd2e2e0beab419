// Starting the services by itself (AutoRunAI=1): the window goes to the tray, the services come
// up, and the outcome shows as a balloon; a start that fails leaves nothing running.
#include <gtest/gtest.h>

#include <ostream>

#include "services_e2e_support.h"

namespace e2e::services {
namespace {

class ServicesAutoStart : public ::testing::Test {
  protected:
    // Starts the program and waits for its window, which auto-start then hides.
    void startProgram(Program& program) {
        ASSERT_TRUE(program.start());
        ASSERT_NE(program.waitForMainWindow(), nullptr) << "exit code " << program.exitCode();
    }

    // Brings the window back the way a user does: a double-click on the tray icon.
    void restoreFromTray(const Program& program) {
        ASSERT_FALSE(trayIcons().empty());
        postTrayMouse(trayIcons().back(), WM_LBUTTONDBLCLK);
        ASSERT_TRUE(waitUntil([&] { return IsWindowVisible(program.mainWindow()) != FALSE; }, 5s));
    }

    TempDir dir{L"自动 启动 & co"};
};

TEST_F(ServicesAutoStart, WindowGoesToTheTrayAndTheServicesStart) {
    const RunFile ai = makeExeService(dir.file(L"ai dir"), L"ai", "mode=ctrl-c\n");
    Program program(dir, settingsText(dir.file(L"R&D tessel\\tessel.exe"), ai.path, true));
    startProgram(program);

    ASSERT_TRUE(program.waitForLog("～★　后台服务启动完成　★～", 15s)) << program.logText();
    EXPECT_FALSE(IsWindowVisible(program.mainWindow()));
    // The start came after the banner and the settings, on its own.
    EXPECT_EQ(linesFrom(program, "[成功] ～★　软件设置已更新　★～"),
              (std::vector<std::string>{
                  "[成功] ～★　软件设置已更新　★～",
                  "[警告] —☆　Tessel DRX 运行文件不存在　☆—",
                  "[警告] —☆　将以独立 AI 运行方式启动　☆—",
                  "[提示] ～★　后台服务启动开始　★～",
                  "[成功] ～　AI 服务启动完毕　～",
                  "[成功] ～　AI 服务进程ID：" + std::to_string(servicePid(ai)) + "　～",
                  "[提示] ～★　后台服务启动完成　★～",
              }));
    EXPECT_TRUE(isProcessAlive(servicePid(ai)));
    EXPECT_FALSE(consoleVisible(serviceConsole(ai)));
    // Balloons tell the user what happens behind the hidden window.
    EXPECT_NE(waitForBalloon("info"), nullptr) << "no balloon";
    saveScreen(L"services_autostart_balloon");

    restoreFromTray(program);
    MainButtons buttons(program);
    ASSERT_TRUE(buttons.found());
    EXPECT_EQ(buttons.waitForState("启动:off 停止:on 设置:off [显示 Tessel 后台]:off "
                                   "[显示 AI 后台]:on"),
              "启动:off 停止:on 设置:off [显示 Tessel 后台]:off [显示 AI 后台]:on");
    saveScreenshot(program.mainWindow(), L"services_autostart_restored");
}

// The exit, chosen the moment the main window exists (before it even shows), wins over the
// auto-start: the program ends and no service is ever started.
TEST_F(ServicesAutoStart, ExitChosenAsTheWindowAppearsEndsTheProgramWithoutAStart) {
    const RunFile tessel = makeExeService(dir.file(L"tessel dir"), L"tessel", "mode=ctrl-c\n");
    const RunFile ai = makeExeService(dir.file(L"ai dir"), L"ai", "mode=ctrl-c\n");
    Program program(dir, settingsText(tessel.path, ai.path, true));
    ASSERT_TRUE(program.start());

    HWND window = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] {
            window = FindWindowW(L"TesselAIRunMainWindow", kMainCaption);
            DWORD owner = 0;
            if (window != nullptr)
                GetWindowThreadProcessId(window, &owner);
            return owner == program.pid() || !program.isRunning();
        },
        20s, 1ms));
    constexpr WPARAM kMenuExit = 2007;
    ASSERT_TRUE(PostMessageW(window, WM_COMMAND, kMenuExit, 0));

    EXPECT_EQ(WaitForSingleObject(program.process(), 20000), WAIT_OBJECT_0)
        << "the program did not end";
    EXPECT_EQ(serviceLog(tessel), "") << "the Tessel service was started";
    EXPECT_EQ(serviceLog(ai), "") << "the AI service was started";
    for (const auto& process : listProcesses())
        EXPECT_NE(process.imagePath.rfind(dir.path(), 0), 0u) << narrow(process.imagePath);
}

// Start sequences that fail, each with the run files that make it fail. A service that ends by
// itself within the first second cannot be used for the AI service: on a busy machine it may
// still be starting when the program looks, and the start then succeeds.
struct FailedStartCase {
    const char* name;
    const char* tesselBehaviour;
    bool aiCannotStart;        // the AI run file is not a program at all
    bool tesselStoppedByCtrlC; // still running when the stop sequence came
    // The log from the start line on; "{tessel}" stands for the Tessel process id.
    std::vector<std::string> expectedLines;
};

void PrintTo(const FailedStartCase& c, std::ostream* out) {
    *out << c.name;
}

class ServicesFailedStart : public ServicesAutoStart,
                            public ::testing::WithParamInterface<FailedStartCase> {};

std::string withTesselPid(std::string line, DWORD pid) {
    const std::string key = "{tessel}";
    const auto at = line.find(key);
    if (at != std::string::npos)
        line.replace(at, key.size(), std::to_string(pid));
    return line;
}

TEST_P(ServicesFailedStart, LeavesNothingRunningAndSaysSoInTheLogAndABalloon) {
    const FailedStartCase& c = GetParam();
    const RunFile tessel = makeExeService(dir.file(L"R&D tessel"), L"tessel", c.tesselBehaviour);
    RunFile ai = makeExeService(dir.file(L"ai dir"), L"ai", "mode=ctrl-c\n");
    if (c.aiCannotStart) {
        ASSERT_TRUE(writeBytes(ai.path, "not a program\r\n"));
    }
    // With the guard on: a failed start never switches it on.
    Program program(dir, settingsText(tessel.path, ai.path, true, true));
    startProgram(program);

    ASSERT_TRUE(program.waitForLog("～★　后台服务停止完成　★～", 40s)) << program.logText();
    EXPECT_FALSE(IsWindowVisible(program.mainWindow()));
    std::vector<std::string> expected;
    for (const auto& line : c.expectedLines)
        expected.push_back(withTesselPid(line, servicePid(tessel)));
    EXPECT_EQ(linesFrom(program, "[提示] ～★　后台服务启动开始　★～"), expected);

    // Whatever came up was stopped, and nothing is left running.
    if (c.tesselStoppedByCtrlC) {
        EXPECT_NE(serviceLog(tessel).find("ctrl-c\r\nexit on ctrl-c"), std::string::npos)
            << serviceLog(tessel);
    }
    EXPECT_FALSE(isProcessAlive(servicePid(tessel)));
    EXPECT_FALSE(fileExists(ai.logPath)) << serviceLog(ai);
    EXPECT_EQ(processesRunningFrom(dir.path()), std::vector<DWORD>{program.pid()});
    // The error balloon, as the window is hidden.
    EXPECT_NE(waitForBalloon("error"), nullptr) << "no error balloon";
    saveScreen(std::wstring(L"services_start_failed_balloon_") + widen(c.name));

    // Back in the window: the user can try again, and may change the settings.
    restoreFromTray(program);
    MainButtons buttons(program);
    ASSERT_TRUE(buttons.found());
    EXPECT_EQ(buttons.waitForState("启动:on 停止:off 设置:on [显示 Tessel 后台]:off "
                                   "[显示 AI 后台]:off"),
              "启动:on 停止:off 设置:on [显示 Tessel 后台]:off [显示 AI 后台]:off");
    // Nothing came back by itself meanwhile.
    EXPECT_EQ(processesRunningFrom(dir.path()), std::vector<DWORD>{program.pid()});
    saveScreenshot(program.mainWindow(), std::wstring(L"services_start_failed_") + widen(c.name));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ServicesFailedStart,
    ::testing::Values(
        // The Tessel service came up and is stopped again: the failure path ends what it started.
        FailedStartCase{"AICannotStart",
                        "mode=ctrl-c\n",
                        true,
                        true,
                        {
                            "[提示] ～★　后台服务启动开始　★～",
                            "[成功] ～　Tessel 服务启动完毕　～",
                            "[成功] ～　Tessel 服务进程ID：{tessel}　～",
                            "[警告] ～☆　等待 Tessel 启动　☆～",
                            "[错误] ～　AI 服务启动失败　～",
                            "[成功] ～　AI 服务进程ID：0　～",
                            "[错误] ～▲　后台服务启动失败　▲～",
                            "[提示] ～★　后台服务停止开始　★～",
                            "[警告] ～　AI 服务已停止　～",
                            "[警告] ～　Tessel 服务已停止　～",
                            "[提示] ～★　后台服务停止完成　★～",
                        }},
        // The Tessel service ends by itself during the wait: the AI service is never started.
        FailedStartCase{"TesselEndsDuringTheWait",
                        "mode=ctrl-c\nexit-after=3000\n",
                        false,
                        false,
                        {
                            "[提示] ～★　后台服务启动开始　★～",
                            "[成功] ～　Tessel 服务启动完毕　～",
                            "[成功] ～　Tessel 服务进程ID：{tessel}　～",
                            "[警告] ～☆　等待 Tessel 启动　☆～",
                            "[错误] ～▲　后台服务启动失败　▲～",
                            "[提示] ～★　后台服务停止开始　★～",
                            "[警告] ～　AI 服务已停止　～",
                            "[警告] ～　Tessel 服务已停止　～",
                            "[提示] ～★　后台服务停止完成　★～",
                        }}),
    [](const ::testing::TestParamInfo<FailedStartCase>& param) { return param.param.name; });

} // namespace
} // namespace e2e::services
