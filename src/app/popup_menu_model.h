#pragma once

#include <string>
#include <vector>

#include "app/main_window_commands.h"
#include "platform/controls_state.h"

namespace tar {

// Where the popup menu is opened: over the log box (with "复制") or from the tray icon.
enum class MenuPlace { LogBox, Tray };

// One line of the popup menu as it is shown: a separator or an item.
struct MenuEntry {
    bool separator = false;
    MainCommand command = MainCommand::MenuExit;
    std::string caption;
    bool enabled = false;
    bool checked = false;
    bool operator==(const MenuEntry&) const = default;
};

// The popup menu under the applied control state, top to bottom. Items that are not visible are
// left out, and so is a separator that would end up first, last or beside another one. "复制"
// and its separator come only over the log box, enabled only when text is selected.
std::vector<MenuEntry> popupMenuEntries(const ControlsState& state, MenuPlace place,
                                        bool hasSelection);

} // namespace tar
