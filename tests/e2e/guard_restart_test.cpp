// The guard on real processes: the test service stands in for both services, the real process
// toolkit starts and ends them, and the real process-event source (the snapshot poller under
// Wine) reports their ends. The test kills services as a crash would and reads the log.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "guard/guard.h"
#include "platform/win32/win32_clock.h"
#include "platform/win32/win32_process_events.h"
#include "toolkit_e2e_support.h"

namespace tar::toolkit_e2e {
namespace {

using Clock = std::chrono::steady_clock;

// The log's lines as text, gathered from the activity log's queue.
class LogText {
  public:
    // Each call to text() moves the lines taken from the activity log's queue onto text_, so text_
    // keeps the whole history. waitFor and count therefore see every line logged since the fixture
    // was built, not only the lines since the last call. The mutex keeps two callers from
    // appending at once.
    explicit LogText(ActivityLog& log) : log_(log) {}
    std::string text() {
        std::lock_guard lock(mutex_);
        for (auto& line : log_.takePendingLines()) {
            text_ += line.text;
        }
        return text_;
    }
    bool waitFor(const std::string& part, std::chrono::milliseconds timeout = 10s) {
        return e2e::waitUntil([&] { return contains(text(), part); }, timeout);
    }
    int count(const std::string& part) {
        const std::string all = text();
        int n = 0;
        // Searching again from at + 1 counts overlapping matches too: "aa" in "aaa" counts 2. The
        // parts the tests count do not overlap themselves, so each match is one log line.
        for (auto at = all.find(part); at != std::string::npos; at = all.find(part, at + 1)) {
            ++n;
        }
        return n;
    }

  private:
    ActivityLog& log_;
    std::mutex mutex_;
    std::string text_;
};

// Stands in for the window's controls the guard touches; every call does nothing, so the guard
// runs without a window.
class QuietControls : public ControlPanel {
  public:
    void refreshControls() override {}
    void disableControls(bool) override {}
    void disableBackendButton(BackendService) override {}
};

// The start routines and the stop command, reduced to what the guard relies on.
class Services : public ServiceStarter, public ServiceCommands {
  public:
    Services(Toolkit& toolkit, AppState& state, ActivityLog& log)
        : toolkit_(toolkit), state_(state), log_(log) {}
    ~Services() override { joinStop(); }
    void setGuard(GuardSwitch* guard) { guard_ = guard; }

    // Writes a "start tessel pid=" line after every start, whether or not it succeeded. The tests
    // count these lines to count starts.
    bool startTesselService() override {
        const bool ok = toolkit_.startProgram(state_.settings.get().TesselPath, state_.tessel);
        log_.appendLog("start tessel pid=" + std::to_string(state_.tessel.get().process.pid), Info);
        return ok;
    }
    bool startAIService() override {
        const bool ok = toolkit_.startProgram(state_.settings.get().AIPath, state_.ai);
        log_.appendLog("start ai pid=" + std::to_string(state_.ai.get().process.pid), Info);
        return ok;
    }
    void startCommand() override {}
    // servicesStarted is cleared before the stop thread exists. The stop itself runs on its own
    // thread, so the caller returns at once; joinStop waits for that thread.
    void stopCommand() override {
        state_.servicesStarted = false;
        std::lock_guard lock(mutex_);
        stopThread_ = std::thread([this] { stopServices(); });
    }
    // The guard is stopped before either process is ended, so the ends this causes are not
    // reported as unexpected. StopByTheUserCausesNoRestart expects no "意外停止" line because of this
    // order.
    void stopServices() {
        guard_->stopGuard();
        toolkit_.endProcess(state_.ai);
        toolkit_.endProcess(state_.tessel);
        log_.appendLog("services stopped", Info);
    }
    // Called both from the fixture's destructor and from this class's destructor. The second call
    // finds the thread already joined and does nothing.
    void joinStop() {
        std::lock_guard lock(mutex_);
        if (stopThread_.joinable()) {
            stopThread_.join();
        }
    }

