#pragma once

namespace tar {

// The settings window as the main window opens it.
class SettingsDialog {
  public:
    virtual ~SettingsDialog() = default;
    // Shows the window modally; returns once it has closed (saved or cancelled).
    virtual void openModal() = 0;
};

} // namespace tar
