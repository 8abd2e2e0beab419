#pragma once

#include <cstdint>

namespace tar {

// Quick stops of one service: a stop is quick when it comes at most this many whole seconds
// after the last restart; the stop that brings the count above the limit makes the guard give up.
inline constexpr std::int64_t kQuickStopSeconds = 20;
inline constexpr int kQuickStopLimit = 6;

// Counts one unexpected stop into `count` (a slow stop leaves it at 0). True when the guard
// gives up on this stop; the count is then back at 0.
inline bool countStopAndCheckGiveUp(int& count, std::int64_t lastRestartSeconds,
                                    std::int64_t nowSeconds) {
    ++count;
    if (nowSeconds - lastRestartSeconds > kQuickStopSeconds) {
        count = 0;
    }
    if (count > kQuickStopLimit) {
        count = 0;
        return true;
    }
    return false;
}

} // namespace tar
