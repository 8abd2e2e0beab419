#pragma once

#include <string>
#include <string_view>

namespace e2e {

// Test code speaks UTF-8; every Win32 call takes UTF-16.
std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view utf16);

// The settings file's encoding.
std::string toCodePage936(std::string_view utf8);
std::string fromCodePage936(std::string_view bytes);

} // namespace e2e
