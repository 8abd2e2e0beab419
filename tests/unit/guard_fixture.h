#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/app_state.h"
#include "app/seams.h"
#include "fakes/fake_clock.h"
#include "fakes/fake_main_view.h"
#include "fakes/fake_process_events.h"
#include "fakes/fake_threads.h"
#include "fakes/fake_toolkit.h"
#include "guard/guard.h"
#include "log/activity_log.h"

namespace tar::test {

class RecordingControls : public ControlPanel {
  public:
    void refreshControls() override {
        std::lock_guard lock(mutex_);
        ++refreshes;
    }
    void disableControls(bool) override {}
    void disableBackendButton(BackendService service) override {
        std::lock_guard lock(mutex_);
        disabled.push_back(service);
    }
    std::vector<BackendService> disabledButtons() {
        std::lock_guard lock(mutex_);
        return disabled;
    }

  private:
    std::mutex mutex_;
    int refreshes = 0;
    std::vector<BackendService> disabled;
};

class RecordingCommands : public ServiceCommands {
  public:
    void startCommand() override {}
    void stopCommand() override {
        {
            std::lock_guard lock(mutex_);
            ++stops_;
        }
        if (onStop) {
            onStop();
        }
    }
    int stops() {
        std::lock_guard lock(mutex_);
        return stops_;
    }
    std::function<void()> onStop;

  private:
    std::mutex mutex_;
    int stops_ = 0;
};

// Starts the run files through the fake toolkit, as the service start routines do.
class ToolkitStarter : public ServiceStarter {
  public:
    ToolkitStarter(FakeToolkit& toolkit, AppState& state) : toolkit_(toolkit), state_(state) {}
    bool startTesselService() override {
        if (beforeTesselStarts) {
            beforeTesselStarts();
        }
        const bool ok = toolkit_.startProgram(state_.settings.get().TesselPath, state_.tessel);
        if (afterTesselStarts) {
            afterTesselStarts();
        }
        return ok;
    }
    bool startAIService() override {
        if (!whileAIStarts) {
            return toolkit_.startProgram(state_.settings.get().AIPath, state_.ai);
        }
        // As a real start: the process exists for a while before it is recorded, and the slot's
        // launch lock is held until then.
        std::lock_guard launch(state_.ai.launchMutex());
        const ProcessRef process = toolkit_.spawn();
        whileAIStarts(process);
        state_.ai.set({process, toolkit_.findMainWindow(process.pid)});
        return true;
    }
    // Runs between the creation of the AI's process and its recording.
    std::function<void(const ProcessRef&)> whileAIStarts;
    // Runs as the Tessel service is about to be started.
    std::function<void()> beforeTesselStarts;
    // Runs once the Tessel's process is recorded, before its start returns (a real start still
    // looks for the console window then).
    std::function<void()> afterTesselStarts;

  private:
    FakeToolkit& toolkit_;
    AppState& state_;
};

// Holds a thread inside one pause length until the test lets it go.
class PauseGate {
  public:
    explicit PauseGate(std::int64_t ms) : ms_(ms) {}
    void onPause(std::int64_t ms) {
        if (ms != ms_) {
            return;
        }
        std::unique_lock lock(mutex_);
        ++entered_;
        changed_.notify_all();
        changed_.wait(lock, [&] { return released_; });
    }
    void waitEntered(int times = 1) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return entered_ >= times; });
    }
    int entered() {
        std::lock_guard lock(mutex_);
        return entered_;
    }
    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

  private:
    std::int64_t ms_;
    std::mutex mutex_;
    std::condition_variable changed_;
    int entered_ = 0;
    bool released_ = false;
};

