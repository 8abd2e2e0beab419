#pragma once

#include <mutex>
#include <string>
#include <vector>

namespace tar::test {

// One ordered record of what several fakes were asked to do, so a test can check the order
// of calls that go to different interfaces (keys, waits, terminations...).
class CallJournal {
  public:
    void add(std::string entry) {
        std::lock_guard lock(mutex_);
        entries_.push_back(std::move(entry));
    }
    std::vector<std::string> entries() const {
        std::lock_guard lock(mutex_);
        return entries_;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        entries_.clear();
    }

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> entries_;
};

} // namespace tar::test
