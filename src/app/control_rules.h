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

// What the start and stop sequences holding the controls right now allow.
struct SequenceHolds {
    bool any = false;
    // A sequence's show-console buttons have not yet had their delayed refresh.
    bool backendDelayPending = false;
    // A stop sequence holds them: its delayed refresh leaves the show-console buttons off.
    bool stopping = false;
};

// Keeps what held sequences locked: `next` may enable nothing they locked. The four main
// buttons and four menu items stay off; the show-console buttons cannot come on before the
// delayed refresh of every held sequence, and stay off once a stop's has run. `before` is the
// state the controls have now.
void keepHeldControls(const SequenceHolds& holds, const ControlsState& before, ControlsState& next);

// The caption of a show-console button: "显示" or "隐藏", then the button's tag.
std::string backendCaption(bool shown, bool aiService);

} // namespace tar
