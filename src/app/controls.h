#pragma once

#include <mutex>
#include <vector>

#include "app/app_state.h"
#include "app/seams.h"
#include "autostart/auto_start.h"
#include "platform/controls_state.h"
#include "platform/main_view.h"
#include "platform/threads.h"
#include "proc/toolkit.h"

namespace tar {

// The user's commands, each known by the control that gives it.
enum class Command {
    Start,
    Stop,
    Cloud,
    Settings,
    TesselConsole,
    AiConsole,
    ShowAll,
    HideAll,
    Exit,
};

// Whether the control that gives `command` is enabled (and, for the cloud button, shown).
bool isCommandEnabled(const ControlsState& controls, Command command);

// Keeps the main window's control state and decides it from the application state. Every
// change is computed into one plain value and handed to the view, which applies the newest.
class Controls : public SequenceControls, public AutoStartMark {
  public:
    Controls(AppState& state, ProcessToolkit& toolkit, MainView& view, Threads& threads)
        : state_(state), toolkit_(toolkit), view_(view), threads_(threads) {}

    void refreshControls() override;
    void disableControls(bool serviceComingUp) override;
    void disableBackendButton(BackendService service) override;
    Hold holdControls(bool serviceComingUp) override;
    void releaseControls(Hold hold, bool refresh) override;
    void showAutoStart(bool registered) override;

    // The routine of the delayed button-refresh thread that disableControls starts; `hold` is
    // the sequence whose delay it ends (0: none).
    void refreshBackendButtons(bool serviceComingUp, Hold hold = 0);

    // The window is gone: from now on nothing is handed to the view.
    void detachView();

    ControlsState current() const;
    bool isEnabled(Command command) const { return isCommandEnabled(current(), command); }

  private:
    AppState& state_;
    ProcessToolkit& toolkit_;
    MainView& view_;
    Threads& threads_;

    // A start or stop sequence holding the controls.
    struct HeldBy {
        Hold hold = 0;
        bool serviceComingUp = false;
        // Its delayed refresh of the show-console buttons has run.
        bool delayOver = false;
    };

    // Starts the delayed refresh of the show-console buttons; false when no thread could be made.
    bool startBackendRefresh(bool serviceComingUp, Hold hold);
    // Under mutex_: `next` limited by the holds, made current and handed to the view.
    void applyLocked(ControlsState next, bool focusStart);

    // A leaf lock: held only to change the value and hand it to the view, which just posts it
    // (never waits), so values reach the view in the order they were computed.
    mutable std::mutex mutex_;
    ControlsState controls_;
    bool viewDetached_ = false;
    std::vector<HeldBy> holds_;
    Hold lastHold_ = 0;
};

} // namespace tar
