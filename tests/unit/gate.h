/*
 * A one-shot barrier for tests: threads counted by pass() wait until open(), and a test can wait
 * until a given number has arrived.
 */
#pragma once

#include <condition_variable>
#include <mutex>

namespace tar::test {

// Holds threads that reach it until the test opens it.
class Gate {
  public:
    void pass() {
        std::unique_lock lock(mutex_);
        ++arrived_;
        changed_.notify_all();
        // The predicate rechecks the flag, so a spurious wakeup keeps the thread held until
        // open().
        changed_.wait(lock, [this] { return open_; });
    }
    void waitForArrivals(int count) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return arrived_ >= count; });
    }
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int arrived_ = 0;
    bool open_ = false;
};

} // namespace tar::test
