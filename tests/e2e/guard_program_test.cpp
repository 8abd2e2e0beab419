// The guard inside the real program: started with Guard and auto-start on, the program keeps
// its two services (copies of the test service) running while the test kills them, and stops
// restarting them once the user stops the services or ends the program.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "support/e2e.h"

namespace e2e {
namespace {

const char* const kGuardStarted = "☆　守护后台服务已开始　☆";
const char* const kTesselWarning = "！ Tessel 服务意外停止...重启服务";
const char* const kAIWarning = "！ AI 服务意外停止...等待重启";

std::wstring serviceFolder() {
    return buildPath(L"tests/e2e/service");
}

int countOf(const std::string& text, const std::string& part) {
    int n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++n;
    }
    return n;
}

std::string readText(const std::wstring& path) {
    return readBytes(path).value_or("");
}

// The process id of the latest "start pid=" line of a test service's log, 0 when none.
DWORD latestServicePid(const std::wstring& log) {
    const std::string text = readText(log);
    const auto at = text.rfind("start pid=");
    return at == std::string::npos ? 0 : std::strtoul(text.c_str() + at + 10, nullptr, 10);
}

bool kill(DWORD pid) {
    HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid);
    if (process == nullptr) {
        return false;
    }
    const bool ended =
        TerminateProcess(process, 1) && WaitForSingleObject(process, 5000) == WAIT_OBJECT_0;
    CloseHandle(process);
    return ended;
}

struct GuardInTheProgram : ::testing::Test {
    GuardInTheProgram() {
        // The stand-in Python launcher, as on a machine with Python installed.
        static const bool onPath = [] {
            wchar_t path[32768];
            const DWORD length = GetEnvironmentVariableW(L"PATH", path, 32768);
            std::wstring value = serviceFolder();
            if (length > 0 && length < 32768) {
                value += L";" + std::wstring(path, length);
            }
            return SetEnvironmentVariableW(L"PATH", value.c_str()) != FALSE;
        }();
        (void)onPath;
        copyFile(serviceFolder() + L"\\test_service.exe", dir.file(L"tessel.exe"));
        writeBytes(dir.file(L"tessel.behaviour"), "mode=ctrl-c\n");
        writeBytes(dir.file(L"main.py"), "mode=ctrl-c\n");
    }
    ~GuardInTheProgram() override { killProcessesRunningFrom(serviceFolder()); }

    // Starts the program, which starts both services and then the guard by itself.
    void startProgram() {
        program = std::make_unique<Program>(
            dir, "[TesselAIRun]\r\nTesselPath=" + narrow(dir.file(L"tessel.exe")) + "\r\nAIPath=" +
                     narrow(dir.file(L"main.py")) + "\r\nCloudUrl=\r\nAutoRunAI=1\r\nGuard=1\r\n");
        ASSERT_TRUE(program->start());
        ASSERT_NE(program->waitForMainWindow(), nullptr);
        ASSERT_TRUE(program->waitForLog(kGuardStarted, 30s)) << program->logText();
    }
    std::wstring tesselLog() const { return dir.file(L"tessel.log"); }
    std::wstring aiLog() const { return dir.file(L"main.log"); }

    TempDir dir{L"守护 R&D"};
    std::unique_ptr<Program> program;
};

TEST_F(GuardInTheProgram, KilledServicesAreRestartedAndTheUsersStopEndsTheGuard) {
    startProgram();
    ShowWindow(program->mainWindow(), SW_SHOWNORMAL);

    // Tessel: the warning, then a new Tessel service about 2 s later.
    const DWORD tessel = latestServicePid(tesselLog());
    ASSERT_NE(tessel, 0u);
    ASSERT_TRUE(kill(tessel));
    ASSERT_TRUE(program->waitForLog(kTesselWarning, 3s)) << program->logText();
    ASSERT_TRUE(waitUntil([&] { return latestServicePid(tesselLog()) != tessel; }, 10s))
        << program->logText();
    ASSERT_TRUE(
        waitUntil([&] { return countOf(program->logText(), "Tessel 服务进程ID：") == 2; }, 10s))
        << program->logText();

    // AI (a script run through the interpreter and the launcher): the warning, then a new AI
    // about 10 s later.
    const DWORD ai = latestServicePid(aiLog());
    ASSERT_NE(ai, 0u);
    ASSERT_TRUE(kill(ai));
    ASSERT_TRUE(program->waitForLog(kAIWarning, 3s)) << program->logText();
    ASSERT_TRUE(waitUntil([&] { return latestServicePid(aiLog()) != ai; }, 20s))
        << program->logText();
    ASSERT_TRUE(waitUntil([&] { return countOf(program->logText(), "AI 服务进程ID：") == 2; }, 10s))
        << program->logText();
    // The restarted Tessel has run all along: no end of it was reported meanwhile.
    EXPECT_EQ(countOf(program->logText(), kTesselWarning), 1) << program->logText();
    saveScreenshot(program->mainWindow(), L"guard_restarts");

    // The user stops the services: the guard goes first, so the ends it causes are no news.
    ASSERT_TRUE(program->clickButton("停止"));
    ASSERT_TRUE(program->waitForLog("☆　守护后台服务已停止　☆", 10s)) << program->logText();
    ASSERT_TRUE(program->waitForLog("～★　后台服务停止完成　★～", 20s)) << program->logText();
    Sleep(3000);
    const std::string log = program->logText();
    EXPECT_EQ(countOf(log, kTesselWarning), 1) << log;
    EXPECT_EQ(countOf(log, kAIWarning), 1) << log;
    saveScreenshot(program->mainWindow(), L"guard_stopped_by_user");
}

