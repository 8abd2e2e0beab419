#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "fakes/fake_clock.h"
#include "fakes/joinable_threads.h"
#include "fakes/kernel_threads.h"

namespace tar::test {

// Runs the program's threads one step at a time, in an order a seed chooses, on virtual time.
//
// Every thread that takes part is a task; exactly one task runs at a time (it holds the baton).
// A task gives the baton back at each step point (`yield`) and at each wait (`sleep`), and the
// seed picks the next task among those that may run. Waits cost no real time: when no task may
// run, the virtual clock jumps to the earliest wake-up, once no thread of the process runs
// outside the schedule. A wait with a stop token ends as soon as its stop is requested.
//
// Threads started through `startTask` are tasks from their first instruction. A thread the
// program starts itself (a std::jthread, say) becomes a task at its first step point; until then
// it runs beside the baton holder.
//
// A task can also block where the scheduler cannot see it: on a mutex, a condition variable or
// a join. A monitor thread notices that the baton holder sleeps in the kernel (Linux: its state
// in /proc) and hands the baton on; the blocked task rejoins at its next step point. Only those
// moments run two threads at once. When every task is blocked like that and none waits on
// virtual time, the program has deadlocked: `deadlocked()` says so, and the monitor prints it.
//
// A run that has gone wrong must still end: after a deadlock, or once the test calls `release`,
// the baton is no longer enforced. Every thread then runs free, each wait only moves virtual time
// on, and the threads can reach their ends and be joined.
class FakeScheduler {
  public:
    FakeScheduler(std::uint64_t seed, FakeClock& clock) : rng_(seed), clock_(clock) {
        monitor_ = std::thread([this] { monitor(); });
    }
    ~FakeScheduler() {
        {
            std::lock_guard lock(mutex_);
            ending_ = true;
            changed_.notify_all();
        }
        monitor_.join();
        joinAll();
    }
    FakeScheduler(const FakeScheduler&) = delete;
    FakeScheduler& operator=(const FakeScheduler&) = delete;

    // The calling thread (the test's) becomes a task and holds the baton.
    void enter() {
        auto lock = lockCounted();
        Task* task = addTask(lock);
        bindThread(task);
        if (holder_ == nullptr) {
            holder_ = task;
            task->state = State::Running;
            task->holding = true;
        } else {
            task->state = State::Ready;
            waitForBaton(lock, task);
        }
    }
    // The calling task is done with the schedule (it ends, or leaves the test's schedule).
    void leave() {
        auto lock = lockCounted();
        Task* task = findTask();
        if (task == nullptr) {
            return;
        }
        task->state = State::Done;
        task->holding = false;
        if (holder_ == task && !free_) {
            holder_ = nullptr;
            chooseNext(lock);
        }
    }

    // Starts `work` on a real thread that is a task from the start.
    void startTask(std::function<void()> work) {
        auto lock = lockCounted();
        Task* task = addTask(lock);
        task->state = State::Ready;
        threads_.start([this, task, work = std::move(work)] {
            {
                auto inner = lockCounted();
                bindThread(task);
                waitForBaton(inner, task);
            }
            work();
            leave();
        });
    }

    // A step point: the seed may let another task run first.
    void yield() { park(State::Ready, 0, std::nullopt); }
    // A wait of `ms` virtual milliseconds.
    void sleep(std::int64_t ms) { park(ms > 0 ? State::Sleeping : State::Ready, ms, std::nullopt); }
    // The same, ended early when `stop` is requested; false then.
    bool sleepUnlessStopped(std::int64_t ms, std::stop_token stop) {
        if (stop.stop_requested()) {
            yield();
            return false;
        }
        park(State::Sleeping, std::max<std::int64_t>(ms, 0), stop);
        return !stop.stop_requested();
    }

    std::int64_t nowMs() {
        auto lock = lockCounted();
        return now_;
    }
    // Tasks other than the caller that have not ended.
    int othersAlive() {
        auto lock = lockCounted();
        Task* self = findTask();
        int n = 0;
        for (const auto& task : tasks_) {
            n += task.get() != self && task->state != State::Done ? 1 : 0;
        }
        return n;
    }
    bool deadlocked() const { return deadlocked_; }
    // Figures: baton hand-overs, and hand-overs because the holder blocked unseen.
    long long switches() const { return switches_; }
    long long blockedHandOvers() const { return blocked_; }

    // Joins every thread started by startTask (they must have ended or be about to).
    void joinAll() { threads_.joinAll(); }

