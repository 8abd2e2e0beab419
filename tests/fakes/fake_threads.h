#pragma once

#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/threads.h"

namespace tar::test {

// Runs "detached" work on real threads that the test can join at the end.
class FakeThreads : public Threads {
  public:
    ~FakeThreads() override { joinAll(); }

    void startDetached(std::function<void()> work) override {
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
