/*
 * Finds and drives the windows of another process from outside it. Lookups start from EnumWindows
 * or EnumChildWindows and filter by owning process, class name and text read through WM_GETTEXT.
 * Actions are posted messages (BM_CLICK, key presses, mouse messages), so the caller never blocks
 * on the target's message loop. Menus are read through their menu handle and chosen by counting
 * Down presses over the items that are not separators. Dialog buttons are found by caption,
 * falling back to the standard identifiers.
 */
#include "support/windows_ui.h"

#include <cwctype>

#include "support/wait.h"

namespace e2e {
namespace {

constexpr UINT kMenuGetHandle = 0x01E1; // MN_GETHMENU

// Compares character by character after towlower, so an empty prefix matches any text and a prefix
// longer than the text never matches.
bool startsWithNoCase(std::wstring_view text, std::wstring_view prefix) {
    if (prefix.size() > text.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        if (std::towlower(text[i]) != std::towlower(prefix[i]))
            return false;
    }
    return true;
}

// Every '&' is dropped, so "&Yes" and "Yes" compare equal.
std::wstring withoutAmpersands(std::wstring_view text) {
    std::wstring out;
    for (wchar_t c : text) {
        if (c != L'&')
            out += c;
    }
    return out;
}

// An empty className or a pid of 0 turns that filter off; trayIcons passes both to get every
// top-level window. The Query travels through LPARAM because the callback is a captureless lambda
// converted to a function pointer. Returning TRUE keeps the enumeration going over all windows.
std::vector<HWND> topWindowsOfClass(std::wstring_view className, DWORD pid) {
    struct Query {
        std::wstring_view className;
        DWORD pid;
        std::vector<HWND> found;
    } query{className, pid, {}};
    EnumWindows(
        [](HWND window, LPARAM param) -> BOOL {
            auto* q = reinterpret_cast<Query*>(param);
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            if ((q->pid == 0 || owner == q->pid) &&
                (q->className.empty() || windowClass(window) == q->className))
                q->found.push_back(window);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&query));
    return query.found;
}

} // namespace

std::wstring windowClass(HWND window) {
    // Class names longer than 255 characters are cut short. The zeroed buffer makes a failed call
    // return an empty string.
    wchar_t name[256] = {};
    GetClassNameW(window, name, 256);
    return name;
}

std::wstring windowText(HWND window) {
    DWORD_PTR length = 0;
    // Both sends give up after 5 seconds, or at once if the target is hung, so a frozen program
    // yields an empty string instead of stalling the test.
    if (!SendMessageTimeoutW(window, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 5000, &length))
        return {};
    // The extra slot holds the terminator that WM_GETTEXT writes. The string is then cut back to
    // the count actually copied, which is 0 if the second send fails.
    std::wstring text(length + 1, L'\0');
    DWORD_PTR copied = 0;
    SendMessageTimeoutW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()),
                        SMTO_ABORTIFHUNG, 5000, &copied);
    text.resize(copied);
    return text;
}

std::vector<HWND> topWindowsOf(DWORD pid) {
    return topWindowsOfClass(L"", pid);
}

std::vector<HWND> childWindows(HWND parent) {
    std::vector<HWND> children;
    EnumChildWindows(
        parent,
        [](HWND child, LPARAM param) -> BOOL {
            reinterpret_cast<std::vector<HWND>*>(param)->push_back(child);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&children));
    return children;
}

HWND findChild(HWND parent, std::wstring_view classPrefix, std::wstring_view text) {
    // EnumChildWindows also visits grandchildren, so the match returned is the first in the
    // system's enumeration order, at any depth.
    for (HWND child : childWindows(parent)) {
        if (!startsWithNoCase(windowClass(child), classPrefix))
            continue;
        if (text.empty() || windowText(child) == text)
            return child;
    }
    return nullptr;
}

