#pragma once

#include <atomic>

#include "app/app_state.h"
#include "app/controls.h"
#include "app/log_folder_command.h"
#include "app/main_window_handlers.h"
#include "app/settings_dialog.h"
#include "autostart/auto_start.h"
#include "platform/main_view.h"
#include "platform/shell.h"
#include "proc/toolkit.h"
#include "services/service_control.h"

namespace tar {

// What the main window's buttons, menu items and close events do. Runs on the interface
// thread; a command acts only while its control is enabled in the current control state (a
// click can reach a disabled button, or race a refresh).
class MainWindowLogic : public MainWindowHandlers {
  public:
    MainWindowLogic(AppState& state, Controls& controls, ServiceControl& services,
                    ProcessToolkit& toolkit, MainView& view, Shell& shell)
        : state_(state), controls_(controls), services_(services), toolkit_(toolkit), view_(view),
          shell_(shell) {}

    // Seams filled as the settings pieces land; null means not there (yet).
    void setSettingsDialog(SettingsDialog* dialog) { dialog_ = dialog; }
    void setSettingsLoader(SettingsLoader* loader) { loader_ = loader; }
    void setLogFolderCommand(LogFolderCommand* command) { logFolder_ = command; }
    void setAutoStart(AutoStart* autoStart) { autoStart_ = autoStart; }

    void onStartClicked() override;
    void onStopClicked() override;
    void onCloudClicked() override;
    void onSettingsClicked() override;
    void onBackendClicked(BackendService service) override;
    void onShowAll() override;
    void onHideAll() override;
    void onOpenLogFolder() override;
    void onAutoStartChosen() override;
    bool onExitChosen() override;
    bool onCloseRequested() override;
    void onDestroying() override;

    // Opens the cloud-management address with the user's default handler, when one is set.
    void openCloudManagement();

  private:
    AppState& state_;
    Controls& controls_;
    ServiceControl& services_;
    ProcessToolkit& toolkit_;
    MainView& view_;
    Shell& shell_;
    std::atomic<SettingsDialog*> dialog_{nullptr};
    std::atomic<SettingsLoader*> loader_{nullptr};
    std::atomic<LogFolderCommand*> logFolder_{nullptr};
    std::atomic<bool> settingsOpen_{false};
    std::atomic<AutoStart*> autoStart_{nullptr};
};

} // namespace tar
