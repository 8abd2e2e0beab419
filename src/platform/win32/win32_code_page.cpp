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

std::string fromWide(UINT codePage, const std::wstring& wide, DWORD flags, BOOL* usedDefault) {
    if (wide.empty()) {
        return {};
    }
    const int inLength = static_cast<int>(wide.size());
    // The UTF-8 code page takes neither a default character nor its flag.
    const char* defaultChar = codePage == CP_UTF8 ? nullptr : "?";
    int length = WideCharToMultiByte(codePage, flags, wide.data(), inLength, nullptr, 0,
                                     defaultChar, usedDefault);
    std::string bytes(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(codePage, flags, wide.data(), inLength, bytes.data(), length, defaultChar,
                        usedDefault);
    return bytes;
}

} // namespace

std::string Win32CodePage::cp936ToUtf8(std::string_view bytes) {
    return fromWide(CP_UTF8, toWide(kChineseCodePage, bytes), 0, nullptr);
}

std::string Win32CodePage::utf8ToCp936(std::string_view text, bool* lossless) {
    const std::wstring wide = toWide(CP_UTF8, text);
    // Without WC_NO_BEST_FIT_CHARS a character the code page lacks may become a look-alike
    // (an accented letter its plain one) with no default character reported. Only a text that
    // comes back unchanged was held whole.
    BOOL usedDefault = FALSE;
    std::string bytes = fromWide(kChineseCodePage, wide, WC_NO_BEST_FIT_CHARS, &usedDefault);
    if (lossless != nullptr) {
        *lossless = !usedDefault && toWide(kChineseCodePage, bytes) == wide;
    }
    return bytes;
}

} // namespace tar
