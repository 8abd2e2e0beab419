#pragma once

#include <mutex>
#include <optional>
#include <string>

#include "app/app_state.h"
#include "app/seams.h"
#include "log/activity_log.h"
#include "platform/code_page.h"
#include "platform/files.h"
#include "settings/profile.h"
#include "settings/settings_form.h"

namespace tar {

inline constexpr const char* kSettingsFileName = "TesselAIRun.ini";
inline constexpr const char* kSettingsSection = "TesselAIRun";

// The settings file beside the program, the Settings record and the three flags derived from it.
class SettingsStore : public SettingsLoader {
  public:
    SettingsStore(AppState& state, ActivityLog& log, Files& files, CodePage& codePage)
        : state_(state), log_(log), files_(files), codePage_(codePage) {}

    // Seams filled when the main window and the settings window exist; null until then.
    void setControlPanel(ControlPanel* panel) { panel_ = panel; }
    void setSettingsForm(SettingsForm* form) { form_ = form; }

    // Sets the settings file's path and section in the application state.
    void locateSettingsFile();
    // File to record (and to the settings window when it is open). False when the file is
    // missing (the window's controls are then saved to a new file) or cannot be read.
    bool loadSettings() override;
    // Settings window to record (the AI file name derived again) and file; does nothing while the
    // window is not open.
    void saveSettings();
    // Record to the three flags, the controls and the log.
    void applySettings() override;

  private:
    bool formIsOpen() const { return form_ != nullptr && form_->isOpen(); }
    // The settings file's current content; an empty file when it is missing; nullopt when it
    // exists but cannot be read.
    std::optional<std::string> currentFileBytes(const std::string& path);
    std::string toFileText(const std::string& text, ProfileEncoding encoding);
    std::string fromFileText(const std::string& bytes, ProfileEncoding encoding);

    AppState& state_;
    ActivityLog& log_;
    Files& files_;
    CodePage& codePage_;
    ControlPanel* panel_ = nullptr;
    SettingsForm* form_ = nullptr;
    // Keeps a load and a save from overlapping; never held across a call into a window or the log.
    std::mutex fileMutex_;
};

} // namespace tar