RECT rectInParent(HWND child) {
    RECT rect{};
    GetWindowRect(child, &rect);
    // Maps both corners in one call. A RECT is laid out as two POINTs, hence the count 2.
    MapWindowPoints(HWND_DESKTOP, GetParent(child), reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

RECT clientRect(HWND window) {
    RECT rect{};
    GetClientRect(window, &rect);
    return rect;
}

SIZE windowSize(HWND window) {
    RECT rect{};
    GetWindowRect(window, &rect);
    return {rect.right - rect.left, rect.bottom - rect.top};
}

void click(HWND button) {
    // Posted rather than sent, so this returns before the button has acted; callers must wait for
    // the effect themselves.
    PostMessageW(button, BM_CLICK, 0, 0);
}

HWND findOpenMenu(DWORD pid) {
    // More than one window of the menu class may exist; the first visible one is taken.
    for (HWND menu : topWindowsOfClass(L"#32768", pid)) {
        if (IsWindowVisible(menu))
            return menu;
    }
    return nullptr;
}

std::vector<MenuItem> menuItems(HWND menuWindow) {
    std::vector<MenuItem> items;
    DWORD_PTR handle = 0;
    // The menu handle comes back as the send's result. On timeout or failure, handle stays 0 and
    // an empty list is returned.
    SendMessageTimeoutW(menuWindow, kMenuGetHandle, 0, 0, SMTO_ABORTIFHUNG, 2000, &handle);
    HMENU menu = reinterpret_cast<HMENU>(handle);
    if (!menu)
        return items;
    int count = GetMenuItemCount(menu);
    for (int i = 0; i < count; ++i) {
        MENUITEMINFOW info{};
        info.cbSize = sizeof info;
        info.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_STRING;
        wchar_t text[256] = {};
        info.dwTypeData = text;
        // cch is 255 so the text plus its terminator fits the 256-slot buffer. A failed lookup
        // leaves the zeroed text and flags, which gives an empty, enabled item that is not a
        // separator.
        info.cch = 255;
        GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &info);
        items.push_back(
            {text, (info.fType & MFT_SEPARATOR) != 0, (info.fState & MFS_DISABLED) == 0});
    }
    return items;
}

bool chooseMenuItem(HWND menuWindow, std::wstring_view text) {
    // The menu loop moves over every item but separators; the first Down selects the first one.
    int steps = 0;
    bool found = false;
    for (const auto& item : menuItems(menuWindow)) {
        if (item.separator)
            continue;
        // For example, with the items Open, separator, Save, Exit and the text "Save", steps ends
        // at 2: one Down selects Open, the second selects Save, then Return chooses it.
        ++steps;
        if (withoutAmpersands(item.text) == withoutAmpersands(text)) {
            found = true;
            break;
        }
    }
    if (!found)
        return false;
    // The posted keys queue in order on the menu window, so the arrows are handled before the
    // Return.
    for (int i = 0; i < steps; ++i)
        PostMessageW(menuWindow, WM_KEYDOWN, VK_DOWN, 0);
    PostMessageW(menuWindow, WM_KEYDOWN, VK_RETURN, 0);
    return true;
}

// For example, position 2 with fromBottom posts Up twice, which selects the next-to-last item.
void chooseMenuItemAt(HWND menuWindow, int position, bool fromBottom) {
    // With nothing selected yet, Down selects the first item and Up the last one.
    for (int i = 0; i < position; ++i)
        PostMessageW(menuWindow, WM_KEYDOWN, fromBottom ? VK_UP : VK_DOWN, 0);
    PostMessageW(menuWindow, WM_KEYDOWN, VK_RETURN, 0);
}

void closeMenu(HWND menuWindow) {
    PostMessageW(menuWindow, WM_KEYDOWN, VK_ESCAPE, 0);
}

HWND findDialog(DWORD pid, std::wstring_view caption) {
    // An empty caption accepts the first visible dialog of the process.
    for (HWND dialog : topWindowsOfClass(L"#32770", pid)) {
        if (IsWindowVisible(dialog) && (caption.empty() || windowText(dialog) == caption))
            return dialog;
    }
    return nullptr;
}

std::wstring dialogMessage(HWND dialog) {
    // A message box's text is the static control with id 0xFFFF.
    HWND text = GetDlgItem(dialog, 0xFFFF);
    if (text)
        return windowText(text);
    // Fallback for a dialog without that control: the first child whose class starts with
    // "Static", whatever its text.
    HWND anyStatic = findChild(dialog, L"Static");
    return anyStatic ? windowText(anyStatic) : std::wstring{};
}

bool pressDialogButton(HWND dialog, std::wstring_view caption) {
    std::wstring wanted = withoutAmpersands(caption);
    // The caption match ignores '&' on both sides but is otherwise exact, case included.
    for (HWND child : childWindows(dialog)) {
        if (startsWithNoCase(windowClass(child), L"Button") &&
            withoutAmpersands(windowText(child)) == wanted) {
            click(child);
            return true;
        }
    }
    // Message box buttons in any language, by the English caption of their identifier.
    struct Known {
        const wchar_t* caption;
        int id;
    };
    // Reached only when no button caption matched, for example when the Yes button's caption is in
    // another language. "&Yes" has already become "Yes" before this comparison.
    for (const Known& known : {Known{L"Yes", IDYES}, Known{L"No", IDNO}, Known{L"OK", IDOK},
                               Known{L"Cancel", IDCANCEL}}) {
        if (wanted == known.caption)
            return pressDialogButtonById(dialog, known.id);
    }
    return false;
}

bool pressDialogButtonById(HWND dialog, int id) {
    HWND button = GetDlgItem(dialog, id);
    if (!button)
        return false;
    click(button);
    return true;
}

std::vector<HWND> trayIcons() {
    std::vector<HWND> icons;
    // Looks both at every top-level window of every process and at each one's children, because an
    // icon may be either kind.
    for (HWND tray : topWindowsOfClass(L"", 0)) {
        for (HWND child : childWindows(tray)) {
            if (windowClass(child) == L"__winex11_tray_icon" && IsWindowVisible(child))
                icons.push_back(child);
        }
        if (windowClass(tray) == L"__winex11_tray_icon" && IsWindowVisible(tray))
            icons.push_back(tray);
    }
    return icons;
}

void postTrayMouse(HWND icon, UINT message) {
    RECT rect = clientRect(icon);
    // Points at the centre of the icon's client area; a 24×24 client area gives (12, 12). Only the
    // button-down messages carry a key-state flag; every other message gets 0.
    LPARAM at = MAKELPARAM(rect.right / 2, rect.bottom / 2);
    WPARAM keys = message == WM_RBUTTONDOWN   ? MK_RBUTTON
                  : message == WM_LBUTTONDOWN ? MK_LBUTTON
                                              : 0;
    PostMessageW(icon, message, keys, at);
}

std::vector<HWND> visibleTooltips() {
    std::vector<HWND> tips;
    // A pid of 0 takes tooltips from every process; only the visible ones are kept.
    for (HWND tip : topWindowsOfClass(L"tooltips_class32", 0)) {
        if (IsWindowVisible(tip))
            tips.push_back(tip);
    }
    return tips;
}

} // namespace e2e
