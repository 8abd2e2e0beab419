#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <stop_token>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "app/seams.h"
#include "fakes/fake_scheduler.h"
#include "fakes/fake_toolkit.h"
#include "fakes/kernel_threads.h"
#include "platform/process_events.h"
#include "platform/threads.h"

namespace tar::test {

// A thread the program starts itself (the guard's restart worker, say) joins the schedule only at
// its first step point. Until it gets there, virtual time must not move on, or its first wait
// would begin at a moment real time chose: so the task that started it holds on (running, so the
// scheduler does not take it for blocked) until the new threads no longer run.

// Waits until the threads that are not in `before` have stopped running (they wait for the
// baton, or have ended). New threads are told by their ids, not by a count: one that another
// thread's end hides in the count would be missed.
inline void letNewThreadsArrive(const std::set<long>& before) {
#if defined(__linux__)
    // Long: on a loaded machine a new thread can wait a while before it first runs.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    int quiet = 0;
    while (quiet < 3 && std::chrono::steady_clock::now() < deadline) {
        bool running = false;
        for (const long tid : processThreads()) {
            running = running || (before.count(tid) == 0 && kernelThreadState(tid) == 'R');
        }
        quiet = running ? 0 : quiet + 1;
        std::this_thread::yield();
    }
#else
    (void)before;
#endif
}

// Runs `work` on a task; a thread it starts reaches its first step point before the task goes on.
template <typename Work> auto settlingNewThreads(Work&& work) {
    const std::set<long> before = processThreads();
    if constexpr (std::is_void_v<decltype(work())>) {
        work();
        letNewThreadsArrive(before);
    } else {
        auto result = work();
        letNewThreadsArrive(before);
        return result;
    }
}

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

// The guard as the start and stop sequences switch it: a worker that starting the guard makes
// reaches its first step point before the sequence goes on.
class ScheduledGuardSwitch : public GuardSwitch {
  public:
    explicit ScheduledGuardSwitch(GuardSwitch& guard) : guard_(guard) {}
    void startGuard() override {
        settlingNewThreads([&] { guard_.startGuard(); });
    }
    void stopGuard() override { guard_.stopGuard(); }

  private:
    GuardSwitch& guard_;
};

// Process events as the system's watchers report them: late, and each watch on a thread of its
// own (here a scheduler task), so a callback runs between the program's other steps. An event
// reaches the watches of its kind that are live when it happens, each after the delay given
// with it, in due order; a watch that stops drops what it has not yet delivered.
class ScheduledProcessEvents : public ProcessEventSource {
    struct Item {
        std::int64_t dueMs = 0;
        std::uint64_t order = 0;
        ProcessEvent event;
    };
    struct WatchState {
        ProcessEventKind kind = ProcessEventKind::Created;
        ProcessEventCallback callback;
        std::stop_source stop;
        // Requested when an event arrives or the watch is stopped: the task's wait ends then.
        std::stop_source wake;
        std::vector<Item> queue;
        bool inCallback = false;
        ProcessId current = 0;
        bool closing = false; // takes no more events
        bool done = false;    // the task has run to its end
    };

  public:
    // Called on a watch's task: just before its callback runs, after it has returned, and for
    // each event the watch drops.
    using Hook = std::function<void(const ProcessEvent& event)>;

    explicit ScheduledProcessEvents(FakeScheduler& scheduler) : scheduler_(scheduler) {}
    // Set before any watch starts.
    Hook onDelivering;
    Hook onHandled;
    Hook onDropped;
    // Called as a watch becomes live, on the thread that asked for it.
    std::function<void(ProcessEventKind kind)> onWatching;

    std::unique_ptr<ProcessWatch> watchProcessEvents(ProcessEventKind kind,
                                                     ProcessEventCallback callback) override {
        // A watch is live a moment after it is asked for: what ends meanwhile is not reported.
        scheduler_.yield();
        if (onWatching) {
            onWatching(kind);
        }
        auto state = std::make_shared<WatchState>();
        state->kind = kind;
        state->callback = std::move(callback);
        {
            std::lock_guard lock(mutex_);
            watches_.push_back(state);
        }
        scheduler_.startTask([this, state] { run(*state); });
        return std::make_unique<Watch>(*this, state);
    }

