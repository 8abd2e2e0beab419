#include "platform/win32/win32_code_page.h"

#include <windows.h>

namespace tar {

namespace {

constexpr UINT kChineseCodePage = 936;

std::wstring toWide(UINT codePage, std::string_view bytes) {
    if (bytes.empty()) {
        return {};
    }
    const int inLength = static_cast<int>(bytes.size());
    int length = MultiByteToWideChar(codePage, 0, bytes.data(), inLength, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(codePage, 0, bytes.data(), inLength, wide.data(), length);
    return wide;
}

std::string fromWide(UINT codePage, const std::wstring& wide, BOOL* usedDefault) {
    if (wide.empty()) {
        return {};
    }
    const int inLength = static_cast<int>(wide.size());
    // The UTF-8 code page takes neither a default character nor its flag.
    const char* defaultChar = codePage == CP_UTF8 ? nullptr : "?";
    int length = WideCharToMultiByte(codePage, 0, wide.data(), inLength, nullptr, 0, defaultChar,
                                     usedDefault);
    std::string bytes(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(codePage, 0, wide.data(), inLength, bytes.data(), length, defaultChar,
                        usedDefault);
    return bytes;
}

} // namespace

std::string Win32CodePage::cp936ToUtf8(std::string_view bytes) {
    return fromWide(CP_UTF8, toWide(kChineseCodePage, bytes), nullptr);
}

std::string Win32CodePage::utf8ToCp936(std::string_view text, bool* lossless) {
    BOOL usedDefault = FALSE;
    std::string bytes = fromWide(kChineseCodePage, toWide(CP_UTF8, text), &usedDefault);
    if (lossless != nullptr) {
        *lossless = !usedDefault;
    }
    return bytes;
}

} // namespace tar
