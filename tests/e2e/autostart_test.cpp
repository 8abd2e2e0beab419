// "开机自动运行" under Wine, whose Task Scheduler has no logon triggers: choosing the item must
// end in an Error line with the system's reason and leave no task behind. Whether the task
// starts the program at logon can only be seen on Windows.
#include <gtest/gtest.h>

#include "autostart/logon_task.h"
#include "platform/win32/win32_accounts.h"
#include "platform/win32/win32_logon_tasks.h"
#include "support/e2e.h"

namespace e2e {
namespace {

// "开机自动运行" stands above "打开日志文件夹" and "退出后台管理" in both menus.
constexpr int kAutoStartFromBottom = 3;

// Whether the scheduler can list its tasks (Wine 8 cannot: E_NOTIMPL).
bool schedulerLists() {
    std::vector<tar::ScheduledTask> tasks;
    return tar::Win32LogonTasks{}.listTasks(std::string(tar::kLogonTaskPrefix), tasks).ok;
}

// The program's logon tasks: the one this user's copy in `exe`'s folder would have, whatever
// the scheduler lists, and the scheduler's task files.
std::vector<std::string> programTasks(const std::wstring& exe) {
    std::vector<std::string> names;
    tar::Win32LogonTasks scheduler;
    const auto user = tar::Win32Accounts{}.programUser();
    if (!user) {
        return {"<no account>"};
    }
    const std::string own = tar::logonTaskName(*user, narrow(exe));
    std::optional<std::string> path;
    const tar::SchedulerOutcome found = scheduler.findTask(own, path);
    if (!found.ok) {
        names.push_back("<cannot look up: " + found.reason + ">");
    } else if (path) {
        names.push_back(own);
    }
    std::vector<tar::ScheduledTask> tasks;
    if (scheduler.listTasks(std::string(tar::kLogonTaskPrefix), tasks).ok) {
        for (const auto& task : tasks) {
            names.push_back("listed " + task.name);
        }
    }
    wchar_t system[MAX_PATH] = {};
    GetSystemDirectoryW(system, MAX_PATH);
    for (const auto& file : listDir(std::wstring(system) + L"\\Tasks")) {
        if (file.rfind(L"TesselAIRun", 0) == 0) {
            names.push_back("file " + narrow(file));
        }
    }
    return names;
}

class AutoStartUnderWine : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(programTasks(program.exePath()), std::vector<std::string>{});
        ASSERT_TRUE(program.start());
        ASSERT_NE(program.waitForMainWindow(), nullptr) << "exit code " << program.exitCode();
        ASSERT_TRUE(program.waitForLog("当前版本")) << program.logText();
    }
    TempDir dir{L"开机 自动"};
    Program program{dir};
};

TEST_F(AutoStartUnderWine, ChoosingItFromTheTrayMenuShowsAnErrorAndLeavesNoTask) {
    HWND menu = program.openTrayMenu();
    ASSERT_NE(menu, nullptr);
    chooseMenuItemAt(menu, kAutoStartFromBottom, true);
    ASSERT_TRUE(program.waitForLog("[错误]", 15s)) << program.logText();
    const std::string log = program.logText();
    EXPECT_NE(log.find("× 开机自动运行开启失败："), std::string::npos) << log;
    // The system's reason comes with its code.
    EXPECT_NE(log.find("（0x"), std::string::npos) << log;
    saveScreenshot(program.mainWindow(), L"autostart-error");
    EXPECT_EQ(programTasks(program.exePath()), std::vector<std::string>{});
    EXPECT_TRUE(program.isRunning());
}

TEST_F(AutoStartUnderWine, ChoosingItFromTheLogMenuDoesTheSame) {
    HWND menu = program.openLogMenu();
    ASSERT_NE(menu, nullptr);
    chooseMenuItemAt(menu, kAutoStartFromBottom, true);
    ASSERT_TRUE(program.waitForLog("× 开机自动运行开启失败：", 15s)) << program.logText();
    EXPECT_EQ(programTasks(program.exePath()), std::vector<std::string>{});
}

TEST(AutoStartSwitch, UnregisterEndsWithoutAWindow) {
    TempDir folder;
    const std::wstring exe = folder.file(L"TesselAIRun.exe");
    ASSERT_TRUE(copyFile(programPath(), exe));
    std::wstring command = L"\"" + exe + L"\" /unregister";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                               folder.path().c_str(), &startup, &info));
    EXPECT_EQ(WaitForSingleObject(info.hProcess, 20000), WAIT_OBJECT_0);
    DWORD code = STILL_ACTIVE;
    GetExitCodeProcess(info.hProcess, &code);
    // 0: no task of this exe is left. Where the scheduler cannot list its tasks, other users'
    // tasks cannot be ruled out, and the switch says so.
    EXPECT_EQ(code, schedulerLists() ? 0u : 1u);
    // It ended without a window of its own.
    EXPECT_TRUE(topWindowsOf(info.dwProcessId).empty());
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
}

} // namespace
} // namespace e2e
