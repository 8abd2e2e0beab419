#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "fakes/fake_clock.h"
#include "proc/toolkit.h"

namespace tar::test {

// A toolkit over imaginary processes, each with one console window. A process is known by its
// identifier and creation time, as the real toolkit knows it through the handle it holds. Pauses
// advance the virtual clock at once (an `onPause` hook may block to let a test act during a wait).
class FakeToolkit : public ProcessToolkit {
  public:
    struct Process {
        std::uint64_t createdAt = 0;
        WindowHandle window = 0;
    };

    explicit FakeToolkit(FakeClock& clock) : clock_(clock) {}

    // --- test controls --------------------------------------------------------------------
    // Paths whose start fails (no process).
    std::set<std::string> failingPaths;
    // Paths whose process starts and dies at once (the start reports failure).
    std::set<std::string> dyingPaths;
    // Called on the pausing thread before the clock advances.
    std::function<void(std::int64_t ms)> onPause;
    // Called on the asking thread before the answer is looked up (so a test can hold it there,
    // or change the world at that moment).
    std::function<void(ProcessId pid)> onIdentify;
    std::function<void(WindowHandle window)> onIsWindow;
    std::function<void(const ProcessRef& process)> onExitCode;
    std::function<void(const ProcessRef& process)> onIsProcessRunning;
    // Show and hide requests take effect only after this many pauses, as a real console's own
    // thread carries them out a moment later (0 = at once).
    int pausesUntilShown = 0;

    // Adds a running process (with a window when `withWindow`); returns its reference.
    ProcessRef spawn(bool withWindow = true) {
        std::lock_guard lock(mutex_);
        return spawnLocked(withWindow);
    }
    // The process ends; its window goes with it, unless `windowOutlivesIt` (a console that
    // stays open after its process is gone).
    void kill(ProcessId pid, bool windowOutlivesIt = false) {
        std::lock_guard lock(mutex_);
        auto it = processes_.find(pid);
        if (it != processes_.end()) {
            if (!windowOutlivesIt) {
                windows_.erase(it->second.window);
            }
            processes_.erase(it);
        }
    }
    // The process ends and the system gives its identifier to a newer, unrelated process (with
    // a window of its own when `withWindow`).
    ProcessRef reuse(ProcessId pid, bool withWindow = true) {
        kill(pid);
        std::lock_guard lock(mutex_);
        const ProcessId next = nextPid_;
        nextPid_ = pid;
        const ProcessRef ref = spawnLocked(withWindow);
        nextPid_ = next;
        return ref;
    }
    // The exit code an ended process reports (none: it cannot be read).
    void setExitCode(ProcessId pid, std::uint32_t code) {
        std::lock_guard lock(mutex_);
        exitCodes_[pid] = code;
    }
    bool running(ProcessId pid) {
        std::lock_guard lock(mutex_);
        return processes_.count(pid) != 0;
    }
    std::vector<std::string> started() {
        std::lock_guard lock(mutex_);
        return started_;
    }
    std::vector<std::int64_t> pauses() {
        std::lock_guard lock(mutex_);
        return pauses_;
    }
    std::vector<ProcessId> ended() {
        std::lock_guard lock(mutex_);
        return ended_;
    }