    // Stops enforcing the baton: every thread runs free from here on, and each wait only moves
    // virtual time on. For a run that has gone wrong, so that its threads end all the same.
    void release() {
        auto lock = lockCounted();
        releaseLocked();
    }

  private:
    enum class State { Ready, Running, Sleeping, Detached, Done };
    struct Task {
        int id = 0;
        long tid = 0;
        State state = State::Ready;
        // Set once the thread has taken the baton it was given: until then it may still sleep
        // in waitForBaton (or wait for mutex_ there), which is no block the monitor should see.
        bool holding = false;
        std::int64_t wakeAt = 0;
        std::optional<std::stop_token> stop;
    };

    // The scheduler's lock, for any thread but the monitor: while it waits for it, it is on its
    // way into the schedule, and time does not move on without it.
    std::unique_lock<std::mutex> lockCounted() {
        ++arriving_;
        std::unique_lock lock(mutex_);
        --arriving_;
        return lock;
    }

    Task* addTask(std::unique_lock<std::mutex>&) {
        tasks_.push_back(std::make_unique<Task>());
        Task* task = tasks_.back().get();
        task->id = static_cast<int>(tasks_.size());
        return task;
    }
    // The calling thread runs `task`. A Detached task whose kernel id (or std::thread::id) has
    // been handed to this thread has ended: were it kept, its id would report this thread's
    // state.
    void bindThread(Task* task) {
        task->tid = currentThreadId();
        Task*& bound = byThread_[std::this_thread::get_id()];
        if (bound != nullptr && bound != task && bound->state == State::Detached) {
            bound->state = State::Done;
        }
        bound = task;
        for (const auto& other : tasks_) {
            if (other.get() != task && other->tid == task->tid && other->state == State::Detached) {
                other->state = State::Done;
            }
        }
    }
    void releaseLocked() {
        free_ = true;
        holder_ = nullptr;
        changed_.notify_all();
    }

    Task* findTask() {
        const auto it = byThread_.find(std::this_thread::get_id());
        return it == byThread_.end() ? nullptr : it->second;
    }

    void park(State state, std::int64_t ms, std::optional<std::stop_token> stop) {
        auto lock = lockCounted();
        if (free_) {
            // Nothing is enforced any more: the wait only moves virtual time on, and the thread
            // gives the others a moment of real time.
            if (ms > 0) {
                clock_.advanceMs(ms);
                now_ += ms;
            }
            lock.unlock();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            return;
        }
        Task* task = findTask();
        if (task == nullptr || task->state == State::Done || task->tid != currentThreadId()) {
            // A thread the program started: from here on it is a task. (A task found under
            // another kernel id belonged to an ended thread whose std::thread::id was reused.)
            task = addTask(lock);
            bindThread(task);
        }
        task->holding = false;
        task->state = state;
        task->wakeAt = now_ + ms;
        task->stop = std::move(stop);
        if (holder_ == task || holder_ == nullptr) {
            holder_ = nullptr;
            chooseNext(lock);
        }
        waitForBaton(lock, task);
    }

    void waitForBaton(std::unique_lock<std::mutex>& lock, Task* task) {
        changed_.wait(lock, [&] { return holder_ == task || free_; });
        task->state = State::Running;
        task->holding = !free_;
        task->stop.reset();
    }

    bool due(const Task& task) const {
        return task.state == State::Ready ||
               (task.state == State::Sleeping &&
                (task.wakeAt <= now_ || (task.stop && task.stop->stop_requested())));
    }

    // The threads outside the schedule as the kernel shows them: each one's state, and how often
    // and how long it has run. Tasks that wait for the baton and the monitor are left out.
    std::map<long, std::string> outsideThreads() const {
        std::set<long> scheduled{monitorTid_.load()};
        for (const auto& task : tasks_) {
            if (task->state == State::Ready || task->state == State::Sleeping) {
                scheduled.insert(task->tid);
            }
        }
        std::map<long, std::string> seen;
        for (const long tid : processThreads()) {
            if (scheduled.count(tid) == 0) {
                seen[tid] = kernelThreadState(tid) + kernelThreadRuns(tid);
            }
        }
        return seen;
    }

