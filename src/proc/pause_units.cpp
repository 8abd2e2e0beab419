/*
 * Converts a pause request into milliseconds: the unit code picks a multiplier, and the product is
 * computed in double and then clamped to the range 0 to kLongestPauseMs.
 */
#include "proc/pause_units.h"

namespace tar {

namespace {

double multiplierOf(std::int64_t unit) {
    switch (unit) {
    case 0:
        return 1.0;
    case 1:
        return 1000.0;
    case 2:
        return 60000.0;
    case 3:
        return 3600000.0;
    default:
        return static_cast<double>(unit);
    }
}

} // namespace

std::int64_t pauseMilliseconds(std::optional<std::int32_t> amount,
                               std::optional<std::int64_t> unit) {
    const std::int64_t unitValue = unit.value_or(0);
    double amountValue = 0.0;
    double multiplier = 0.0;
    if (!amount.has_value() && unitValue == 0) {
        // An explicit unit 0 without an amount counts as endless too. The product, 3.24e14 ms,
        // stays below kLongestPauseMs (about 9.22e14) and is returned uncapped.
        amountValue = static_cast<double>(kEndlessFactor);
        multiplier = static_cast<double>(kEndlessFactor);
    } else {
        amountValue = static_cast<double>(amount.value_or(0));
        multiplier = multiplierOf(unitValue);
    }
    // Computed in floating point as the due time is, so huge units cannot overflow an integer.
    const double ms = amountValue * multiplier;
    if (ms <= 0.0) {
        return 0;
    }
    if (ms >= static_cast<double>(kLongestPauseMs)) {
        return kLongestPauseMs;
    }
    return static_cast<std::int64_t>(ms);
}

} // namespace tar
