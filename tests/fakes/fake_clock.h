/*
 * Gives tests a local clock they control. now() reports a base second count plus the whole seconds
 * of the elapsed milliseconds. set() replaces the base and zeroes the elapsed part, and
 * advanceMs() moves only the elapsed part. One mutex guards both values, so a test thread can
 * advance the clock while the code under test reads it. fromSeconds turns a second count back into
 * date and time fields with no time zone involved.
 */
#pragma once

#include <cstdint>
#include <mutex>

#include "platform/clock.h"

namespace tar::test {

// A virtual local clock that the test sets or advances; costs no real time.
class FakeClock : public Clock {
  public:
    LocalDateTime now() override {
        std::lock_guard lock(mutex_);
        // Milliseconds are truncated: 1999 ms elapsed adds 1 second, 2000 ms adds 2.
        return fromSeconds(baseSeconds_ + elapsedMs_ / 1000);
    }
    void set(const LocalDateTime& time) {
        std::lock_guard lock(mutex_);
        baseSeconds_ = time.toSeconds();
        elapsedMs_ = 0;
    }
    void advanceMs(std::int64_t ms) {
        std::lock_guard lock(mutex_);
        elapsedMs_ += ms;
    }
    std::int64_t elapsedMs() {
        std::lock_guard lock(mutex_);
        return elapsedMs_;
    }

    static LocalDateTime fromSeconds(std::int64_t seconds) {
        std::int64_t days = seconds / 86400;
        std::int64_t rest = seconds % 86400;
        // Integer division truncates toward zero, so -1 s first gives days 0 and rest -1. This
        // step turns that into day -1 at 86399 s, which is 23:59:59.
        if (rest < 0) {
            rest += 86400;
            --days;
        }
        // Civil date from days since 1970-01-01.
        const std::int64_t z = days + 719468;
        const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
        const std::int64_t doe = z - era * 146097;
        const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
        const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
        const std::int64_t mp = (5 * doy + 2) / 153;
        LocalDateTime t;
        t.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
        t.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
        t.year = static_cast<int>(yoe + era * 400 + (t.month <= 2 ? 1 : 0));
        t.hour = static_cast<int>(rest / 3600);
        t.minute = static_cast<int>(rest % 3600 / 60);
        t.second = static_cast<int>(rest % 60);
        return t;
    }

  private:
    std::mutex mutex_;
    // Tests that never call set() still start from this fixed moment.
    std::int64_t baseSeconds_ = LocalDateTime{2026, 12, 13, 8, 5, 3}.toSeconds();
    std::int64_t elapsedMs_ = 0;
};

} // namespace tar::test