  private:
    Toolkit& toolkit_;
    AppState& state_;
    ActivityLog& log_;
    GuardSwitch* guard_ = nullptr;
    std::mutex mutex_;
    std::thread stopThread_;
};

// A copy of the test service named `name`.exe in `folder`, behaving as `behaviour` says.
std::string serviceCopy(const std::string& folder, const std::string& name,
                        const std::string& behaviour) {
    // `folder` and serviceFolder() are joined to names without a separator, so both must end in a
    // backslash.
    e2e::copyFile(ui::widen(serviceFolder() + "test_service.exe"),
                  ui::widen(folder + name + ".exe"));
    writeText(folder + name + ".behaviour", behaviour);
    return folder + name + ".exe";
}

// Ends the process with exit code 1, as a crash would. It then waits up to 5 s for the process to
// be gone, so the guard's event source has a real end to report. The ASSERT only returns from this
// helper, not from the test.
void killPid(DWORD pid) {
    HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid);
    ASSERT_NE(process, nullptr) << pid;
    TerminateProcess(process, 1);
    WaitForSingleObject(process, 5000);
    CloseHandle(process);
}

// The members are built in declaration order. activity needs clock, log needs activity, services
// needs the toolkit, state and activity, and guard needs all of them, so this order must stay.
struct GuardOnRealProcesses : ::testing::Test {
    GuardOnRealProcesses() { services.setGuard(&guard); }
    // The guard is stopped and the stop thread joined while every member they use still exists.
    ~GuardOnRealProcesses() override {
        guard.stopGuard();
        services.joinStop();
    }

    // Starts the services as the start sequence does and switches the guard on.
    void start(const std::string& tesselPath, const std::string& aiPath) {
        Settings settings;
        settings.TesselPath = tesselPath;
        settings.AIPath = aiPath;
        // Keeps the text after the last backslash: "C:\AI\main.py" gives "main.py". When there is
        // no backslash, npos + 1 wraps to 0 and the whole path is kept.
        settings.AIFileName = aiPath.substr(aiPath.find_last_of('\\') + 1);
        settings.Guard = true;
        state.settings.set(settings);
        // An empty Tessel path marks the Tessel file as missing, and the Tessel service is then
        // not started. The adoption test runs the AI alone this way.
        state.tesselFileExists = !tesselPath.empty();
        state.aiFileExists = true;
        if (!tesselPath.empty()) {
            ASSERT_TRUE(services.startTesselService());
        }
        ASSERT_TRUE(services.startAIService());
        // The services count as started before the guard is switched on, in the same order as the
        // start sequence.
        state.servicesStarted = true;
        guard.startGuard();
        ASSERT_TRUE(log.waitFor("守护后台服务已开始"));
    }
    // Waits until the slot records another running process than `before`.
    bool waitForNewProcess(ServiceSlot& slot, ProcessId before, std::chrono::milliseconds timeout) {
        // Only a nonzero pid that differs from `before` and belongs to a running process counts as
        // new. A slot still holding the killed pid, or a cleared one, keeps the wait going.
        return e2e::waitUntil(
            [&] {
                const ProcessRef now = slot.get().process;
                return now.pid != 0 && now.pid != before && real.toolkit.isProcessRunning(now);
            },
            timeout);
    }
    static double secondsSince(Clock::time_point start) {
        return std::chrono::duration<double>(Clock::now() - start).count();
    }