    // --- ProcessToolkit -------------------------------------------------------------------
    void pause(std::int64_t ms) override {
        if (onPause) {
            onPause(ms);
        }
        {
            std::lock_guard lock(mutex_);
            pauses_.push_back(ms);
            for (auto it = pendingShows_.begin(); it != pendingShows_.end();) {
                if (--it->pausesLeft > 0) {
                    ++it;
                    continue;
                }
                auto window = windows_.find(it->window);
                if (window != windows_.end()) {
                    window->second = it->show;
                }
                it = pendingShows_.erase(it);
            }
        }
        if (ms > 0) {
            clock_.advanceMs(ms);
        }
    }
    bool pauseUnlessStopped(std::int64_t ms, std::stop_token stop) override {
        if (stop.stop_requested()) {
            return false;
        }
        pause(ms);
        return !stop.stop_requested();
    }
    bool isProcessRunning(const ProcessRef& process) override {
        if (onIsProcessRunning) {
            onIsProcessRunning(process);
        }
        std::lock_guard lock(mutex_);
        return isRunningLocked(process);
    }
    std::optional<std::uint32_t> exitCode(const ProcessRef& process) override {
        if (onExitCode) {
            onExitCode(process);
        }
        std::lock_guard lock(mutex_);
        auto code = exitCodes_.find(process.pid);
        if (process.pid == 0 || isRunningLocked(process) || code == exitCodes_.end()) {
            return std::nullopt;
        }
        return code->second;
    }
    ProcessRef identify(ProcessId pid) override {
        if (onIdentify) {
            onIdentify(pid);
        }
        std::lock_guard lock(mutex_);
        auto it = processes_.find(pid);
        return it == processes_.end() ? ProcessRef{} : ProcessRef{pid, it->second.createdAt};
    }
    bool startProgram(const std::string& path, ServiceSlot& slot) override {
        std::lock_guard lock(mutex_);
        if (isRunningLocked(slot.get().process)) {
            return true;
        }
        started_.push_back(path);
        if (failingPaths.count(path) != 0) {
            slot.set({});
            return false;
        }
        ProcessRef ref = spawnLocked(true);
        ServiceRecord record{ref, processes_[ref.pid].window};
        if (dyingPaths.count(path) != 0) {
            windows_.erase(record.window);
            processes_.erase(ref.pid);
            slot.set({ref, 0});
            return false;
        }
        slot.set(record);
        return true;
    }
    void endProcess(ServiceSlot& slot) override {
        ServiceRecord record = slot.get();
        {
            std::lock_guard lock(mutex_);
            if (isRunningLocked(record.process)) {
                ended_.push_back(record.process.pid);
            }
        }
        if (isProcessRunning(record.process)) {
            pause(5000);
        }
        kill(record.process.pid);
        slot.clear();
    }
    bool terminateProcessById(const ProcessRef& process) override {
        std::lock_guard lock(mutex_);
        if (!isRunningLocked(process)) {
            return false;
        }
        windows_.erase(processes_[process.pid].window);
        processes_.erase(process.pid);
        return true;
    }
    WindowHandle findMainWindow(ProcessId pid) override {
        std::lock_guard lock(mutex_);
        auto it = processes_.find(pid);
        return it == processes_.end() ? 0 : it->second.window;
    }
    bool isWindow(WindowHandle window) override {
        if (onIsWindow) {
            onIsWindow(window);
        }
        std::lock_guard lock(mutex_);
        return window != 0 && windows_.count(window) != 0;
    }
    bool isWindowVisible(WindowHandle window) override {
        std::lock_guard lock(mutex_);
        auto it = windows_.find(window);
        return it != windows_.end() && it->second;
    }
    void showWindow(WindowHandle window, bool show) override {
        std::lock_guard lock(mutex_);
        if (pausesUntilShown > 0) {
            pendingShows_.push_back({window, show, pausesUntilShown});
            return;
        }
        auto it = windows_.find(window);
        if (it != windows_.end()) {
            it->second = show;
        }
    }
    void bringToFront(WindowHandle) override {}

  private:
    bool isRunningLocked(const ProcessRef& process) {
        if (process.pid == 0) {
            return false;
        }
        auto it = processes_.find(process.pid);
        return it != processes_.end() &&
               (process.createdAt == 0 || it->second.createdAt == process.createdAt);
    }
    ProcessRef spawnLocked(bool withWindow) {
        const ProcessId pid = nextPid_;
        nextPid_ += 4;
        // A millisecond apart, as the system would tell them.
        Process process{nextCreated_ += 10000, withWindow ? nextWindow_++ : 0};
        processes_[pid] = process;
        if (withWindow) {
            windows_[process.window] = false; // services start hidden
        }
        return {pid, process.createdAt};
    }

    FakeClock& clock_;
    std::mutex mutex_;
    std::map<ProcessId, Process> processes_;
    std::map<ProcessId, std::uint32_t> exitCodes_;
    std::map<WindowHandle, bool> windows_; // window -> visible
    std::vector<std::string> started_;
    std::vector<std::int64_t> pauses_;
    struct PendingShow {
        WindowHandle window;
        bool show;
        int pausesLeft;
    };
    std::vector<PendingShow> pendingShows_;
    std::vector<ProcessId> ended_;
    ProcessId nextPid_ = 1000;
    std::uint64_t nextCreated_ = 1;
    WindowHandle nextWindow_ = 0x10010;
};

} // namespace tar::test
