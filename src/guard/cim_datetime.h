#pragma once

#include <cstdint>
#include <string_view>

namespace tar {

// A WMI date and time ("yyyymmddHHMMSS.mmmmmmsUUU": local time to the microsecond, then the
// offset from UTC in minutes) as the system's creation times count: 100 ns ticks since
// 1601-01-01 UTC. 0 when the text is not such a date (absent fields come as asterisks).
std::uint64_t fileTimeFromCimDateTime(std::string_view text);

} // namespace tar
