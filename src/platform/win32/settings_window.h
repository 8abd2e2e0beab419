#pragma once

#include <memory>
#include <string>

#include "platform/code_page.h"
#include "platform/files.h"
#include "settings/settings_editor.h"
#include "settings/settings_form.h"
#include "settings/settings_store.h"

namespace tar {

// The modal settings window: three edit boxes that take dropped files and text, two toggles and
// save and cancel. The editing rules live in SettingsEditor; this class is the Win32 side.
class Win32SettingsWindow : public SettingsForm, public SettingsControls {
  public:
    Win32SettingsWindow(void* instance, SettingsStore& store, Files& files, CodePage& codePage);
    ~Win32SettingsWindow() override;

    // Shows the window and returns once it has closed (saved, cancelled or closed by its close
    // box). `owner` (may be null) is disabled meanwhile, as for a modal dialog.
    void openModal(void* owner);
    // Closes an open window as cancel does (the program is ending).
    void closeIfOpen();
    // The window while it is open, for tests and for the program's exit.
    void* handle() const;

    // SettingsForm
    bool isOpen() override;
    void fill(const Settings& settings) override;
    SettingsFormValues read() override;

    // SettingsControls
    std::string boxText(SettingsBox box) override;
    void setBoxText(SettingsBox box, const std::string& text) override;
    bool askToContinue(const std::string& question) override;
    void close() override;

    struct Impl;

  private:
    std::unique_ptr<Impl> impl_;
};

} // namespace tar
