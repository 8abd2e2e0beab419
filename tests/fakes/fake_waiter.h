#pragma once

#include <functional>
#include <mutex>
#include <vector>

#include "fakes/call_journal.h"
#include "fakes/fake_clock.h"
#include "platform/waiter.h"

namespace tar::test {

// Waits that cost no time: each is recorded (and written to the journal as "wait <ms>"), and
// the virtual clock, when given, moves on by the amount. `onWait` runs inside the wait, so a
// test can let the world change while the caller "sleeps".
class FakeWaiter : public Waiter {
  public:
    explicit FakeWaiter(CallJournal* journal = nullptr, FakeClock* clock = nullptr)
        : journal_(journal), clock_(clock) {}

    std::function<void(std::int64_t ms)> onWait;

    void wait(std::int64_t ms) override { record(ms); }

    bool waitUnlessStopped(std::int64_t ms, std::stop_token stop) override {
        if (stop.stop_requested()) {
            return false;
        }
        record(ms);
        return !stop.stop_requested();
    }

    std::vector<std::int64_t> waits() {
        std::lock_guard lock(mutex_);
        return waits_;
    }

  private:
    void record(std::int64_t ms) {
        {
            std::lock_guard lock(mutex_);
            waits_.push_back(ms);
        }
        if (journal_ != nullptr) {
            journal_->add("wait " + std::to_string(ms));
        }
        if (onWait) {
            onWait(ms);
        }
        if (clock_ != nullptr && ms > 0) {
            clock_->advanceMs(ms);
        }
    }

    CallJournal* journal_;
    FakeClock* clock_;
    std::mutex mutex_;
    std::vector<std::int64_t> waits_;
};

} // namespace tar::test
