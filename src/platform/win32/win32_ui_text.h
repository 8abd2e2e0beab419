#pragma once

#include <string>
#include <string_view>

namespace tar::ui {

// The program's UTF-8 text as UTF-16 for a W function, and back.
std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view utf16);

// At most `maxUnits` UTF-16 units of `text`, never splitting a surrogate pair (fixed-size
// fields of system structures).
std::wstring truncateUtf16(std::wstring text, std::size_t maxUnits);

} // namespace tar::ui
