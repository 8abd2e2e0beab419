/*
 * Computes the main window's control state and hands it to the view, guarded by one mutex.
 * refreshControls reads the application state and asks the process toolkit outside the lock. It
 * then derives the next state with applyControlRules. Every change, from whichever thread, goes
 * through applyLocked: keepHeldControls limits it by the active holds, then it is stored and
 * passed to the view unless the view was detached. Start and stop sequences lock the controls with
 * holdControls, which returns a numbered hold, and end it with releaseControls. disableControls
 * and holdControls each start a detached thread that, after a 2-second pause, sets the
 * show-console buttons.
 */
#include "app/controls.h"

#include <system_error>

#include "app/control_rules.h"

namespace tar {

bool isCommandEnabled(const ControlsState& c, Command command) {
    switch (command) {
    case Command::Start:
        return c.start.enabled;
    case Command::Stop:
        return c.stop.enabled;
    case Command::Cloud:
        // The cloud command is the only one here that also needs its control to be visible.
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
    // A value outside the enum reaches this line and is reported as disabled.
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
    // The Tessel process is asked about only when its run file exists; the AI process is always
    // asked about.
    in.tesselRunning = in.tesselFileExists && toolkit_.isProcessRunning(tessel.process);
    in.aiRunning = toolkit_.isProcessRunning(ai.process);
    // A window counts as shown only while its process runs, so a stale window handle of a dead
    // process is never asked about.
    in.tesselShown = in.tesselRunning && toolkit_.isWindowVisible(tessel.window);
    in.aiShown = in.aiRunning && toolkit_.isWindowVisible(ai.window);

    std::lock_guard lock(mutex_);
    // next starts as a copy of the stored state, so applyControlRules changes it in place rather
    // than building it from nothing.
    ControlsState next = controls_;
    applyControlRules(in, next);
    applyLocked(next, true);
}

void Controls::applyLocked(ControlsState next, bool focusStart) {
    // After detachView the change is dropped entirely: controls_ is not updated either, so
    // current() keeps returning the last applied state.
    if (viewDetached_) {
        return;
    }
    SequenceHolds holds;
    // Folds every hold into three flags: whether any hold exists, whether any hold's delayed
    // refresh is still pending, and whether any hold belongs to a stop sequence (serviceComingUp
    // false).
    for (const auto& held : holds_) {
        holds.any = true;
        holds.backendDelayPending = holds.backendDelayPending || !held.delayOver;
        holds.stopping = holds.stopping || !held.serviceComingUp;
    }
    keepHeldControls(holds, controls_, next);
    controls_ = next;
    view_.applyControls(controls_, focusStart && controls_.start.enabled);
}

void Controls::disableControls(bool serviceComingUp) {
    {
        std::lock_guard lock(mutex_);
        if (viewDetached_) {
            return;
        }
        ControlsState next = controls_;
        lockSequenceControls(next);
        applyLocked(next, false);
    }
    // The thread is started only after mutex_ is released; hold 0 matches no entry, so this
    // refresh marks no hold's delay as over.
    startBackendRefresh(serviceComingUp, 0);
}

SequenceControls::Hold Controls::holdControls(bool serviceComingUp) {
    Hold hold = 0;
    {
        std::lock_guard lock(mutex_);
        // Hold numbers start at 1 and only grow, so 0 never names a hold.
        hold = ++lastHold_;
        holds_.push_back({hold, serviceComingUp, false});
        ControlsState next = controls_;
        lockSequenceControls(next);
        applyLocked(next, false);
    }
    if (!startBackendRefresh(serviceComingUp, hold)) {
        // Its delay is over at once: the sequence's closing refresh sets the buttons.
        std::lock_guard lock(mutex_);
        for (auto& held : holds_) {
            if (held.hold == hold) {
                held.delayOver = true;
            }
        }
    }
    return hold;
}

bool Controls::startBackendRefresh(bool serviceComingUp, Hold hold) {
    // Without a thread for it the caller goes on all the same: a stop must still end the
    // services, and a hold that never returned would lock every control for good.
    try {
        threads_.startDetached(
            [this, serviceComingUp, hold] { refreshBackendButtons(serviceComingUp, hold); });
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

void Controls::releaseControls(Hold hold, bool refresh) {
    {
        std::lock_guard lock(mutex_);
        // Releasing an unknown or already released hold leaves holds_ unchanged.
        std::erase_if(holds_, [hold](const HeldBy& held) { return held.hold == hold; });
    }
    if (refresh) {
        refreshControls();
    }
}

void Controls::refreshBackendButtons(bool serviceComingUp, Hold hold) {
    // The 2000 ms pause runs on the detached thread without holding mutex_, so other changes go on
    // meanwhile.
    toolkit_.pause(2000);
    // Once the program is ending this thread may only disable.
    const bool comingUp = serviceComingUp && !state_.exitRequested;
    // For a stop sequence serviceComingUp is false, so both tesselOn and aiOn are false and both
    // show-console buttons end up disabled.
    const bool tesselOn = comingUp && state_.tesselFileExists &&
                          toolkit_.isProcessRunning(state_.tessel.get().process);
    const bool aiOn =
        comingUp && state_.aiFileExists && toolkit_.isProcessRunning(state_.ai.get().process);

    std::lock_guard lock(mutex_);
    // The delay is marked over before applyLocked runs, so keepHeldControls already sees this hold
    // as no longer waiting.
    for (auto& held : holds_) {
        if (held.hold == hold) {
            held.delayOver = true;
        }
    }
    ControlsState next = controls_;
    setBackendButtons(next, tesselOn, aiOn);
    applyLocked(next, false);
}

void Controls::disableBackendButton(BackendService service) {
    std::lock_guard lock(mutex_);
    ControlsState next = controls_;
    if (service == BackendService::AI) {
        // The other service's button keeps its current enabled state.
        setBackendButtons(next, next.tessel.enabled, false);
    } else {
        setBackendButtons(next, false, next.ai.enabled);
    }
    applyLocked(next, false);
}

void Controls::showAutoStart(bool registered) {
    std::lock_guard lock(mutex_);
    // The checked mark is stored even after detachView and bypasses keepHeldControls; only the
    // hand-off to the view is skipped.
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
    // Returns a copy taken under the lock, so callers never see a half-applied change.
    return controls_;
}

} // namespace tar
