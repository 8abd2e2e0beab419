#include "platform/win32/win32_shell.h"

#include <windows.h>

#include <shellapi.h>

#include "platform/win32/win32_ui_text.h"

namespace tar {

void Win32Shell::openAddress(const std::string& address) {
    // The address goes to the shell as stored; whatever the shell answers is not reported.
    const std::wstring wide = ui::widen(address);
    ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

} // namespace tar
