#pragma once

#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

namespace e2e {

// Reading and driving real windows of another process, as a user would.

std::wstring windowClass(HWND window);
// The window's text through WM_GETTEXT (a rich edit's whole content, a button's caption).
std::wstring windowText(HWND window);
// Top-level windows of a process, visible or not.
std::vector<HWND> topWindowsOf(DWORD pid);
// Direct and indirect children of a window.
std::vector<HWND> childWindows(HWND parent);
// The first child whose class starts with `classPrefix` (case-insensitive; empty = any) and
// whose text equals `text` (empty = any text).
HWND findChild(HWND parent, std::wstring_view classPrefix, std::wstring_view text = L"");
// A child's rectangle in its parent's client coordinates.
RECT rectInParent(HWND child);
RECT clientRect(HWND window);
SIZE windowSize(HWND window);

// Clicks a button the way the keyboard does: BM_CLICK, posted so the test never waits on the
// program's message loop.
void click(HWND button);

// Menus (#32768) open in the program's menu loop; they are driven with posted keys.
HWND findOpenMenu(DWORD pid);
struct MenuItem {
    std::wstring text;
    bool separator = false;
    bool enabled = true;
};
// The items of an open menu. Empty under Wine, where a menu handle means nothing outside the
// process that made it; tests there choose items by position.
std::vector<MenuItem> menuItems(HWND menuWindow);
// Moves to the item with this text and chooses it; false when the items cannot be read or
// there is no such item.
bool chooseMenuItem(HWND menuWindow, std::wstring_view text);
// Chooses the n-th selectable item (separators do not count), counting from 1 at the top, or
// from the bottom when `fromBottom`: chooseMenuItemAt(menu, 1, true) is the last item.
void chooseMenuItemAt(HWND menuWindow, int position, bool fromBottom = false);
void closeMenu(HWND menuWindow);

// Message boxes and other dialogs (#32770) of a process.
HWND findDialog(DWORD pid, std::wstring_view caption);
// The message of a message box (its static text).
std::wstring dialogMessage(HWND dialog);
// Presses a dialog's button by its caption (the '&' is ignored). The prefix runs a Chinese
// system, where a message box says "是(&Y)"; "&Yes", "&No", "OK" and "Cancel" still find their
// button by its identifier.
bool pressDialogButton(HWND dialog, std::wstring_view caption);
// Presses a dialog's button by its identifier (IDYES, IDNO, IDOK, IDCANCEL...).
bool pressDialogButtonById(HWND dialog, int id);

// The notification-area icons Wine shows (class __winex11_tray_icon). Post mouse messages to
// an icon with postTrayMouse (WM_LBUTTONDBLCLK, WM_RBUTTONUP...).
std::vector<HWND> trayIcons();
void postTrayMouse(HWND icon, UINT message);
// Visible balloon or tooltip windows (tooltips_class32) on the screen.
std::vector<HWND> visibleTooltips();

} // namespace e2e
