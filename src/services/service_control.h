#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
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
    ServiceControl(AppState& state, ActivityLog& log, ProcessToolkit& toolkit,
                   SequenceControls& panel, MainView& view, Threads& threads)
        : state_(state), log_(log), toolkit_(toolkit), panel_(panel), view_(view),
          threads_(threads) {}

    // The guard; null means the program runs without one.
    void setGuard(GuardSwitch* guard) { guard_ = guard; }

    // Start sequence (start_sequence.cpp). A start that a stop command or the exit overtakes,
    // given after the start was chosen, starts nothing more.
    void startCommand() override;
    void startServices();
    // A start command has been given whose sequence has not yet taken the controls.
    bool startPending() const { return startsNotHolding_.load() > 0; }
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

    static constexpr std::int64_t kLockPollMs = 20;

    enum class StartOutcome { Up, Failed, Overtaken };

    // The controls a sequence holds. Released however the sequence ends: one that fails midway
    // must not leave every control locked for good, the exit included.
    class HeldControls {
      public:
        HeldControls(ServiceControl& owner, bool serviceComingUp)
            : owner_(owner), hold_(owner.panel_.holdControls(serviceComingUp)) {}
        ~HeldControls() {
            if (!released_) {
                try {
                    release();
                } catch (...) {
                    // The hold is gone already; a failed refresh must not end the program.
                }
            }
        }
        HeldControls(const HeldControls&) = delete;
        HeldControls& operator=(const HeldControls&) = delete;

        // Ends the hold; the closing refresh follows unless the program is ending.
        void release() {
            released_ = true;
            owner_.panel_.releaseControls(hold_, !owner_.state_.exitRequested);
        }

      private:
        ServiceControl& owner_;
        const SequenceControls::Hold hold_;
        bool released_ = false;
    };

    // Sequence locks are waited for with messages flowing: the exit runs the stop sequence on the
    // interface thread, which must keep answering while another sequence holds a lock.
    template <class Lock> std::unique_lock<Lock> lockWithEvents(Lock& lock) {
        std::unique_lock held(lock, std::try_to_lock);
        while (!held.owns_lock()) {
            toolkit_.pause(kLockPollMs);
            held.try_lock();
        }
        return held;
    }

    // Stop commands given so far; a start remembers the count it was chosen under.
    std::uint64_t stopsGiven();
    std::uint64_t stopsEnded();
    void countStopEnded();
    // Waits, with messages flowing, until every stop command counted in `stops` has ended.
    void awaitStopsEnded(std::uint64_t stops);
    bool overtaken(std::uint64_t stopsBefore);
    // Marks the services started unless the start has been overtaken meanwhile.
    bool markStarted(std::uint64_t stopsBefore);
    // `given`: the start command's own thread, counted in startsNotHolding_ until it holds.
    void runStart(std::uint64_t stopsBefore, bool given);
    // Steps 4 to 7 of a start that has something to start.
    StartOutcome bringServicesUp(std::uint64_t stopsBefore);
    bool startService(const std::string& path, ServiceSlot& slot, const std::string& name);
    void showBalloonIfHidden(const std::string& message, int kind);

    AppState& state_;
    ActivityLog& log_;
    ProcessToolkit& toolkit_;
    SequenceControls& panel_;
    MainView& view_;
    Threads& threads_;
    std::atomic<GuardSwitch*> guard_{nullptr};
    // Start commands whose thread has not yet taken the controls: until then nothing else
    // shows that a start is coming.
    std::atomic<int> startsNotHolding_{0};

    // A leaf lock: a stop command's count and servicesStarted change together under it.
    std::mutex commandMutex_;
    std::uint64_t stopsGiven_ = 0;
    // Stop commands whose sequence has run to its end.
    std::uint64_t stopsEnded_ = 0;
    // Held by a start while it launches a service or switches the guard on; a stop passes
    // through it before it ends anything, so no launch is in flight behind its back.
    std::mutex launchLock_;
};

} // namespace tar
