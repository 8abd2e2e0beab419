#pragma once

#include <cstdint>
#include <string>

namespace tar {

// A process identifier; 0 never names a running process.
using ProcessId = std::uint32_t;

// A top-level window; 0 = none. Wide enough for a 64-bit HWND.
using WindowHandle = std::uint64_t;

// A process known by its identifier and its creation time (100 ns ticks since 1601, as the
// system reports it). An identifier that the system has handed to a newer process does not
// match a ProcessRef taken from the older one. createdAt 0 means "not known": only the
// identifier is compared then.
struct ProcessRef {
    ProcessId pid = 0;
    std::uint64_t createdAt = 0;
    bool operator==(const ProcessRef&) const = default;
};

// Local date and time to the second.
struct LocalDateTime {
    int year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0;

    // Seconds since 1970-01-01 00:00:00 of the same (local) calendar; differences are whole
    // seconds.
    std::int64_t toSeconds() const {
        // Days from the civil date (proleptic Gregorian).
        const int y = year - (month <= 2 ? 1 : 0);
        const int era = (y >= 0 ? y : y - 399) / 400;
        const int yoe = y - era * 400;
        const int mp = (month + 9) % 12;
        const int doy = (153 * mp + 2) / 5 + day - 1;
        const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
        const std::int64_t days = static_cast<std::int64_t>(era) * 146097 + doe - 719468;
        return days * 86400 + hour * 3600 + minute * 60 + second;
    }
};

} // namespace tar
