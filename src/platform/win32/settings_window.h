#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "app/settings_dialog.h"
#include "platform/code_page.h"
#include "platform/files.h"
#include "settings/settings_editor.h"
#include "settings/settings_form.h"
#include "settings/settings_store.h"

namespace tar {

// Dropped CF_UNICODETEXT as UTF-8: the text up to its terminating zero, and never past the end
// of its block of `bytes` bytes, so a block without a terminator ends where the block ends.
std::string droppedUnicodeText(const void* block, std::size_t bytes);
// The same for the text in a global memory block, bounded by the block's size; nullopt when the
// block cannot be read.
std::optional<std::string> droppedUnicodeText(void* global);

// The modal settings window: three edit boxes that take dropped files and text, two toggles and
// save and cancel. The editing rules live in SettingsEditor; this class is the Win32 side.
class Win32SettingsWindow : public SettingsDialog, public SettingsForm, public SettingsControls {
  public:
    Win32SettingsWindow(void* instance, SettingsStore& store, Files& files, CodePage& codePage);
    ~Win32SettingsWindow() override;

    // The window the settings window stays above and disables while it is open (may be null).
    void setOwner(void* owner);
    // Shows the window and returns once it has closed (saved, cancelled or closed by its close
    // box). The owner is disabled meanwhile, as for a modal dialog.
    void openModal() override;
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
