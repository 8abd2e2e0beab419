#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/types.h"

namespace tar {

// The log files: one a day, in the log folder, UTF-8 with a byte-order mark and CRLF line ends
// (so Notepad shows the Chinese right), every line opening with its full date and time.
inline constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
inline constexpr std::string_view kLogFolderName = "logs";
// A log file whose day lies more than this many days before today is removed.
inline constexpr int kLogRetentionDays = 30;

// The log folder beside the settings file, in the program's folder.
std::string logFolderOf(const std::string& programDirectory);

// Days since 1970-01-01 of the time's calendar day.
std::int64_t dayNumber(const LocalDateTime& time);
// "2026-12-13".
std::string dateText(const LocalDateTime& time);
// "TesselAIRun-2026-12-13.log", the file of the time's day.
std::string logFileName(const LocalDateTime& time);
// The day a log file's name stands for (time of day 00:00:00); nullopt unless the name is
// exactly of the log files' pattern and the date exists.
std::optional<LocalDateTime> logFileDay(std::string_view name);
// Whether `name` is a log file of a day more than kLogRetentionDays days before `today`.
bool logFileExpired(std::string_view name, const LocalDateTime& today);

// One line of the file: "2026-12-13 07:48:08 " + text + CRLF. A line break inside the text is
// written as CRLF as well.
std::string logFileLine(const LocalDateTime& time, std::string_view text);

} // namespace tar
