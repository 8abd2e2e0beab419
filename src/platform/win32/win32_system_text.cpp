/*
 * Looks up the system's message text for an error code, trims trailing breaks, spaces and full
 * stops, and converts it to UTF-8.
 */
#include "platform/win32/win32_system_text.h"

#include <windows.h>

#include "platform/win32/win32_ui_text.h"

namespace tar {

std::string systemMessage(std::uint32_t code) {
    wchar_t* buffer = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    if (length == 0 || buffer == nullptr) {
        return {};
    }
    std::wstring text(buffer, length);
    // FORMAT_MESSAGE_ALLOCATE_BUFFER made the system allocate the text, so it is freed with
    // LocalFree once copied.
    LocalFree(buffer);
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ' ||
                             text.back() == L'.' || text.back() == L'。')) {
        text.pop_back();
    }
    return ui::narrow(text);
}

} // namespace tar
