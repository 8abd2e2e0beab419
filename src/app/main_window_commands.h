#pragma once

#include "platform/controls_state.h"

namespace tar {

// Everything the user can ask of the main window through its buttons and its popup menu.
enum class MainCommand {
    Start,
    Stop,
    Cloud,
    Settings,
    Tessel,
    Ai,
    MenuCopy,
    MenuOpenCloud,
    MenuTessel,
    MenuAi,
    MenuShowAll,
    MenuHideAll,
    MenuOpenLogFolder,
    MenuAutoStart,
    MenuExit,
};

// Whether a command may act under the applied control state: its control is enabled and shown.
// A click can reach a disabled control (a scripted click, or a menu opened before a refresh),
// so every command is checked here before it acts. Copying the log's selection is always
// allowed: its menu item is governed by the selection alone; so is opening the log folder,
// which is always enabled.
bool commandAllowed(const ControlsState& state, MainCommand command);

} // namespace tar