    RealToolkit real;
    Win32Clock clock;
    ActivityLog activity{clock};
    LogText log{activity};
    AppState state;
    QuietControls controls;
    Services services{real.toolkit, state, activity};
    Win32ProcessEvents events;
    Guard guard{
        GuardDeps{state, activity, real.toolkit, controls, services, services, clock, events}};
    TestFolder tesselFolder{"Tessel R&D 服务"};
    TestFolder aiFolder{"AI (x86)"};
};

TEST_F(GuardOnRealProcesses, KilledTesselIsRestartedAboutTwoSecondsAfterTheWarning) {
    start(serviceCopy(tesselFolder.path(), "tessel", "mode=ctrl-c\n"),
          serviceCopy(aiFolder.path(), "aiserv", "mode=ctrl-c\n"));
    const ProcessId before = state.tessel.get().process.pid;

    killPid(before);
    const auto killed = Clock::now();
    ASSERT_TRUE(log.waitFor("Tessel 服务意外停止...重启服务", 3s)) << log.text();
    std::printf("Tessel end noticed after %.2f s\n", secondsSince(killed));
    const auto warned = Clock::now();
    ASSERT_TRUE(waitForNewProcess(state.tessel, before, 10s)) << log.text();
    const double restartAfter = secondsSince(warned);
    std::printf("Tessel restarted %.2f s after the warning\n", restartAfter);
    // Measured from the warning, with 0.1 s of slack under the roughly 2 s restart delay.
    EXPECT_GE(restartAfter, 1.9);
    EXPECT_EQ(log.count("意外停止"), 1) << log.text(); // the AI was left alone
}

enum class AIKind { Exe, Py };
void PrintTo(AIKind kind, std::ostream* out) {
    *out << (kind == AIKind::Exe ? "exe" : "py");
}

class KilledAI : public GuardOnRealProcesses, public ::testing::WithParamInterface<AIKind> {};

TEST_P(KilledAI, IsRestartedAboutTenSecondsAfterTheWarning) {
    std::string aiPath;
    std::string aiLog;
    if (GetParam() == AIKind::Exe) {
        aiPath = serviceCopy(aiFolder.path(), "aiserv", "mode=ctrl-c\n");
        aiLog = aiFolder.path() + "aiserv.log";
    } else {
        aiPath = aiFolder.path() + "main.py";
        aiLog = aiFolder.path() + "main.log";
        writeText(aiPath, "mode=ctrl-c\n");
    }
    start(serviceCopy(tesselFolder.path(), "tessel", "mode=ctrl-c\n"), aiPath);
    const ProcessId before = state.ai.get().process.pid;
    ASSERT_TRUE(logShows(aiLog, "start pid="));
    // The service itself (python.exe under the interpreter and the launcher for a script) dies.
    const DWORD servicePid = std::strtoul(logValue(readText(aiLog), "pid").c_str(), nullptr, 10);

    killPid(servicePid);
    ASSERT_TRUE(log.waitFor("AI 服务意外停止...等待重启", 3s)) << log.text();
    const auto warned = Clock::now();
    ASSERT_TRUE(waitForNewProcess(state.ai, before, 20s)) << log.text();
    const double restartAfter = secondsSince(warned);
    std::printf("AI restarted %.2f s after the warning\n", restartAfter);
    // Half a second of slack under the roughly 10 s wait before the AI is started again.
    EXPECT_GE(restartAfter, 9.5);
    EXPECT_TRUE(e2e::waitUntil([&] { return log.count("start ai pid=") == 2; }, 5s)) << log.text();
    EXPECT_EQ(log.count("自动重新启动"), 0) << log.text(); // our own start is no comeback
}

// Names the two instances "Exe" and "Py" in the test names.
INSTANTIATE_TEST_SUITE_P(RunFiles, KilledAI, ::testing::Values(AIKind::Exe, AIKind::Py),
                         [](const auto& param) {
                             return std::string(param.param == AIKind::Exe ? "Exe" : "Py");
                         });

TEST_F(GuardOnRealProcesses, AIThatRelaunchesItselfAsPythonIsAdoptedNotStartedTwice) {
    writeText(aiFolder.path() + "main.py", "mode=ctrl-c\n");
    start("", aiFolder.path() + "main.py");
    const std::string aiLog = aiFolder.path() + "main.log";
    ASSERT_TRUE(logShows(aiLog, "start pid="));
    const DWORD oldService = std::strtoul(logValue(readText(aiLog), "pid").c_str(), nullptr, 10);

    // The AI ends and comes back as python.exe with the script on its command line.
    killPid(oldService);
    ASSERT_TRUE(log.waitFor("AI 服务意外停止...等待重启", 3s)) << log.text();
    const std::string python = aiFolder.path() + "python.exe";
    e2e::copyFile(ui::widen(serviceFolder() + "test_service.exe"), ui::widen(python));
    // The script's path is on the command line, as it would be for the AI relaunching itself as
    // python.exe. This is how the guard can take the process for the AI.
    std::wstring commandLine = L"python.exe \"" + ui::widen(aiFolder.path() + "main.py") + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info{};
    ASSERT_TRUE(CreateProcessW(ui::widen(python).c_str(), commandLine.data(), nullptr, nullptr,
                               FALSE, CREATE_NEW_CONSOLE, nullptr, nullptr, &startup, &info));
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);

