/*
 * Maps popup menu item identifiers to MainCommand values through one table, builds a menu from the
 * model's entries, and shows it at the cursor. buildPopupMenu gives each entry the identifier its
 * command has in the table. trackLogMenu and trackTrayMenu return the identifier the user picked,
 * which menuCommandOf turns back into a command. The menu from buildPopupMenu is what both track
 * functions take.
 */
#include "platform/win32/win32_popup_menu.h"

#include "platform/win32/win32_ui_text.h"

namespace tar {
namespace {

// The only link between item identifiers and commands; both lookups below search it in order.
constexpr struct {
    UINT id;
    MainCommand command;
} kMenuItems[] = {
    {kMenuCopy, MainCommand::MenuCopy},
    {kMenuOpenCloud, MainCommand::MenuOpenCloud},
    {kMenuTessel, MainCommand::MenuTessel},
    {kMenuAi, MainCommand::MenuAi},
    {kMenuShowAll, MainCommand::MenuShowAll},
    {kMenuHideAll, MainCommand::MenuHideAll},
    {kMenuAutoStart, MainCommand::MenuAutoStart},
    {kMenuOpenLogFolder, MainCommand::MenuOpenLogFolder},
    {kMenuExit, MainCommand::MenuExit},
};

UINT menuIdOf(MainCommand command) {
    for (const auto& item : kMenuItems) {
        if (item.command == command) {
            return item.id;
        }
    }
    // A command with no row in the table gets item identifier 0.
    return 0;
}

} // namespace

// On false, `command` is left as it was.
bool menuCommandOf(UINT itemId, MainCommand& command) {
    for (const auto& item : kMenuItems) {
        if (item.id == itemId) {
            command = item.command;
            return true;
        }
    }
    return false;
}

// Separators carry identifier 0; each caption is widened from UTF-8 before it is appended.
HMENU buildPopupMenu(const ControlsState& state, MenuPlace place, bool hasSelection) {
    HMENU menu = CreatePopupMenu();
    for (const MenuEntry& entry : popupMenuEntries(state, place, hasSelection)) {
        if (entry.separator) {
            AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
            continue;
        }
        const std::wstring caption = ui::widen(entry.caption);
        AppendMenuW(menu,
                    MF_STRING | (entry.enabled ? MF_ENABLED : MF_GRAYED) |
                        (entry.checked ? MF_CHECKED : MF_UNCHECKED),
                    menuIdOf(entry.command), caption.c_str());
    }
    return menu;
}

UINT trackLogMenu(HMENU menu, HWND owner) {
    POINT cursor{};
    GetCursorPos(&cursor);
    // With TPM_RETURNCMD the call returns the chosen item's identifier instead of sending
    // WM_COMMAND, and 0 when the menu is dismissed. A cursor at (100, 200) puts the menu's
    // top-left corner at (103, 203).
    const BOOL chosen =
        TrackPopupMenu(menu, TPM_LEFTALIGN | TPM_TOPALIGN | TPM_RIGHTBUTTON | TPM_RETURNCMD,
                       cursor.x + 3, cursor.y + 3, 0, owner, nullptr);
    return static_cast<UINT>(chosen);
}

UINT trackTrayMenu(HMENU menu, HWND owner) {
    POINT cursor{};
    GetCursorPos(&cursor);
    // Without the owner in front the menu would not close on a click elsewhere.
    SetForegroundWindow(owner);
    // The bottom-right corner goes at the offset point, so the menu opens up and to the left. A
    // cursor at (1900, 1060) puts it at (1895, 1055).
    const BOOL chosen =
        TrackPopupMenu(menu, TPM_RIGHTALIGN | TPM_BOTTOMALIGN | TPM_RIGHTBUTTON | TPM_RETURNCMD,
                       cursor.x - 5, cursor.y - 5, 0, owner, nullptr);
    PostMessageW(owner, WM_NULL, 0, 0);
    return static_cast<UINT>(chosen);
}

} // namespace tar
