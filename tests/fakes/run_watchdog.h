#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace tar::test {

// Real-time limits for a run that must end whatever the code under test does: each step's action
// runs when its time has passed and the watchdog is still alive. Ends its thread when destroyed.
class RunWatchdog {
  public:
    struct Step {
        std::chrono::milliseconds after; // since the previous step (or the start)
        std::function<void()> action;
    };

    explicit RunWatchdog(std::vector<Step> steps)
        : thread_([this, steps = std::move(steps)] {
              std::unique_lock lock(mutex_);
              for (const auto& step : steps) {
                  if (changed_.wait_for(lock, step.after, [this] { return ending_; })) {
                      return;
                  }
                  lock.unlock();
                  step.action();
                  lock.lock();
              }
          }) {}
    ~RunWatchdog() {
        {
            std::lock_guard lock(mutex_);
            ending_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    RunWatchdog(const RunWatchdog&) = delete;
    RunWatchdog& operator=(const RunWatchdog&) = delete;

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool ending_ = false;
    std::thread thread_; // last: starts once the members above exist
};

} // namespace tar::test