    // The event happens now; each live watch of its kind gets it `delayMs` later. Returns how
    // many watches will get it.
    int publish(const ProcessEvent& event, std::int64_t delayMs) {
        const std::int64_t due = scheduler_.nowMs() + std::max<std::int64_t>(delayMs, 0);
        std::lock_guard lock(mutex_);
        int n = 0;
        for (auto& watch : watches_) {
            if (watch->kind != event.kind || watch->closing || watch->stop.stop_requested()) {
                continue;
            }
            watch->queue.push_back({due, ++order_, event});
            watch->wake.request_stop();
            ++n;
        }
        return n;
    }
    // Events published and not yet handled or dropped.
    int pending() {
        std::lock_guard lock(mutex_);
        int n = 0;
        for (const auto& watch : watches_) {
            n += static_cast<int>(watch->queue.size()) + (watch->inCallback ? 1 : 0);
        }
        return n;
    }
    bool pendingFor(ProcessId pid) {
        std::lock_guard lock(mutex_);
        for (const auto& watch : watches_) {
            if (watch->inCallback && watch->current == pid) {
                return true;
            }
            for (const auto& item : watch->queue) {
                if (item.event.processId == pid) {
                    return true;
                }
            }
        }
        return false;
    }
    long long delivered() {
        std::lock_guard lock(mutex_);
        return delivered_;
    }

  private:
    class Watch : public ProcessWatch {
      public:
        Watch(ScheduledProcessEvents& owner, std::shared_ptr<WatchState> state)
            : owner_(owner), state_(std::move(state)) {}
        ~Watch() override {
            requestStop();
            // A wait on virtual time: the task may be inside a callback that waits too.
            while (!finished()) {
                owner_.scheduler_.sleep(1);
            }
            std::lock_guard lock(owner_.mutex_);
            auto& all = owner_.watches_;
            all.erase(std::remove(all.begin(), all.end(), state_), all.end());
        }
        void requestStop() override {
            std::lock_guard lock(owner_.mutex_);
            state_->stop.request_stop();
            state_->wake.request_stop();
        }
        bool finished() const override {
            std::lock_guard lock(owner_.mutex_);
            return state_->done;
        }

      private:
        ScheduledProcessEvents& owner_;
        std::shared_ptr<WatchState> state_;
    };

    // Long enough that an idle watch never decides when virtual time moves.
    static constexpr std::int64_t kIdleMs = 3'600'000;

    void run(WatchState& watch) {
        for (;;) {
            const std::int64_t now = scheduler_.nowMs();
            std::optional<ProcessEvent> event;
            std::int64_t wait = kIdleMs;
            std::stop_token wake;
            {
                std::lock_guard lock(mutex_);
                if (watch.stop.stop_requested()) {
                    break;
                }
                if (watch.wake.stop_requested()) {
                    watch.wake = std::stop_source();
                }
                const auto next = std::min_element(
                    watch.queue.begin(), watch.queue.end(), [](const Item& a, const Item& b) {
                        return a.dueMs != b.dueMs ? a.dueMs < b.dueMs : a.order < b.order;
                    });
                if (next != watch.queue.end() && next->dueMs <= now) {
                    event = next->event;
                    watch.queue.erase(next);
                    watch.inCallback = true;
                    watch.current = event->processId;
                } else if (next != watch.queue.end()) {
                    wait = next->dueMs - now;
                }
                wake = watch.wake.get_token();
            }
            if (!event) {
                scheduler_.sleepUnlessStopped(wait, wake);
                continue;
            }
            if (onDelivering) {
                onDelivering(*event);
            }
            const WatchResult result =
                settlingNewThreads([&] { return watch.callback(*event, watch.stop.get_token()); });
            if (onHandled) {
                onHandled(*event);
            }
            {
                std::lock_guard lock(mutex_);
                watch.inCallback = false;
                ++delivered_;
            }
            if (result == WatchResult::StopWatching) {
                break;
            }
        }
        std::vector<Item> dropped;
        {
            std::lock_guard lock(mutex_);
            watch.closing = true;
            dropped.swap(watch.queue);
        }
        for (const auto& item : dropped) {
            if (onDropped) {
                onDropped(item.event);
            }
        }
        std::lock_guard lock(mutex_);
        watch.done = true;
    }

    FakeScheduler& scheduler_;
    std::mutex mutex_;
    std::vector<std::shared_ptr<WatchState>> watches_;
    std::uint64_t order_ = 0;
    long long delivered_ = 0;
};

// The fake toolkit under the scheduler: every call is a step point, pauses are virtual waits.
// A start and an end go as the real toolkit's do: the process is recorded before the window
// lookup's pause, and an end sends Ctrl+C, waits out the grace time and only then terminates.
// It remembers which processes and windows it acted on, so a test can tell the program's own
// processes from others.
class ScheduledToolkit : public FakeToolkit {
  public:
    static constexpr std::int64_t kWindowLookupDelayMs = 999;
    static constexpr std::int64_t kStopGraceMs = 5000;
    static constexpr std::int64_t kKeyHoldMs = 10;

