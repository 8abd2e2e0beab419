#pragma once

#include <string>

#include "platform/controls_state.h"

namespace tar {

// The main window as the logic sees it. Every call may come from any thread and never waits
// for the interface thread: changes are posted and applied there.
class MainView {
  public:
    virtual ~MainView() = default;

    // New lines wait in the log's LogSource.
    virtual void logLinesAdded() = 0;
    // Apply this control state (the newest given wins); `focusStart` moves the keyboard focus to
    // the start button afterwards.
    virtual void applyControls(const ControlsState& state, bool focusStart) = 0;

    virtual std::string caption() = 0;
    virtual bool isVisible() = 0;
    virtual void hide() = 0;
    // Takes the tray icon out of the notification area (at exit).
    virtual void removeTrayIcon() = 0;
    // Tray balloon: kind 1 information, 3 error; title at most 63 bytes, text 255.
    virtual void showBalloon(const std::string& title, const std::string& message, int kind,
                             int timeoutMs) = 0;
};

} // namespace tar
