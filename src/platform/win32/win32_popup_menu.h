#pragma once

#include <windows.h>

#include "app/main_window_commands.h"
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
};

// The command a menu item stands for; false for an unknown identifier.
bool menuCommandOf(UINT itemId, MainCommand& command);

// The popup menu under `state`: items that are not visible are left out, disabled ones greyed.
// `withCopy` adds "复制" and its separator at the top (the log's context menu), greyed unless
// `copyEnabled`. The caller destroys the menu.
HMENU buildPopupMenu(const ControlsState& state, bool withCopy, bool copyEnabled);

// Shows the menu for the log box: 3 pixels right of and below the cursor. Returns the chosen
// item, 0 for none.
UINT trackLogMenu(HMENU menu, HWND owner);

// Shows the menu from the tray icon: the owner in front, the menu right-aligned 5 pixels left of
// and above the cursor, then WM_NULL so the menu closes when the user clicks elsewhere.
UINT trackTrayMenu(HMENU menu, HWND owner);

} // namespace tar
