#pragma once

#include <cstdint>
#include <optional>

namespace tar {

// How long pauseWithEvents(amount, unit) waits, in milliseconds. The unit picks milliseconds
// per amount: absent or 0 → 1, 1 → seconds, 2 → minutes, 3 → hours, any other value v → v.
// Neither an amount nor a unit means "for ever" (18,000,000 × 18,000,000 ms). A result of 0 or
// less means "return at once"; products too large for the system timer are capped at
// kLongestPauseMs.
std::int64_t pauseMilliseconds(std::optional<std::int32_t> amount,
                               std::optional<std::int64_t> unit);

// The longest wait whose due time (in 100 ns ticks) still fits in a signed 64-bit count.
inline constexpr std::int64_t kLongestPauseMs = INT64_MAX / 10000;

// The endless wait: both the amount and the multiplier become this value.
inline constexpr std::int64_t kEndlessFactor = 18000000;

} // namespace tar