TEST_F(GuardInTheProgram, EndingTheProgramDuringTheAIRestartWaitStartsNothing) {
    startProgram();
    ASSERT_TRUE(waitUntil([&] { return latestServicePid(aiLog()) != 0; }, 5s));
    const DWORD ai = latestServicePid(aiLog());
    ASSERT_TRUE(kill(ai)) << ai << "\n" << readText(aiLog());
    ASSERT_TRUE(program->waitForLog(kAIWarning, 3s)) << program->logText();
    ASSERT_TRUE(program->requestExit(30s));
    Sleep(11000); // past the end of the wait the program no longer has
    EXPECT_EQ(latestServicePid(aiLog()), ai);
}

// The line that follows `warning` in the log, empty when there is none.
std::string lineAfter(const std::string& log, const std::string& warning, int occurrence = 1) {
    auto at = std::string::npos;
    for (int n = 0; n < occurrence; ++n) {
        at = log.find(warning, at == std::string::npos ? 0 : at + 1);
        if (at == std::string::npos) {
            return {};
        }
    }
    const auto start = log.find('\n', at);
    if (start == std::string::npos) {
        return {};
    }
    const auto end = log.find_first_of("\r\n", start + 1);
    return log.substr(start + 1, end == std::string::npos ? std::string::npos : end - start - 1);
}

// An Info line: "[提示] HH:MM:SS  " and then `text`.
bool isInfoLine(const std::string& line, const std::string& text) {
    return line.starts_with("[提示] ") &&
           line.size() == std::string("[提示] 00:00:00  ").size() + text.size() &&
           line.ends_with("  " + text);
}

TEST_F(GuardInTheProgram, EachUnexpectedStopIsFollowedByItsExitCode) {
    // The AI script ends by itself a while after its start, with exit code 3; the command
    // interpreter it runs in passes the code on.
    writeBytes(dir.file(L"main.py"), "exit-after=6000\nexit-code=3\n");
    startProgram();

    ASSERT_TRUE(program->waitForLog(kAIWarning, 30s)) << program->logText();
    // Its next start stays up.
    writeBytes(dir.file(L"main.py"), "mode=ctrl-c\n");
    ASSERT_TRUE(waitUntil([&] { return !lineAfter(program->logText(), kAIWarning).empty(); }, 5s));
    EXPECT_TRUE(
        isInfoLine(lineAfter(program->logText(), kAIWarning), "　　退出代码：3（0x00000003）"))
        << program->logText();

    // Tessel, ended from outside (kill() ends it with code 1): the code it was ended with.
    writeBytes(dir.file(L"tessel.behaviour"), "crash-after=1500\ncrash=access-violation\n");
    const DWORD tessel = latestServicePid(tesselLog());
    ASSERT_NE(tessel, 0u);
    ASSERT_TRUE(kill(tessel));
    ASSERT_TRUE(program->waitForLog(kTesselWarning, 5s)) << program->logText();
    ASSERT_TRUE(
        waitUntil([&] { return !lineAfter(program->logText(), kTesselWarning).empty(); }, 5s));
    EXPECT_TRUE(
        isInfoLine(lineAfter(program->logText(), kTesselWarning), "　　退出代码：1（0x00000001）"))
        << program->logText();

    // Its restart crashes with an access violation.
    ASSERT_TRUE(waitUntil([&] { return countOf(program->logText(), kTesselWarning) == 2; }, 20s))
        << program->logText();
    writeBytes(dir.file(L"tessel.behaviour"), "mode=ctrl-c\n");
    ASSERT_TRUE(
        waitUntil([&] { return !lineAfter(program->logText(), kTesselWarning, 2).empty(); }, 5s));
    EXPECT_TRUE(isInfoLine(lineAfter(program->logText(), kTesselWarning, 2),
                           "　　退出代码：3221225477（0xC0000005，访问冲突）"))
        << program->logText();
}

} // namespace
} // namespace e2e
