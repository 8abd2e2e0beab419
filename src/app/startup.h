#pragma once

#include <string>

#include "app/app_state.h"
#include "app/seams.h"
#include "log/activity_log.h"
#include "platform/main_view.h"
#include "platform/threads.h"

namespace tar {

inline constexpr const char* kMainCaption = "Tessel AI 后台管理";

// How the program comes up once its main window exists: version text, the start-up thread with
// the banner, the settings and the auto-start.
class Startup {
  public:
    Startup(AppState& state, ActivityLog& log, Threads& threads, MainView& view)
        : state_(state), log_(log), threads_(threads), view_(view) {}

    // Seams filled by the settings store and the service commands.
    void setSettingsLoader(SettingsLoader* loader) { settingsLoader_ = loader; }
    void setServiceCommands(ServiceCommands* commands) { commands_ = commands; }
    // Where the auto-start is handed over; null runs it on the start-up thread.
    void setInterfaceThread(InterfaceThread* interfaceThread) { interface_ = interfaceThread; }

    // The main window's created handler, on the interface thread: sets the version text and
    // starts the start-up thread.
    void onMainWindowCreated(const std::string& versionText);

    // The start-up thread: banner, settings, auto-start.
    void startupTask();

    // The auto-start: balloon, hidden window, start command; nothing once the exit was chosen.
    void autoStart();

  private:
    AppState& state_;
    ActivityLog& log_;
    Threads& threads_;
    MainView& view_;
    SettingsLoader* settingsLoader_ = nullptr;
    ServiceCommands* commands_ = nullptr;
    InterfaceThread* interface_ = nullptr;
};

} // namespace tar
