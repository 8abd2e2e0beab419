// The AI service alone, as a Python script started through the command interpreter and the
// Python launcher: no Tessel run file, so no wait; and the tray menu's exit with it running.
#include <gtest/gtest.h>

#include <algorithm>

#include "services_e2e_support.h"

namespace e2e::services {
namespace {

// The number at the end of "～　AI 服务进程ID：123　～" in the log.
DWORD loggedAIPid(const Program& program) {
    const std::string label = "AI 服务进程ID：";
    const std::string log = program.logText();
    const auto at = log.rfind(label);
    return at == std::string::npos ? 0
                                   : static_cast<DWORD>(std::stoul(log.substr(at + label.size())));
}

std::wstring exeNameOf(DWORD pid) {
    for (const auto& process : listProcesses()) {
        if (process.pid == pid)
            return process.exeName;
    }
    return L"";
}

class ServicesAIAlone : public ::testing::Test {
  protected:
    void TearDown() override {
        // The interpreter and the stand-in launcher run from outside the test folder.
        if (aiPid != 0)
            killProcess(aiPid);
        killProcessesRunningFrom(serviceFolder());
    }

    TempDir dir{L"独立 AI"};
    // Named, but never made: the Tessel run file is missing.
    std::wstring missingTessel = dir.file(L"R&D tessel\\tessel.exe");
    RunFile ai = makePythonService(dir.file(L"ai dir & co"), L"main", "mode=ctrl-c\n");
    Program program{dir, settingsText(missingTessel, ai.path)};
    DWORD aiPid = 0;
};

TEST_F(ServicesAIAlone, PythonAIRunsAloneWithoutTheWaitAndTheTrayExitStopsIt) {
    ASSERT_TRUE(program.start());
    ASSERT_NE(program.waitForMainWindow(), nullptr) << "exit code " << program.exitCode();
    ASSERT_TRUE(program.waitForLog("～★　软件设置已更新　★～")) << program.logText();
    MainButtons buttons(program);
    ASSERT_TRUE(buttons.found());
    EXPECT_EQ(linesFrom(program, "[成功] ～★　软件设置已更新　★～"),
              (std::vector<std::string>{"[成功] ～★　软件设置已更新　★～",
                                        "[警告] —☆　Tessel DRX 运行文件不存在　☆—",
                                        "[警告] —☆　将以独立 AI 运行方式启动　☆—"}));
    EXPECT_EQ(buttons.waitForState("启动:on 停止:off 设置:on [显示 Tessel 后台]:off "
                                   "[显示 AI 后台]:off"),
              "启动:on 停止:off 设置:on [显示 Tessel 后台]:off [显示 AI 后台]:off");

    const auto clicked = std::chrono::steady_clock::now();
    click(buttons.start);
    ASSERT_TRUE(program.waitForLog("～★　后台服务启动完成　★～", 15s)) << program.logText();
    const auto completed = std::chrono::steady_clock::now();
    const double took = std::chrono::duration<double>(completed - clicked).count();
    // The AI start's own second for its console, and no ten-second wait for a Tessel service.
    EXPECT_LT(took, 9.0) << "the sequence waited for a Tessel service that has no run file";

    aiPid = loggedAIPid(program);
    EXPECT_EQ(linesFrom(program, "[提示] ～★　后台服务启动开始　★～"),
              (std::vector<std::string>{
                  "[提示] ～★　后台服务启动开始　★～",
                  "[成功] ～　AI 服务启动完毕　～",
                  "[成功] ～　AI 服务进程ID：" + std::to_string(aiPid) + "　～",
                  "[提示] ～★　后台服务启动完成　★～",
              }));
    // The recorded process is the command interpreter; the script reached the interpreter as
    // one quoted argument, blanks and '&' intact, and runs in its own folder.
    EXPECT_EQ(exeNameOf(aiPid), L"cmd.exe");
    ASSERT_TRUE(serviceLogShows(ai, "cmdline=")) << "the script never ran";
    const std::string log = serviceLog(ai);
    EXPECT_NE(log.find("cmdline=python.exe \"" + narrow(ai.path) + "\""), std::string::npos) << log;
    EXPECT_NE(log.find("cwd=" + narrow(dir.file(L"ai dir & co"))), std::string::npos) << log;
    const HWND console = serviceConsole(ai);
    ASSERT_TRUE(IsWindow(console)) << log;
    EXPECT_FALSE(consoleVisible(console));
    EXPECT_EQ(buttons.waitForState("启动:off 停止:on 设置:off [显示 Tessel 后台]:off "
                                   "[显示 AI 后台]:on"),
              "启动:off 停止:on 设置:off [显示 Tessel 后台]:off [显示 AI 后台]:on");

    // "显示全部后台" with no Tessel service shows the AI console alone.
    ASSERT_TRUE(chooseTrayMenuItem(program, 3));
    EXPECT_TRUE(waitUntil([&] { return consoleVisible(console); }, 5s));
    EXPECT_EQ(buttons.waitForState("启动:off 停止:on 设置:off [显示 Tessel 后台]:off "
                                   "[隐藏 AI 后台]:on"),
              "启动:off 停止:on 设置:off [显示 Tessel 后台]:off [隐藏 AI 后台]:on");
    waitForPainted(console);
    saveScreen(L"services_python_console_shown");

    // With the window in view, a successful start shows no balloon (one would be up within
    // about two seconds).
    const auto balloonDeadline = completed + 3s;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        balloonDeadline - std::chrono::steady_clock::now());
    EXPECT_FALSE(waitUntil([] { return !visibleTooltips().empty(); }, std::max(left, 0ms)))
        << "a balloon over a visible window";

    // --- exit from the tray menu, with the AI service running and its console shown.
    const size_t iconsBefore = trayIcons().size();
    const DWORD pythonPid = servicePid(ai);
    HWND menu = program.openTrayMenu();
    ASSERT_NE(menu, nullptr);
    chooseMenuItemAt(menu, 1, true); // "退出后台管理", the last item
    bool balloonSeen = false;
    const bool ended = waitUntil(
        [&] {
            balloonSeen = balloonSeen || !visibleTooltips().empty();
            return WaitForSingleObject(program.process(), 0) == WAIT_OBJECT_0;
        },
        20s);
    ASSERT_TRUE(ended) << program.logText();
    EXPECT_EQ(program.exitCode(), 0u);
    EXPECT_FALSE(balloonSeen) << "the exit showed the close balloon";
    EXPECT_TRUE(waitUntil([&] { return trayIcons().size() == iconsBefore - 1; }, 5s));
    // The service was asked to stop, and nothing of it is left.
    EXPECT_NE(serviceLog(ai).find("ctrl-c\r\nexit on ctrl-c"), std::string::npos) << serviceLog(ai);
    EXPECT_TRUE(
        waitUntil([&] { return !isProcessAlive(pythonPid) && !isProcessAlive(aiPid); }, 5s));
    EXPECT_FALSE(consoleVisible(console));
}

} // namespace
} // namespace e2e::services
