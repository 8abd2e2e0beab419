/*
 * Decides whether a main-window command may act. controlOf maps each command to its control inside
 * a ControlsState. commandAllowed then requires that control to be both enabled and visible.
 */
#include "app/main_window_commands.h"

namespace tar {
namespace {

const ControlState* controlOf(const ControlsState& state, MainCommand command) {
    switch (command) {
    case MainCommand::Start:
        return &state.start;
    case MainCommand::Stop:
        return &state.stop;
    case MainCommand::Cloud:
        return &state.cloud;
    case MainCommand::Settings:
        return &state.settings;
    case MainCommand::Tessel:
        return &state.tessel;
    case MainCommand::Ai:
        return &state.ai;
    case MainCommand::MenuOpenCloud:
        return &state.menuOpenCloud;
    case MainCommand::MenuTessel:
        return &state.menuTessel;
    case MainCommand::MenuAi:
        return &state.menuAi;
    case MainCommand::MenuShowAll:
        return &state.menuShowAll;
    case MainCommand::MenuHideAll:
        return &state.menuHideAll;
    case MainCommand::MenuAutoStart:
        return &state.menuAutoStart;
    case MainCommand::MenuExit:
        return &state.menuExit;
    case MainCommand::MenuCopy:
    // These two commands have no control in the state; the null result makes commandAllowed let
    // them through unconditionally.
    case MainCommand::MenuOpenLogFolder:
        break;
    }
    return nullptr;
}

} // namespace

bool commandAllowed(const ControlsState& state, MainCommand command) {
    const ControlState* control = controlOf(state, command);
    if (control == nullptr) {
        return true;
    }
    // For example, a visible but disabled Stop button gives false, as does an enabled Cloud button
    // that is hidden.
    return control->enabled && control->visible;
}

} // namespace tar
