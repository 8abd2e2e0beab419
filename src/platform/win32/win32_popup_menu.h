#pragma once

#include <windows.h>

#include "app/main_window_commands.h"
#include "app/popup_menu_model.h"
#include "platform/controls_state.h"

namespace tar {

// Identifiers of the popup menu's items (WM_COMMAND / TrackPopupMenu results).
enum MenuItemId : UINT {
    kMenuCopy = 2001,
    kMenuOpenCloud = 2002,
    kMenuTessel = 2003,
    kMenuAi = 2004,
    kMenuShowAll = 2005,
    kMenuHideAll = 2006,
    kMenuExit = 2007,
    kMenuOpenLogFolder = 2008,
    kMenuAutoStart = 2020,
};

// The command a menu item stands for; false for an unknown identifier.
bool menuCommandOf(UINT itemId, MainCommand& command);

// The popup menu for `place` under `state` (disabled items greyed). The caller destroys it.
HMENU buildPopupMenu(const ControlsState& state, MenuPlace place, bool hasSelection);

// Shows the menu for the log box: 3 pixels right of and below the cursor. Returns the chosen
// item, 0 for none.
UINT trackLogMenu(HMENU menu, HWND owner);

// Shows the menu from the tray icon: the owner in front, the menu right-aligned 5 pixels left of
// and above the cursor, then WM_NULL so the menu closes when the user clicks elsewhere.
UINT trackTrayMenu(HMENU menu, HWND owner);

} // namespace tar