// Waits (in real time, bounded) for something a guard thread does; a synchronisation, not a
// timing check.
inline bool eventually(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

inline constexpr const char* kTesselPath = "C:\\Tessel DRX\\run & go.bat";
inline constexpr const char* kAIPath = "C:\\ai (x86)\\main.py";

struct GuardFixture : ::testing::Test {
    GuardFixture() {
        log.setView(&view);
        view.setLogSource(&log);
        Settings settings;
        settings.TesselPath = kTesselPath;
        settings.AIPath = kAIPath;
        settings.AIFileName = "main.py";
        settings.Guard = true;
        state.settings.set(settings);
        state.tesselFileExists = true;
        state.aiFileExists = true;
        starter.startTesselService();
        starter.startAIService();
        state.servicesStarted = true;
    }
    ~GuardFixture() override {
        gateRelease();
        guard.stopGuard();
        threads.joinAll();
    }

    void gateRelease() {
        if (gate) {
            gate->release();
        }
    }
    // Every pause of this length blocks until the gate is released.
    PauseGate& gateOn(std::int64_t ms) {
        gate = std::make_unique<PauseGate>(ms);
        toolkit.onPause = [this](std::int64_t pauseMs) { gate->onPause(pauseMs); };
        return *gate;
    }
    // The give-up's stop command runs the stop sequence's stopGuard on a thread of its own.
    void stopCommandStopsGuard() {
        commands.onStop = [this] {
            state.servicesStarted = false;
            threads.startDetached([this] { guard.stopGuard(); });
        };
    }

    ProcessRef tesselProcess() { return state.tessel.get().process; }
    ProcessRef aiProcess() { return state.ai.get().process; }

    // The service's process dies and the watchers hear of it.
    void killTessel() {
        const ProcessRef process = tesselProcess();
        toolkit.kill(process.pid);
        events.deliver({ProcessEventKind::Deleted, "cmd.exe", process.pid,
                        "C:\\Windows\\system32\\cmd.exe /c \"C:\\Tessel DRX\\run & go.bat\"",
                        "C:\\Windows\\system32\\cmd.exe", process.createdAt});
    }
    void killAI() {
        const ProcessId pid = aiProcess().pid;
        toolkit.kill(pid);
        events.deliver({ProcessEventKind::Deleted, "cmd.exe", pid,
                        "C:\\Windows\\system32\\cmd.exe /c py \"C:\\ai (x86)\\main.py\"",
                        "C:\\Windows\\system32\\cmd.exe"});
    }
    int startsOf(const std::string& path) {
        int n = 0;
        for (const auto& p : toolkit.started()) {
            n += p == path ? 1 : 0;
        }
        return n;
    }
    int pausesOf(std::int64_t ms) {
        int n = 0;
        for (auto p : toolkit.pauses()) {
            n += p == ms ? 1 : 0;
        }
        return n;
    }
    // The log's texts without level tag and time.
    std::vector<std::string> logTexts() {
        std::vector<std::string> texts;
        for (auto& line : view.logTexts()) {
            const auto at = line.find("  ");
            texts.push_back(at == std::string::npos ? line : line.substr(at + 2));
        }
        return texts;
    }
    void expectNoGuardThreads() {
        const auto s = guard.snapshot();
        EXPECT_FALSE(s.tesselWatcher);
        EXPECT_FALSE(s.aiCreationWatcher);
        EXPECT_FALSE(s.aiDeletionWatcher);
        EXPECT_FALSE(s.aiRestartWorker);
        EXPECT_FALSE(s.aiRestartPending);
        EXPECT_FALSE(s.tesselRestartWorker);
        EXPECT_FALSE(s.tesselRestartPending);
    }

    FakeClock clock;
    ActivityLog log{clock};
    FakeMainView view;
    AppState state;
    FakeToolkit toolkit{clock};
    RecordingControls controls;
    RecordingCommands commands;
    ToolkitStarter starter{toolkit, state};
    FakeProcessEvents events;
    FakeThreads threads;
    std::unique_ptr<PauseGate> gate;
    Guard guard{GuardDeps{state, log, toolkit, controls, commands, starter, clock, events}};
};

} // namespace tar::test
