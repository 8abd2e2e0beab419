/*
 * Converts UTF-16 text from Windows calls into the program's UTF-8 strings, taking either a
 * pointer with a length or a std::wstring.
 */
#pragma once

#include <windows.h>

#include <optional>
#include <string>

namespace tar::process_events_detail {

// UTF-16 from the system to the program's UTF-8.
inline std::string utf8FromWide(const wchar_t* text, int length) {
    if (text == nullptr || length <= 0) {
        return {};
    }
    // First call only measures. A result of 0, meaning failure, yields an empty string with no
    // second call.
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
    if (size > 0) {
        WideCharToMultiByte(CP_UTF8, 0, text, length, out.data(), size, nullptr, nullptr);
    }
    return out;
}

inline std::string utf8FromWide(const std::wstring& text) {
    return utf8FromWide(text.c_str(), static_cast<int>(text.size()));
}

} // namespace tar::process_events_detail