    const std::string adopted = "AI 服务新进程ID：" + std::to_string(info.dwProcessId);
    ASSERT_TRUE(log.waitFor(adopted, 5s)) << log.text();
    // The adopted process is now in the AI slot, so the wait ending later finds a running AI.
    EXPECT_EQ(state.ai.get().process.pid, info.dwProcessId);
    // The worker's wait ends with the adopted AI alive: nothing is started.
    std::this_thread::sleep_for(11s);
    EXPECT_EQ(log.count("start ai pid="), 1) << log.text();
}

TEST_F(GuardOnRealProcesses, CrashLoopGivesUpOnTheSeventhQuickStopAndStopsBoth) {
    // Each copy lives long enough to count as started, then dies.
    start(serviceCopy(tesselFolder.path(), "tessel", "crash-after=2500\n"),
          serviceCopy(aiFolder.path(), "aiserv", "mode=ctrl-c\n"));
    // Each cycle is about 2.5 s of life plus the restart delay. 120 s leaves room for all seven
    // quick stops on a slow machine.
    ASSERT_TRUE(log.waitFor("Tessel 服务无法启动...停止服务", 120s)) << log.text();
    ASSERT_TRUE(log.waitFor("services stopped", 20s)) << log.text();
    EXPECT_EQ(log.count("Tessel 服务意外停止"), 7) << log.text();
    EXPECT_EQ(log.count("start tessel pid="), 8) << log.text(); // restarted on the seventh too
    EXPECT_EQ(log.count("守护后台服务已停止"), 1) << log.text();
    // Giving up stops both services, not only the one that kept crashing.
    EXPECT_FALSE(real.toolkit.isProcessRunning(state.ai.get().process));
}

TEST_F(GuardOnRealProcesses, StopByTheUserCausesNoRestart) {
    start(serviceCopy(tesselFolder.path(), "tessel", "mode=ctrl-c\n"),
          serviceCopy(aiFolder.path(), "aiserv", "mode=ctrl-c\n"));
    services.stopCommand();
    ASSERT_TRUE(log.waitFor("services stopped", 20s)) << log.text();
    // Leaves time for the event source to report the ends. A restart at this point would show up
    // as an "意外停止" line.
    std::this_thread::sleep_for(3s);
    EXPECT_EQ(log.count("意外停止"), 0) << log.text();
    EXPECT_EQ(log.count("守护后台服务已停止"), 1) << log.text();
}

TEST_F(GuardOnRealProcesses, ExitDuringTheRestartWaitStartsNothing) {
    start(serviceCopy(tesselFolder.path(), "tessel", "mode=ctrl-c\n"),
          serviceCopy(aiFolder.path(), "aiserv", "mode=ctrl-c\n"));
    killPid(state.ai.get().process.pid);
    ASSERT_TRUE(log.waitFor("AI 服务意外停止...等待重启", 3s)) << log.text();
    // Set during the AI's wait before its restart. The 11 s sleep runs past that wait, and only
    // the first "start ai pid=" line may remain.
    state.exitRequested = true;
    std::this_thread::sleep_for(11s);
    EXPECT_EQ(log.count("start ai pid="), 1) << log.text();
}

} // namespace
} // namespace tar::toolkit_e2e
