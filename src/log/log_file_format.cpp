/*
 * Names, dates and formats the daily log files. It builds a file's name from a date and parses a
 * name back into its day. It judges expiry by day numbers and stamps each line with date and time,
 * ending it with CRLF. logFileDay rejects any name not exactly of the pattern, so logFileExpired
 * matches only real log files.
 */
#include "log/log_file_format.h"

#include <cstdio>

namespace tar {
namespace {

constexpr std::string_view kNamePrefix = "TesselAIRun-";
constexpr std::string_view kNameSuffix = ".log";

bool isLeapYear(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int daysInMonth(int year, int month) {
    constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Month must be 1 to 12; logFileDay checks that before calling.
    return month == 2 && isLeapYear(year) ? 29 : kDays[month - 1];
}

// The decimal number of exactly `digits` ASCII digits at `text[at]`, or -1.
int digitsAt(std::string_view text, std::size_t at, std::size_t digits) {
    // The caller keeps at + digits within text; logFileDay calls it only inside the 10-character
    // date.
    int value = 0;
    for (std::size_t i = at; i < at + digits; ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return -1;
        }
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

} // namespace

std::string logFolderOf(const std::string& programDirectory) {
    return programDirectory + "\\" + std::string(kLogFolderName);
}

std::int64_t dayNumber(const LocalDateTime& time) {
    const LocalDateTime midnight{time.year, time.month, time.day, 0, 0, 0};
    const std::int64_t seconds = midnight.toSeconds();
    // This is floor division for times before 1970: -1 second gives (-1 - 86399) / 86400 = -1
    // rather than 0.
    return seconds >= 0 ? seconds / 86400 : (seconds - 86399) / 86400;
}

std::string dateText(const LocalDateTime& time) {
    char text[16];
    // The % keeps each field to its width, so the 16-byte buffer is never cut short: year 12026
    // prints as 2026.
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", time.year % 10000, time.month % 100,
                  time.day % 100);
    return text;
}

std::string logFileName(const LocalDateTime& time) {
    std::string name(kNamePrefix);
    name += dateText(time);
    name += kNameSuffix;
    return name;
}

std::optional<LocalDateTime> logFileDay(std::string_view name) {
    // "TesselAIRun-" yyyy "-" mm "-" dd ".log", nothing more, nothing less.
    constexpr std::size_t kDateLength = 10;
    if (name.size() != kNamePrefix.size() + kDateLength + kNameSuffix.size() ||
        name.substr(0, kNamePrefix.size()) != kNamePrefix ||
        name.substr(name.size() - kNameSuffix.size()) != kNameSuffix) {
        return std::nullopt;
    }
    const std::string_view date = name.substr(kNamePrefix.size(), kDateLength);
    if (date[4] != '-' || date[7] != '-') {
        return std::nullopt;
    }
    const int year = digitsAt(date, 0, 4);
    const int month = digitsAt(date, 5, 2);
    const int day = digitsAt(date, 8, 2);
    // The date must exist: 2024-02-29 passes, while 2023-02-29 and 2024-13-01 give nullopt.
    if (year < 1 || month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month)) {
        return std::nullopt;
    }
    return LocalDateTime{year, month, day, 0, 0, 0};
}

bool logFileExpired(std::string_view name, const LocalDateTime& today) {
    const auto day = logFileDay(name);
    // Removal needs strictly more than the retention: a file 30 days old stays and one 31 days old
    // goes. Names that don't parse are never expired.
    return day && dayNumber(today) - dayNumber(*day) > kLogRetentionDays;
}

std::string logFileLine(const LocalDateTime& time, std::string_view text) {
    char stamp[40];
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d ", time.year % 10000,
                  time.month % 100, time.day % 100, time.hour % 100, time.minute % 100,
                  time.second % 100);
    std::string line = stamp;
    line.reserve(line.size() + text.size() + 2);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            // CR, LF or CRLF inside a message: one CRLF.
            line += "\r\n";
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
                ++i;
            }
            continue;
        }
        line += c;
    }
    line += "\r\n";
    return line;
}

} // namespace tar
