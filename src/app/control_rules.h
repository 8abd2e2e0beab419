#pragma once

#include "platform/controls_state.h"

namespace tar {

// What the control rules look at, worked out once per refresh.
struct ControlInputs {
    bool aiFileExists = false;
    bool tesselFileExists = false;
    bool cloudUrlSet = false;
    bool servicesStarted = false;
    bool tesselRunning = false; // only counted when the Tessel run file exists
    bool aiRunning = false;
    bool tesselShown = false; // running and its console visible
    bool aiShown = false;
};

// Applies the control rules, in order, to `controls` (properties no rule decides keep their
// values). Returns whether the start button should take the keyboard focus.
bool applyControlRules(const ControlInputs& in, ControlsState& controls);

// Locks the controls for a start or stop sequence: the four main buttons, then the four menu
// items. The show-console buttons are left alone.
void lockSequenceControls(ControlsState& controls);

// The show-console buttons and their menu items as a delayed refresh leaves them.
void setBackendButtons(ControlsState& controls, bool tesselEnabled, bool aiEnabled);

// The caption of a show-console button: "显示" or "隐藏", then the button's tag.
std::string backendCaption(bool shown, bool aiService);

} // namespace tar
