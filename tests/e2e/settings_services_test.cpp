// The settings window next to running services: it stays shut while a service runs, and what a
// user saves in it is what the next start uses. Each test pays for one start sequence (the
// Tessel service's ten seconds), so each does one.
#include <gtest/gtest.h>

#include "services_e2e_support.h"
#include "settings_e2e_support.h"

namespace e2e::services {
namespace {

using settings::settingsBox;
using settings::typeInto;
using settings::visibleSettingsWindow;
using settings::waitForSettingsWindow;

const char* const kStartDone = "～★　后台服务启动完成　★～";
const char* const kStopDone = "～★　后台服务停止完成　★～";
const char* const kAtRest = "启动:on 停止:off 设置:on [显示 Tessel 后台]:off [显示 AI 后台]:off";
const char* const kRunning = "启动:off 停止:on 设置:off [显示 Tessel 后台]:on [显示 AI 后台]:on";

// Any top-level window of the program captioned as the settings window, shown or not.
bool anySettingsWindow(DWORD pid) {
    for (HWND top : topWindowsOf(pid)) {
        if (windowText(top) == settings::kSettingsCaption)
            return true;
    }
    return false;
}

class SettingsWithServices : public ::testing::Test {
  protected:
    void startProgram(const std::string& settingsUtf8) {
        program = std::make_unique<Program>(dir, settingsUtf8);
        ASSERT_TRUE(program->start());
        ASSERT_NE(program->waitForMainWindow(), nullptr) << "exit code " << program->exitCode();
        ASSERT_TRUE(program->waitForLog("～★　软件设置已更新　★～")) << program->logText();
        buttons = MainButtons(*program);
        ASSERT_TRUE(buttons.found()) << program->logText();
    }

    void startServices() {
        click(buttons.start);
        ASSERT_TRUE(program->waitForLog(kStartDone, 25s)) << program->logText();
        ASSERT_EQ(buttons.waitForState(kRunning), kRunning);
    }

    TempDir dir{L"设置 服务 R&D"};
    std::unique_ptr<Program> program;
    MainButtons buttons;
};

TEST_F(SettingsWithServices, SettingsButtonOpensNothingWhileTheServicesRun) {
    const RunFile tessel = makeExeService(dir.file(L"tessel"), L"tessel", "mode=ctrl-c\n");
    const RunFile ai = makeExeService(dir.file(L"ai"), L"ai", "mode=ctrl-c\n");
    startProgram(settingsText(tessel.path, ai.path));
    ASSERT_EQ(buttons.waitForState(kAtRest), kAtRest);
    startServices();

    // A click reaches the program even on the disabled button under Wine: the program itself
    // must refuse. Half a second and more is plenty for the window to come up at rest.
    click(buttons.settings);
    EXPECT_FALSE(waitUntil([&] { return anySettingsWindow(program->pid()); }, 1500ms));
    saveScreenshot(program->mainWindow(), L"settings_button_while_running");

    click(buttons.stop);
    ASSERT_TRUE(program->waitForLog(kStopDone, 20s)) << program->logText();
    ASSERT_EQ(buttons.waitForState(kAtRest), kAtRest);
    click(buttons.settings);
    HWND window = waitForSettingsWindow(program->pid());
    ASSERT_NE(window, nullptr) << "the settings button opens nothing after a stop";
    click(findChild(window, L"Button", L"取消"));
    EXPECT_TRUE(waitUntil([&] { return !IsWindow(window); }));
}

// Both run files, the address and both switches set in the window, saved, and the start that
// follows runs the new run files, guards them and offers the cloud button.
TEST_F(SettingsWithServices, WhatTheWindowSavesIsWhatTheNextStartUses) {
    const std::wstring oldTessel = dir.file(L"old\\tessel.exe");
    const std::wstring oldAI = dir.file(L"old\\ai.exe");
    startProgram(settingsText(oldTessel, oldAI));
    const RunFile tessel = makeExeService(dir.file(L"新 R&D launcher"), L"launcher", "");
    const RunFile ai = makeExeService(dir.file(L"new (x86) ai"), L"ai service", "");
    const std::string address = "http://127.0.0.1:8080/管理";

    click(buttons.settings);
    HWND window = waitForSettingsWindow(program->pid());
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(windowText(settingsBox(window, 0)), oldTessel);
    // Blanks around a path are trimmed at the save.
    std::string paddedTessel(1, ' ');
    paddedTessel += narrow(tessel.path) + "  ";
    typeInto(settingsBox(window, 0), paddedTessel);
    typeInto(settingsBox(window, 1), narrow(ai.path));
    typeInto(settingsBox(window, 2), address);
    HWND autoRun = findChild(window, L"Button", L"启动时自动启动 AI（关）");
    HWND guard = findChild(window, L"Button", L"使用后台守护（关）");
    ASSERT_NE(autoRun, nullptr);
    ASSERT_NE(guard, nullptr);
    click(autoRun);
    click(guard);
    EXPECT_TRUE(waitUntil([&] {
        return windowText(autoRun) == L"启动时自动启动 AI（开）" &&
               windowText(guard) == L"使用后台守护（开）";
    }));
    saveScreenshot(window, L"settings_configured_for_start");
    click(findChild(window, L"Button", L"保存"));
    ASSERT_TRUE(waitUntil([&] { return !IsWindow(window); }))
        << "a question stopped the save: "
        << narrow(dialogMessage(findDialog(program->pid(), L"保存警告")));
    EXPECT_EQ(readBytes(dir.file(kSettingsFileName)).value_or("<none>"),
              toCodePage936(settingsText(tessel.path, ai.path, true, true, address)));
    // Run files that exist now: the start button comes on.
    ASSERT_EQ(buttons.waitForState(kAtRest), kAtRest);

    startServices();
    const std::string tesselPid = std::to_string(servicePid(tessel));
    const std::string aiPid = std::to_string(servicePid(ai));
    ASSERT_NE(tesselPid, "0") << "the new Tessel run file did not run";
    ASSERT_NE(aiPid, "0") << "the new AI run file did not run";
    EXPECT_EQ(linesFrom(*program, "[提示] ～★　后台服务启动开始　★～"),
              guardedStartLines(tesselPid, aiPid));
    // The saved address shows the cloud button while the services run.
    EXPECT_TRUE(waitUntil([&] { return IsWindowVisible(buttons.cloud) != FALSE; }, 5s));
    saveScreenshot(program->mainWindow(), L"settings_started_with_new_run_files");
}

} // namespace
} // namespace e2e::services
