#pragma once

#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tar::test {

// Real threads a fake starts, joined at the end: also those that the joined threads start in
// turn.
class JoinableThreads {
  public:
    ~JoinableThreads() { joinAll(); }

    void start(std::function<void()> work) {
        std::lock_guard lock(mutex_);
        threads_.emplace_back(std::move(work));
    }

    // Joins every thread started so far, and those they started in turn.
    void joinAll() {
        for (;;) {
            std::vector<std::thread> batch;
            {
                std::lock_guard lock(mutex_);
                batch.swap(threads_);
            }
            if (batch.empty()) {
                return;
            }
            for (auto& thread : batch) {
                thread.join();
            }
        }
    }

  private:
    std::mutex mutex_;
    std::vector<std::thread> threads_;
};

} // namespace tar::test