    ScheduledToolkit(FakeClock& clock, FakeScheduler& scheduler)
        : FakeToolkit(clock), scheduler_(scheduler) {}

    // Called (outside the toolkit's locks) for each process the program starts, and for each
    // process that ends because of the program (its Ctrl+C or a forced end).
    std::function<void(const std::string& path, const ProcessRef& process)> onStarted;
    std::function<void(const ProcessRef& process)> onEnded;
    // Called as a start of `path` begins, before anything is looked at.
    std::function<void(const std::string& path)> onLaunching;
    // How long after a Ctrl+C the process ends by itself; negative when it ignores Ctrl+C.
    std::function<std::int64_t(const ProcessRef& process)> onCtrlC;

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
        launch(path, +1);
        if (onLaunching) {
            onLaunching(path);
        }
        scheduler_.yield();
        ProcessRef process;
        {
            std::lock_guard launching(slot.launchMutex());
            if (FakeToolkit::isProcessRunning(slot.get().process)) {
                launch(path, -1);
                return true;
            }
            process = spawn();
            // Recorded at once, so a stop during the pause below still finds the process.
            slot.set({process, 0});
        }
        if (onStarted) {
            onStarted(path, process);
        }
        pause(kWindowLookupDelayMs);
        const bool alive = isProcessRunning(process);
        const WindowHandle window = alive ? findMainWindow(process.pid) : 0;
        // Unless a stop during the pause cleared the record, or a newer start replaced it.
        slot.replaceIfAbout(process, {process, window});
        const bool ok = window != 0 ? FakeToolkit::isWindow(window) : alive;
        launch(path, -1);
        return ok;
    }
    void endProcess(ServiceSlot& slot) override {
        scheduler_.yield();
        const ServiceRecord record = slot.get();
        if (FakeToolkit::isProcessRunning(record.process)) {
            touch(record.process.pid, "sent Ctrl+C");
            const std::int64_t endsAfter = onCtrlC ? onCtrlC(record.process) : 0;
            if (endsAfter >= 0) {
                endLater(record.process, endsAfter);
            }
            if (record.window != 0) {
                touchWindow(record.window, "sent keys");
                pause(kKeyHoldMs);
                pause(kKeyHoldMs);
            }
            pause(kStopGraceMs);
        }
        if (isProcessRunning(record.process)) {
            terminateProcessById(record.process);
        }
        if (FakeToolkit::isWindow(record.window)) {
            touchWindow(record.window, "sent WM_CLOSE");
        }
        slot.replaceIfAbout(record.process, {});
    }
    bool terminateProcessById(const ProcessRef& process) override {
        scheduler_.yield();
        touch(process.pid, "terminated");
        const bool ended = FakeToolkit::terminateProcessById(process);
        if (ended) {
            std::lock_guard lock(touchMutex_);
            ++terminations_;
        }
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
        touchWindow(window, show ? "shown" : "hidden");
        FakeToolkit::showWindow(window, show);
    }

    // The process ends by itself `ms` from now, unless it has ended before.
    void endLater(const ProcessRef& process, std::int64_t ms) {
        scheduler_.startTask([this, process, ms] {
            scheduler_.sleep(ms);
            if (FakeToolkit::terminateProcessById(process) && onEnded) {
                onEnded(process);
            }
        });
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
    // Launches of `path` under way now, and begun or ended so far (each counts twice).
    int launchesUnderWay(const std::string& path) {
        std::lock_guard lock(touchMutex_);
        return launching_[path];
    }
    long long launchEdges(const std::string& path) {
        std::lock_guard lock(touchMutex_);
        return launchEdges_[path];
    }
    // Running processes the program ended by force.
    long long terminations() {
        std::lock_guard lock(touchMutex_);
        return terminations_;
    }

  private:
    void launch(const std::string& path, int step) {
        std::lock_guard lock(touchMutex_);
        launching_[path] += step;
        ++launchEdges_[path];
    }
    void touch(ProcessId pid, const char* what) {
        std::lock_guard lock(touchMutex_);
        if (guardedPids_.count(pid) != 0) {
            touched_.push_back("process " + std::to_string(pid) + " " + what);
        }
    }
    void touchWindow(WindowHandle window, const char* what) {
        std::lock_guard lock(touchMutex_);
        if (guardedWindows_.count(window) != 0) {
            touched_.push_back("window " + std::to_string(window) + " " + what);
        }
    }

    FakeScheduler& scheduler_;
    std::mutex touchMutex_;
    std::set<ProcessId> guardedPids_;
    std::set<WindowHandle> guardedWindows_;
    std::vector<std::string> touched_;
    std::map<std::string, int> launching_;
    std::map<std::string, long long> launchEdges_;
    long long terminations_ = 0;
};

} // namespace tar::test
