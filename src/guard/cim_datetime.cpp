/*
 * Converts a WMI date string into file-time ticks. It checks the fixed layout, reads each numeric
 * field, turns the local date into days since 1601 and subtracts the UTC offset; a malformed field
 * or a result before 1601 gives 0.
 */
#include "guard/cim_datetime.h"

#include <optional>

#include "platform/types.h"

namespace tar {

namespace {

// Any non-digit, including the asterisks of an absent field, makes the whole field absent; the
// caller has already checked the length, so at + count stays within the text.
std::optional<int> digits(std::string_view text, std::size_t at, std::size_t count) {
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return std::nullopt;
        }
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

// Days from 1601-01-01 to the civil date (proleptic Gregorian).
std::int64_t daysSince1601(int year, int month, int day) {
    const LocalDateTime date{year, month, day};
    return date.toSeconds() / 86400 + 134774; // 1601-01-01 to 1970-01-01
}

} // namespace

std::uint64_t fileTimeFromCimDateTime(std::string_view text) {
    // 25 characters: 14 date and time digits, '.', six microsecond digits, the sign at index 21
    // and three offset digits.
    if (text.size() != 25 || text[14] != '.' || (text[21] != '+' && text[21] != '-')) {
        return 0;
    }
    const auto year = digits(text, 0, 4), month = digits(text, 4, 2), day = digits(text, 6, 2);
    const auto hour = digits(text, 8, 2), minute = digits(text, 10, 2);
    const auto second = digits(text, 12, 2), micro = digits(text, 15, 6);
    const auto offset = digits(text, 22, 3);
    if (!year || !month || !day || !hour || !minute || !second || !micro || !offset ||
        *year < 1601 || *month < 1 || *month > 12 || *day < 1 || *day > 31 || *hour > 23 ||
        *minute > 59 || *second > 60) {
        return 0;
    }
    // The text holds local time, so the offset is subtracted: "+480" (UTC+8) moves 08:00 local
    // back to 00:00 UTC.
    const std::int64_t offsetMinutes = text[21] == '-' ? -*offset : *offset;
    const std::int64_t seconds = daysSince1601(*year, *month, *day) * 86400 + *hour * 3600 +
                                 *minute * 60 + *second - offsetMinutes * 60;
    if (seconds < 0) {
        return 0;
    }
    // Seconds become 100 ns ticks at 10,000,000 each, and microseconds at 10 each.
    return static_cast<std::uint64_t>(seconds) * 10'000'000u +
           static_cast<std::uint64_t>(*micro) * 10u;
}

} // namespace tar
