#pragma once

#include <functional>

#include "app/app_state.h"
#include "app/controls.h"
#include "app/log_folder_command.h"
#include "app/main_window_logic.h"
#include "app/seams.h"
#include "app/settings_dialog.h"
#include "app/startup.h"
#include "log/activity_log.h"
#include "log/log_file.h"
#include "platform/main_view.h"
#include "platform/platform.h"
#include "proc/toolkit.h"
#include "services/service_control.h"

namespace tar {

// The program's logic put together: state, log, controls, service control, the main window's
// handlers and the start-up. The seams are filled before the main window is created.
class Application {
  public:
    Application(Platform& platform, MainView& view, ProcessToolkit& toolkit);
    // For a view that needs the log to be built (the real window reads its lines from it).
    using ViewMaker = std::function<MainView&(ActivityLog& log)>;
    Application(Platform& platform, ProcessToolkit& toolkit, const ViewMaker& makeView);

    void setSettingsLoader(SettingsLoader* loader);
    void setSettingsDialog(SettingsDialog* dialog) { handlers_.setSettingsDialog(dialog); }
    void setGuard(GuardSwitch* guard) { services_.setGuard(guard); }
    // The daily log file that keeps a copy of every line, and the menu command that shows its
    // folder. Before the first line is logged.
    void setLogFile(LogFile* file);
    void setLogFolderCommand(LogFolderCommand* command) { handlers_.setLogFolderCommand(command); }

    // After the message loop: the log's last line, then the log file written out and closed.
    void finish();

    AppState& state() { return state_; }
    ActivityLog& log() { return log_; }
    MainView& view() { return view_; }
    Controls& controls() { return controls_; }
    ServiceControl& services() { return services_; }
    MainWindowLogic& handlers() { return handlers_; }
    Startup& startup() { return startup_; }

  private:
    AppState state_;
    ActivityLog log_;
    MainView& view_;
    Controls controls_;
    ServiceControl services_;
    MainWindowLogic handlers_;
    Startup startup_;
    LogFile* logFile_ = nullptr;
};

} // namespace tar
