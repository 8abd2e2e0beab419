// Both services for real, driven from the main window as a user does: start, look at their
// consoles, put them away again, stop. One program run, because every start costs the Tessel
// service's ten seconds.
#include <gtest/gtest.h>

#include <iostream>

#include "services_e2e_support.h"

namespace e2e::services {
namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point then) {
    return std::chrono::duration<double>(Clock::now() - then).count();
}

class ServicesStartStop : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(program.start());
        ASSERT_NE(program.waitForMainWindow(), nullptr) << "exit code " << program.exitCode();
        ASSERT_TRUE(program.waitForLog("～★　软件设置已更新　★～")) << program.logText();
        buttons = MainButtons(program);
        ASSERT_TRUE(buttons.found()) << program.logText();
    }

    // Folders a user may well have: a blank and an '&' in the Tessel one. The harder services to
    // stop: a Tessel launcher that asks "(Y/N)?" on Ctrl+C, an AI service that ignores it.
    TempDir dir{L"服务 R&D"};
    RunFile tessel = makeExeService(dir.file(L"R&D tessel"), L"tessel", "mode=prompt\n");
    RunFile ai = makeExeService(dir.file(L"ai dir"), L"ai", "mode=ignore\n");
    Program program{dir, settingsText(tessel.path, ai.path, false, true)};
    MainButtons buttons;
};

