/*
 * Converts text between UTF-8, UTF-16 and code page 936, always by way of UTF-16. widen and narrow
 * each wrap one Win32 conversion, while the code-page-936 pair chains two: UTF-8 to UTF-16 to 936,
 * and back the other way.
 */
#include "support/text.h"

#include <windows.h>

namespace e2e {
namespace {

// Makes two passes. The first call, with no buffer, returns the UTF-16 length; the second fills a
// string of exactly that size, so no terminator is appended.
std::wstring toWide(std::string_view bytes, UINT codePage) {
    if (bytes.empty())
        return {};
    int n =
        MultiByteToWideChar(codePage, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(codePage, 0, bytes.data(), static_cast<int>(bytes.size()), out.data(), n);
    return out;
}

std::string toBytes(std::wstring_view wide, UINT codePage) {
    if (wide.empty())
        return {};
    int n = WideCharToMultiByte(codePage, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                nullptr, nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(codePage, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n,
                        nullptr, nullptr);
    return out;
}

} // namespace

std::wstring widen(std::string_view utf8) {
    return toWide(utf8, CP_UTF8);
}
std::string narrow(std::wstring_view utf16) {
    return toBytes(utf16, CP_UTF8);
}
std::string toCodePage936(std::string_view utf8) {
    return toBytes(widen(utf8), 936);
}
std::string fromCodePage936(std::string_view bytes) {
    return narrow(toWide(bytes, 936));
}

} // namespace e2e