    // Whether a thread runs outside the schedule: a task that blocked unseen and woke, a thread
    // the program started on its way to its first step point (after a join, say), a task's
    // thread on its way out (its end wakes those that join it), or a thread that waits to take
    // the scheduler's lock.
    bool anotherThreadRuns() const {
        const auto first = outsideThreads();
        for (const auto& [tid, seen] : first) {
            if (seen.front() == 'R' || seen.front() == 'D') {
                return true; // running, or held up in the kernel (a page read in, say)
            }
        }
        // A second look: one read asleep just before another woke it, or one that ran and slept
        // again between two reads, shows as a change.
        if (outsideThreads() != first) {
            return true;
        }
        // Read after the states: a thread seen asleep on the scheduler's lock had counted itself
        // before it slept.
        return arriving_ > 0;
    }

    // Picks the next holder; none when nothing may run yet (the monitor tries again).
    void chooseNext(std::unique_lock<std::mutex>&) {
        std::vector<Task*> candidates;
        std::int64_t earliest = INT64_MAX;
        for (const auto& task : tasks_) {
            if (due(*task)) {
                candidates.push_back(task.get());
            } else if (task->state == State::Sleeping) {
                earliest = std::min(earliest, task->wakeAt);
            }
        }
        outsideRuns_ = candidates.empty() && earliest != INT64_MAX && anotherThreadRuns();
        if (candidates.empty() && earliest != INT64_MAX && !outsideRuns_) {
            // Nothing can run before the earliest wake-up: virtual time jumps there.
            clock_.advanceMs(earliest - now_);
            now_ = earliest;
            for (const auto& task : tasks_) {
                if (due(*task)) {
                    candidates.push_back(task.get());
                }
            }
        }
        if (candidates.empty()) {
            holder_ = nullptr;
            return;
        }
        holder_ =
            candidates[std::uniform_int_distribution<std::size_t>(0, candidates.size() - 1)(rng_)];
        ++switches_;
        changed_.notify_all();
    }

    void monitor() {
        using namespace std::chrono_literals;
        monitorTid_ = currentThreadId();
        const Task* watched = nullptr;
        long long watchedSwitch = -1;
        int asleep = 0;
        auto lastProgress = std::chrono::steady_clock::now();
        std::unique_lock lock(mutex_);
        while (!ending_) {
            changed_.wait_for(lock, 100us);
            if (ending_) {
                break;
            }
            if (free_) {
                continue;
            }
            if (holder_ != nullptr) {
                lastProgress = std::chrono::steady_clock::now();
                if (holder_ != watched || switches_ != watchedSwitch || !holder_->holding) {
                    watched = holder_;
                    watchedSwitch = switches_;
                    asleep = 0;
                    continue;
                }
                const char state = kernelThreadState(holder_->tid);
                asleep = state == 'R' ? 0 : asleep + 1;
                if (asleep >= 4) {
                    // The holder blocks where no step point sees it, or has ended unseen.
                    holder_->state = state == '?' ? State::Done : State::Detached;
                    holder_->holding = false;
                    holder_ = nullptr;
                    ++blocked_;
                    chooseNext(lock);
                    asleep = 0;
                }
                continue;
            }
            bool alive = false;
            for (const auto& task : tasks_) {
                if (task->state == State::Detached && kernelThreadState(task->tid) == '?') {
                    task->state = State::Done;
                }
                alive = alive || task->state != State::Done;
            }
            if (!alive) {
                lastProgress = std::chrono::steady_clock::now();
                continue;
            }
            chooseNext(lock);
            if (outsideRuns_) {
                lastProgress = std::chrono::steady_clock::now(); // waiting for it is no deadlock
            }
            if (holder_ == nullptr && std::chrono::steady_clock::now() - lastProgress > 3s &&
                !deadlocked_) {
                deadlocked_ = true;
                std::fprintf(stderr, "scheduler: every task is blocked (deadlock)\n");
                releaseLocked();
            }
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::mt19937_64 rng_;
    FakeClock& clock_;
    std::vector<std::unique_ptr<Task>> tasks_;
    std::map<std::thread::id, Task*> byThread_;
    Task* holder_ = nullptr;
    std::int64_t now_ = 0;
    JoinableThreads threads_;
    std::thread monitor_;
    bool ending_ = false;
    std::atomic<bool> free_{false};
    std::atomic<bool> deadlocked_{false};
    std::atomic<long long> switches_{0};
    std::atomic<long long> blocked_{0};
    std::atomic<long> monitorTid_{0};
    std::atomic<int> arriving_{0};
    // The last choice found no task to run while a thread outside the schedule ran.
    bool outsideRuns_ = false;
};

} // namespace tar::test
