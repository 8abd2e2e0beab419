#include "app/controls.h"

#include "app/control_rules.h"

namespace tar {

bool isCommandEnabled(const ControlsState& c, Command command) {
    switch (command) {
    case Command::Start:
        return c.start.enabled;
    case Command::Stop:
        return c.stop.enabled;
    case Command::Cloud:
        return c.cloud.enabled && c.cloud.visible;
    case Command::Settings:
        return c.settings.enabled;
    case Command::TesselConsole:
        return c.tessel.enabled;
    case Command::AiConsole:
        return c.ai.enabled;
    case Command::ShowAll:
        return c.menuShowAll.enabled;
    case Command::HideAll:
        return c.menuHideAll.enabled;
    case Command::Exit:
        return c.menuExit.enabled;
    }
    return false;
}

void Controls::refreshControls() {
    if (state_.exitRequested) {
        // While the program ends, nothing may be started again: only lock.
        disableControls(false);
        return;
    }
    ControlInputs in;
    in.aiFileExists = state_.aiFileExists;
    in.tesselFileExists = state_.tesselFileExists;
    in.cloudUrlSet = state_.cloudUrlSet;
    in.servicesStarted = state_.servicesStarted;
    // The process questions walk the process list: asked outside the lock.
    const ServiceRecord tessel = state_.tessel.get();
    const ServiceRecord ai = state_.ai.get();
    in.tesselRunning = in.tesselFileExists && toolkit_.isProcessRunning(tessel.process);
    in.aiRunning = toolkit_.isProcessRunning(ai.process);
    in.tesselShown = in.tesselRunning && toolkit_.isWindowVisible(tessel.window);
    in.aiShown = in.aiRunning && toolkit_.isWindowVisible(ai.window);

    std::lock_guard lock(mutex_);
    if (viewDetached_) {
        return;
    }
    const bool focusStart = applyControlRules(in, controls_);
    view_.applyControls(controls_, focusStart);
}

void Controls::disableControls(bool serviceComingUp) {
    {
        std::lock_guard lock(mutex_);
        if (viewDetached_) {
            return;
        }
        lockSequenceControls(controls_);
        view_.applyControls(controls_, false);
    }
    threads_.startDetached([this, serviceComingUp] { refreshBackendButtons(serviceComingUp); });
}

void Controls::refreshBackendButtons(bool serviceComingUp) {
    toolkit_.pause(2000);
    // Once the program is ending this thread may only disable.
    const bool comingUp = serviceComingUp && !state_.exitRequested;
    const bool tesselOn = comingUp && state_.tesselFileExists &&
                          toolkit_.isProcessRunning(state_.tessel.get().process);
    const bool aiOn =
        comingUp && state_.aiFileExists && toolkit_.isProcessRunning(state_.ai.get().process);

    std::lock_guard lock(mutex_);
    if (viewDetached_) {
        return;
    }
    setBackendButtons(controls_, tesselOn, aiOn);
    view_.applyControls(controls_, false);
}

void Controls::disableBackendButton(BackendService service) {
    std::lock_guard lock(mutex_);
    if (viewDetached_) {
        return;
    }
    if (service == BackendService::AI) {
        setBackendButtons(controls_, controls_.tessel.enabled, false);
    } else {
        setBackendButtons(controls_, false, controls_.ai.enabled);
    }
    view_.applyControls(controls_, false);
}

void Controls::showAutoStart(bool registered) {
    std::lock_guard lock(mutex_);
    controls_.menuAutoStart.checked = registered;
    if (!viewDetached_) {
        view_.applyControls(controls_, false);
    }
}

void Controls::detachView() {
    std::lock_guard lock(mutex_);
    viewDetached_ = true;
}

ControlsState Controls::current() const {
    std::lock_guard lock(mutex_);
    return controls_;
}

} // namespace tar
