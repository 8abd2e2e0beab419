#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

namespace tar {

// A process identifier; 0 never names a running process.
using ProcessId = std::uint32_t;

// A top-level window; 0 = none. Wide enough for a 64-bit HWND.
using WindowHandle = std::uint64_t;

class ProcessHandle;

// A process known by its identifier and its creation time (100 ns ticks since 1601, as the
// system reports it). A recorded service process is also held open through `handle`, shared by
// every copy of the record and closed after the last one: while it is open the identifier cannot
// pass to another process, and whether the process runs is read from it. createdAt 0 means "not
// known". Two references are equal when they name the same process.
struct ProcessRef {
    ProcessRef() = default;
    ProcessRef(ProcessId id, std::uint64_t created, std::shared_ptr<ProcessHandle> held = nullptr)
        : pid(id), createdAt(created), handle(std::move(held)) {}

    ProcessId pid = 0;
    std::uint64_t createdAt = 0;
    std::shared_ptr<ProcessHandle> handle;
    bool operator==(const ProcessRef& other) const {
        return pid == other.pid && createdAt == other.createdAt;
    }
};

// Creation times from different sources (the process itself, or WMI, which reports them to the
// microsecond) tell two processes apart only when both are known and differ beyond that.
inline bool creationTimesDiffer(std::uint64_t a, std::uint64_t b) {
    return a != 0 && b != 0 && a / 10 != b / 10;
}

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