TEST_F(ServicesStartStop, StartShowHideAndStopBothServicesFromTheWindow) {
    EXPECT_EQ(buttons.waitForState("启动:on 停止:off 设置:on [显示 Tessel 后台]:off "
                                   "[显示 AI 后台]:off"),
              "启动:on 停止:off 设置:on [显示 Tessel 后台]:off [显示 AI 后台]:off");
    saveScreenshot(program.mainWindow(), L"services_at_rest");

    // --- start: the Tessel service, ten seconds for it to come up, then the AI service.
    click(buttons.start);
    ASSERT_TRUE(program.waitForLog("～☆　等待 Tessel 启动　☆～")) << program.logText();
    const auto waitShown = Clock::now();
    EXPECT_FALSE(fileExists(ai.logPath)) << "the AI service started before the wait";
    // The controls are locked while the sequence runs.
    EXPECT_FALSE(IsWindowEnabled(buttons.start));
    EXPECT_FALSE(IsWindowEnabled(buttons.stop));
    EXPECT_FALSE(IsWindowEnabled(buttons.settings));
    ASSERT_TRUE(waitUntil([&] { return fileExists(ai.logPath); }, 15s));
    const double aiStartedAfter = secondsSince(waitShown);
    ASSERT_TRUE(program.waitForLog("～★　后台服务启动完成　★～", 10s)) << program.logText();
    std::cout << "AI service started " << aiStartedAfter << " s after the waiting line\n";
    EXPECT_GE(aiStartedAfter, 9.5);
    EXPECT_LE(aiStartedAfter, 15.0);

    const std::string tesselPid = std::to_string(servicePid(tessel));
    const std::string aiPid = std::to_string(servicePid(ai));
    EXPECT_EQ(linesFrom(program, "[提示] ～★　后台服务启动开始　★～"),
              guardedStartLines(tesselPid, aiPid));

    // Both run hidden, each in its own folder (the run file's folder is its working folder).
    const HWND tesselConsole = serviceConsole(tessel);
    const HWND aiConsole = serviceConsole(ai);
    ASSERT_TRUE(IsWindow(tesselConsole)) << serviceLog(tessel);
    ASSERT_TRUE(IsWindow(aiConsole)) << serviceLog(ai);
    EXPECT_NE(tesselConsole, aiConsole);
    EXPECT_FALSE(consoleVisible(tesselConsole));
    EXPECT_FALSE(consoleVisible(aiConsole));
    EXPECT_NE(serviceLog(tessel).find("cwd=" + narrow(dir.file(L"R&D tessel"))), std::string::npos)
        << serviceLog(tessel);
    EXPECT_EQ(buttons.waitForState("启动:off 停止:on 设置:off [显示 Tessel 后台]:on "
                                   "[显示 AI 后台]:on"),
              "启动:off 停止:on 设置:off [显示 Tessel 后台]:on [显示 AI 后台]:on");
    // No cloud address: no cloud button, running or not.
    EXPECT_FALSE(IsWindowVisible(buttons.cloud));
    saveScreenshot(program.mainWindow(), L"services_running");

    // --- the console buttons: each shows its own console, and its caption follows.
    click(buttons.ai);
    EXPECT_TRUE(waitUntil([&] { return consoleVisible(aiConsole); }, 5s));
    EXPECT_FALSE(consoleVisible(tesselConsole));
    EXPECT_EQ(buttons.waitForState("启动:off 停止:on 设置:off [显示 Tessel 后台]:on "
                                   "[隐藏 AI 后台]:on"),
              "启动:off 停止:on 设置:off [显示 Tessel 后台]:on [隐藏 AI 后台]:on");
    waitForPainted(aiConsole);
    saveScreen(L"services_ai_console_shown");

    click(buttons.tessel);
    EXPECT_TRUE(waitUntil([&] { return consoleVisible(tesselConsole); }, 5s));
    EXPECT_EQ(buttons.waitForState("启动:off 停止:on 设置:off [隐藏 Tessel 后台]:on "
                                   "[隐藏 AI 后台]:on"),
              "启动:off 停止:on 设置:off [隐藏 Tessel 后台]:on [隐藏 AI 后台]:on");

    click(buttons.ai);
    EXPECT_TRUE(waitUntil([&] { return !consoleVisible(aiConsole); }, 5s));
    EXPECT_TRUE(consoleVisible(tesselConsole));
    EXPECT_EQ(buttons.waitForState("启动:off 停止:on 设置:off [隐藏 Tessel 后台]:on "
                                   "[显示 AI 后台]:on"),
              "启动:off 停止:on 设置:off [隐藏 Tessel 后台]:on [显示 AI 后台]:on");

    // --- the tray menu: "隐藏全部后台" (4th item), "显示全部后台" (3rd), then the AI item (2nd).
    ASSERT_TRUE(chooseTrayMenuItem(program, 4));
    EXPECT_TRUE(waitUntil(
        [&] { return !consoleVisible(tesselConsole) && !consoleVisible(aiConsole); }, 5s));
    EXPECT_EQ(buttons.waitForState("启动:off 停止:on 设置:off [显示 Tessel 后台]:on "
                                   "[显示 AI 后台]:on"),
              "启动:off 停止:on 设置:off [显示 Tessel 后台]:on [显示 AI 后台]:on");

    ASSERT_TRUE(chooseTrayMenuItem(program, 3));
    EXPECT_TRUE(
        waitUntil([&] { return consoleVisible(tesselConsole) && consoleVisible(aiConsole); }, 5s));
    EXPECT_EQ(buttons.waitForState("启动:off 停止:on 设置:off [隐藏 Tessel 后台]:on "
                                   "[隐藏 AI 后台]:on"),
              "启动:off 停止:on 设置:off [隐藏 Tessel 后台]:on [隐藏 AI 后台]:on");
    // The menu's console items read as the buttons do: look at this one.
    ASSERT_TRUE(chooseTrayMenuItem(program, 2, L"services_tray_menu_consoles_shown"));
    EXPECT_TRUE(waitUntil([&] { return !consoleVisible(aiConsole); }, 5s));
    EXPECT_TRUE(consoleVisible(tesselConsole));
    EXPECT_EQ(buttons.waitForState("启动:off 停止:on 设置:off [隐藏 Tessel 后台]:on "
                                   "[显示 AI 后台]:on"),
              "启动:off 停止:on 设置:off [隐藏 Tessel 后台]:on [显示 AI 后台]:on");
    // Both services ran on untouched.
    EXPECT_TRUE(isProcessAlive(servicePid(tessel)));
    EXPECT_TRUE(isProcessAlive(servicePid(ai)));

    // --- stop: guard off, the AI service, then the Tessel service, each asked with Ctrl+C; the
    // prompt is answered, and what ignores everything is ended after the pause.
    click(buttons.stop);
    ASSERT_TRUE(program.waitForLog("～★　后台服务停止完成　★～", 20s)) << program.logText();
    EXPECT_EQ(linesFrom(program, "[提示] ～★　后台服务停止开始　★～"),
              (std::vector<std::string>{
                  "[提示] ～★　后台服务停止开始　★～",
                  "[提示] ☆　守护后台服务已停止　☆",
                  "[警告] ～　AI 服务已停止　～",
                  "[警告] ～　Tessel 服务已停止　～",
                  "[提示] ～★　后台服务停止完成　★～",
              }));
    for (const RunFile* service : {&ai, &tessel}) {
        EXPECT_NE(serviceLog(*service).find("ctrl-c"), std::string::npos) << serviceLog(*service);
        EXPECT_FALSE(isProcessAlive(servicePid(*service)));
    }
    EXPECT_NE(serviceLog(tessel).find("exit on answer Y"), std::string::npos) << serviceLog(tessel);
    EXPECT_TRUE(waitUntil([&] { return !consoleVisible(tesselConsole); }, 5s))
        << "the Tessel console is still on the screen";
    EXPECT_EQ(buttons.waitForState("启动:on 停止:off 设置:on [显示 Tessel 后台]:off "
                                   "[显示 AI 后台]:off"),
              "启动:on 停止:off 设置:on [显示 Tessel 后台]:off [显示 AI 后台]:off");
    // Nothing of either service is left, and the guard restarted nothing.
    EXPECT_FALSE(waitUntil([&] { return processesRunningFrom(dir.path()).size() > 1; }, 3s))
        << "a service came back after the stop";
    saveScreenshot(program.mainWindow(), L"services_stopped");
}

} // namespace
} // namespace e2e::services
