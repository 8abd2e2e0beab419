#pragma once

#include <mutex>

#include "platform/clock.h"

namespace tar::test {

// A settable local clock.
class FakeClock : public Clock {
  public:
    LocalDateTime now() override {
        std::lock_guard lock(mutex_);
        return now_;
    }
    void set(const LocalDateTime& time) {
        std::lock_guard lock(mutex_);
        now_ = time;
    }

  private:
    std::mutex mutex_;
    LocalDateTime now_{2026, 12, 13, 8, 5, 3};
};

} // namespace tar::test
