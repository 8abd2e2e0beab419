/*
 * Returns the running exe's full path as UTF-8, growing the buffer until GetModuleFileNameW fits.
 */
#include "platform/win32/win32_program_path.h"

#include <windows.h>

#include "platform/win32/win32_ui_text.h"

namespace tar {

std::string programPath() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        // A result equal to the size means truncation: 260 units for a longer path doubles the
        // buffer to 520 and retries.
        if (length < path.size()) {
            path.resize(length);
            return ui::narrow(path);
        }
        path.resize(path.size() * 2);
    }
}

} // namespace tar
