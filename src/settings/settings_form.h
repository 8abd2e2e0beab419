#pragma once

#include <string>

#include "settings/settings.h"

namespace tar {

// What the five controls of the settings window hold.
struct SettingsFormValues {
    std::string tesselPath;
    std::string aiPath;
    std::string cloudUrl;
    bool autoRunAI = false;
    bool guard = false;
    bool operator==(const SettingsFormValues&) const = default;
};

// The settings window as the settings store sees it. The window implements it; every call comes
// from the window's own thread while the window is open.
class SettingsForm {
  public:
    virtual ~SettingsForm() = default;
    // The settings window exists at this moment.
    virtual bool isOpen() = 0;
    // Puts the paths, the address and the two switches into the controls, in that order, then
    // refreshes the captions of the auto-start toggle and of the guard toggle.
    virtual void fill(const Settings& settings) = 0;
    // The five controls as they are now.
    virtual SettingsFormValues read() = 0;
};

} // namespace tar
