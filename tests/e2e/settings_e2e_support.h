#pragma once

// What the settings window's end-to-end tests share: finding the window of a running program
// and its edit boxes.
#include <windows.h>

#include <string>

#include "support/e2e.h"

namespace e2e::settings {

inline const wchar_t* const kSettingsCaption = L"Tessel AI 后台管理设置";

// The program's visible settings window once its last control exists; nullptr when none.
inline HWND visibleSettingsWindow(DWORD pid) {
    for (HWND top : topWindowsOf(pid)) {
        if (IsWindowVisible(top) && windowText(top) == kSettingsCaption &&
            findChild(top, L"Button", L"取消") != nullptr) {
            return top;
        }
    }
    return nullptr;
}

// Waits for the program's settings window; nullptr after the time-out.
inline HWND waitForSettingsWindow(DWORD pid, std::chrono::milliseconds timeout = 10s) {
    HWND found = nullptr;
    waitUntil([&] { return (found = visibleSettingsWindow(pid)) != nullptr; }, timeout);
    return found;
}

// The edit boxes from the top: 0 Tessel run file, 1 AI run file, 2 cloud address.
inline HWND settingsBox(HWND window, int index) {
    int seen = 0;
    for (HWND child : childWindows(window)) {
        if (_wcsicmp(windowClass(child).c_str(), L"Edit") == 0 && seen++ == index) {
            return child;
        }
    }
    return nullptr;
}

// Replaces a box's text as typing would leave it.
inline void typeInto(HWND box, const std::string& utf8) {
    SendMessageW(box, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(widen(utf8).c_str()));
}

} // namespace e2e::settings
