/*
 * Reads the local time and keeps year through second, dropping weekday and milliseconds.
 */
#include "platform/win32/win32_clock.h"

#include <windows.h>

namespace tar {

LocalDateTime Win32Clock::now() {
    SYSTEMTIME t{};
    GetLocalTime(&t);
    return {t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond};
}

} // namespace tar
