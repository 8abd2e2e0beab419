#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "app/app_state.h"
#include "app/seams.h"
#include "log/activity_log.h"
#include "platform/main_view.h"
#include "platform/threads.h"
#include "proc/toolkit.h"

namespace tar {

// What a show-console command asks of a service's console window. Any value other than Toggle
// and Show hides.
enum class VisibilityMode { Toggle = 0, Show = 1, Hide = 2 };

// The service control: the start and stop sequences and the showing and hiding of the
// services' console windows. Each sequence part lives in a file of its own. The guard restarts a
// service through the same start routines.
class ServiceControl : public ServiceCommands, public ServiceStarter {
  public:
    ServiceControl(AppState& state, ActivityLog& log, ProcessToolkit& toolkit, ControlPanel& panel,
                   MainView& view, Threads& threads)
        : state_(state), log_(log), toolkit_(toolkit), panel_(panel), view_(view),
          threads_(threads) {}

    // The guard; null means the program runs without one.
    void setGuard(GuardSwitch* guard) { guard_ = guard; }

    // Start sequence (start_sequence.cpp).
    void startCommand() override;
    void startServices();
    bool startTesselService() override;
    bool startAIService() override;

    // Stop sequence (stop_sequence.cpp).
    void stopCommand() override;
    void stopServices();

    // Console visibility (backend_visibility.cpp).
    void showBackend(BackendService service, VisibilityMode mode);

  private:
    // How long a show or hide may take to show in the console's visibility before the refresh.
    static constexpr std::int64_t kVisibilityWaitMs = 500;
    static constexpr std::int64_t kVisibilityPollMs = 10;

    // Steps 4 to 7 of a start that has something to start; true when both services came up.
    bool bringServicesUp();
    bool startService(const std::string& path, ServiceSlot& slot, const std::string& name);
    void showBalloonIfHidden(const std::string& message, int kind);

    AppState& state_;
    ActivityLog& log_;
    ProcessToolkit& toolkit_;
    ControlPanel& panel_;
    MainView& view_;
    Threads& threads_;
    std::atomic<GuardSwitch*> guard_{nullptr};
};

} // namespace tar
