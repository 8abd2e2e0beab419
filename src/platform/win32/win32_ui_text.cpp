/*
 * Converts between UTF-8 and UTF-16 by sizing first, then filling, and cuts UTF-16 text to a unit
 * limit.
 */
#include "platform/win32/win32_ui_text.h"

#include <windows.h>

namespace tar::ui {

std::wstring widen(std::string_view utf8) {
    if (utf8.empty()) {
        return {};
    }
    const int size = static_cast<int>(utf8.size());
    // A call without a buffer returns the units needed; empty input returns early, because a zero
    // length makes the call fail.
    const int units = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(units), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), units);
    return wide;
}

std::string narrow(std::wstring_view utf16) {
    if (utf16.empty()) {
        return {};
    }
    const int size = static_cast<int>(utf16.size());
    const int bytes =
        WideCharToMultiByte(CP_UTF8, 0, utf16.data(), size, nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, utf16.data(), size, text.data(), bytes, nullptr, nullptr);
    return text;
}

std::wstring truncateUtf16(std::wstring text, std::size_t maxUnits) {
    if (text.size() <= maxUnits) {
        return text;
    }
    std::size_t keep = maxUnits;
    // Do not leave a lone high surrogate at the end.
    if (keep > 0 && IS_HIGH_SURROGATE(text[keep - 1])) {
        --keep;
    }
    text.resize(keep);
    return text;
}

} // namespace tar::ui
