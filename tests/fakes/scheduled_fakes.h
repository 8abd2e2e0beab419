#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "fakes/fake_scheduler.h"
#include "fakes/fake_toolkit.h"
#include "platform/threads.h"

namespace tar::test {

// Detached work runs as scheduler tasks.
class ScheduledThreads : public Threads {
  public:
    explicit ScheduledThreads(FakeScheduler& scheduler) : scheduler_(scheduler) {}
    void startDetached(std::function<void()> work) override {
        scheduler_.startTask(std::move(work));
    }

  private:
    FakeScheduler& scheduler_;
};

// The fake toolkit under the scheduler: every call is a step point, pauses are virtual waits.
// It remembers which processes the program started, and which processes and windows it acted
// on, so a test can tell the program's own processes from others.
class ScheduledToolkit : public FakeToolkit {
  public:
    ScheduledToolkit(FakeClock& clock, FakeScheduler& scheduler)
        : FakeToolkit(clock), scheduler_(scheduler) {}

    // Called (outside the toolkit's lock) for each process the program starts or ends.
    std::function<void(const std::string& path, const ProcessRef& process)> onStarted;
    std::function<void(const ProcessRef& process)> onEnded;

    void pause(std::int64_t ms) override {
        scheduler_.sleep(ms);
        FakeToolkit::pause(0); // pending shows; the scheduler keeps the time
    }
    bool pauseUnlessStopped(std::int64_t ms, std::stop_token stop) override {
        const bool full = scheduler_.sleepUnlessStopped(ms, stop);
        FakeToolkit::pause(0);
        return full && !stop.stop_requested();
    }
    bool isProcessRunning(const ProcessRef& process) override {
        scheduler_.yield();
        return FakeToolkit::isProcessRunning(process);
    }
    ProcessRef identify(ProcessId pid) override {
        scheduler_.yield();
        return FakeToolkit::identify(pid);
    }
    bool startProgram(const std::string& path, ServiceSlot& slot) override {
        scheduler_.yield();
        const ProcessRef before = slot.get().process;
        const bool ok = FakeToolkit::startProgram(path, slot);
        const ProcessRef after = slot.get().process;
        if (after.pid != 0 && !(after == before) && onStarted) {
            onStarted(path, after);
        }
        scheduler_.yield();
        return ok;
    }
    void endProcess(ServiceSlot& slot) override {
        scheduler_.yield();
        const ProcessRef process = slot.get().process;
        touch(process.pid, "ended through its slot");
        const bool wasRunning = FakeToolkit::isProcessRunning(process);
        FakeToolkit::endProcess(slot);
        if (wasRunning && onEnded) {
            onEnded(process);
        }
    }
    bool terminateProcessById(const ProcessRef& process) override {
        scheduler_.yield();
        touch(process.pid, "terminated");
        const bool ended = FakeToolkit::terminateProcessById(process);
        if (ended && onEnded) {
            onEnded(process);
        }
        return ended;
    }
    WindowHandle findMainWindow(ProcessId pid) override {
        scheduler_.yield();
        return FakeToolkit::findMainWindow(pid);
    }
    void showWindow(WindowHandle window, bool show) override {
        scheduler_.yield();
        {
            std::lock_guard lock(touchMutex_);
            if (guardedWindows_.count(window) != 0) {
                touched_.push_back("window " + std::to_string(window) +
                                   (show ? " shown" : " hidden"));
            }
        }
        FakeToolkit::showWindow(window, show);
    }

    // Processes and windows the program must never act on.
    void protect(const ProcessRef& process, WindowHandle window) {
        std::lock_guard lock(touchMutex_);
        guardedPids_.insert(process.pid);
        if (window != 0) {
            guardedWindows_.insert(window);
        }
    }
    std::vector<std::string> touched() {
        std::lock_guard lock(touchMutex_);
        return touched_;
    }

  private:
    void touch(ProcessId pid, const char* what) {
        std::lock_guard lock(touchMutex_);
        if (guardedPids_.count(pid) != 0) {
            touched_.push_back("process " + std::to_string(pid) + " " + what);
        }
    }

    FakeScheduler& scheduler_;
    std::mutex touchMutex_;
    std::set<ProcessId> guardedPids_;
    std::set<WindowHandle> guardedWindows_;
    std::vector<std::string> touched_;
};

} // namespace tar::test
