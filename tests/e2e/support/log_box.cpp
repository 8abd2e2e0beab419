/*
 * Reads the main window's rich-edit log box through edit-control messages, after pumpUntilIdle has
 * let queued messages run and the box paint.
 */
#include "support/log_box.h"

#include <iterator>

#include "support/windows_ui.h"

namespace e2e {

void pumpUntilIdle(HWND box) {
    MSG message{};
    // Stops only after three empty polls in a row, about 60 ms with 20 ms sleeps; any message
    // resets the count, so a busy queue keeps it going.
    for (int idle = 0; idle < 3;) {
        if (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
            idle = 0;
        } else {
            ++idle;
            Sleep(20);
        }
    }
    if (box != nullptr)
        UpdateWindow(box);
}

void destroyWithClass(HWND window) {
    if (window == nullptr)
        return;
    // The class name is read while the handle is still valid; pumping lets the destroy messages
    // finish before the class is unregistered.
    const std::wstring className = windowClass(window);
    DestroyWindow(window);
    pumpUntilIdle();
    if (!className.empty())
        UnregisterClassW(className.c_str(), GetModuleHandleW(nullptr));
}

HWND findLogBox(HWND mainWindow) {
    return FindWindowExW(mainWindow, nullptr, L"RICHEDIT50W", nullptr);
}

long displayedLineCount(HWND box) {
    return static_cast<long>(SendMessageW(box, EM_GETLINECOUNT, 0, 0));
}

long firstShownLine(HWND box) {
    return static_cast<long>(SendMessageW(box, EM_GETFIRSTVISIBLELINE, 0, 0));
}

std::wstring displayedLine(HWND box, long line) {
    wchar_t text[128]{};
    // EM_GETLINE takes the buffer's size from its first character, here 127 at most. The returned
    // count has no terminator, so the string is built from that count.
    text[0] = static_cast<wchar_t>(std::size(text) - 1);
    const auto length =
        SendMessageW(box, EM_GETLINE, static_cast<WPARAM>(line), reinterpret_cast<LPARAM>(text));
    std::wstring result(text, static_cast<std::size_t>(length));
    while (!result.empty() && (result.back() == L'\r' || result.back() == L'\n'))
        result.pop_back();
    return result;
}

CHARFORMAT2W formatAt(HWND box, long position) {
    CHARRANGE range{position, position + 1};
    SendMessageW(box, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&range));
    CHARFORMAT2W format{};
    format.cbSize = sizeof format;
    SendMessageW(box, EM_GETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
    return format;
}

bool isShown(HWND box, long position) {
    const LRESULT point = SendMessageW(box, EM_POSFROMCHAR, static_cast<WPARAM>(position), 0);
    // Casting to short makes positions left of or above the client area negative, so they fail the
    // bounds test.
    const int x = static_cast<short>(LOWORD(point));
    const int y = static_cast<short>(HIWORD(point));
    const RECT client = clientRect(box);
    return x >= client.left && x < client.right && y >= client.top && y < client.bottom;
}

} // namespace e2e
