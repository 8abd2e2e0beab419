#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>

#include "app/app_state.h"
#include "app/seams.h"
#include "log/activity_log.h"
#include "platform/clock.h"
#include "platform/process_events.h"
#include "proc/toolkit.h"

namespace tar {

// What the guard works with; everything outlives the guard.
struct GuardDeps {
    AppState& state;
    ActivityLog& log;
    ProcessToolkit& toolkit;
    ControlPanel& controls;
    ServiceCommands& commands;
    ServiceStarter& starter;
    Clock& clock;
    ProcessEventSource& events;
};

// Keeps the two services running: watches process ends (and, for the AI, process starts),
// restarts a service that stopped unexpectedly, adopts an AI that came back by itself, and gives
// up on the seventh quick stop in a row by stopping both services.
//
// The guard's threads (up to three watchers, at most one AI restart worker, and a worker that
// answers a Tessel end found as the guard starts) end cooperatively: stopGuard asks each to stop
// and joins it. Its counters, times and thread fields live under one small mutex that is never
// held across a wait, a process start or a UI call.
class Guard : public GuardSwitch {
  public:
    explicit Guard(const GuardDeps& deps) : d_(deps) {}
    ~Guard() override;
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

    void startGuard() override;
    void stopGuard() override;

    // Watcher callbacks (public so the tests can see the decisions they make).
    WatchResult onTesselProcessEvent(const ProcessEvent& event, std::stop_token stop);
    WatchResult onAIProcessEvent(const ProcessEvent& event, std::stop_token stop);

    // What the tests look at.
    struct Snapshot {
        bool tesselWatcher = false;
        bool aiCreationWatcher = false;
        bool aiDeletionWatcher = false;
        bool aiRestartWorker = false;  // a worker thread is recorded (running or not yet joined)
        bool aiRestartPending = false; // a worker is still waiting or restarting
        // The worker that answers a Tessel end found as the guard started: recorded (running or
        // not yet joined); still answering.
        bool tesselRestartWorker = false;
        bool tesselRestartPending = false;
        int tesselRestartCount = 0;
        int aiRestartCount = 0;
        ProcessId aiCandidatePid = 0;
    };
    Snapshot snapshot() const;

  private:
    // Stops and joins every guard thread; true when the AI watchers were running.
    bool endThreads();
    // The event reports the end of the recorded process, and that process has really ended.
    bool hasEnded(const ProcessEvent& event, const ProcessRef& recorded);
    // Answers the end of a recorded service that came before its watcher was listening.
    void answerEndsBeforeWatching();
    // Warns, waits and restarts the Tessel service; true when the guard gave up on it.
    bool answerTesselEnd(const ProcessRef& ended, std::stop_token stop);
    // The same on a worker of the guard, for a caller that must not wait.
    void answerTesselEndOnWorker(const ProcessRef& ended);
    void adoptAI(const ProcessEvent& event, const ServiceRecord& recorded);
    void decideAIRestart(const ProcessRef& ended, std::optional<std::uint32_t> exitCode);
    // Under mutex_: true for the first answer to this process's end, false for any later one.
    static bool claimEnd(ProcessRef& answered, const ProcessRef& ended);
    // The line, followed by the exit code's line when the code is known, as one step.
    void logWithExitCode(const char* text, int level, std::optional<std::uint32_t> exitCode);
    bool isGuarding() const;
    void awaitAIRestart(std::stop_token stop, std::uint64_t workerId);
    std::unique_ptr<ProcessWatch> watch(ProcessEventKind kind,
                                        WatchResult (Guard::*callback)(const ProcessEvent&,
                                                                       std::stop_token));
    bool aiStartInProgress() const;
    void setAIStartInProgress(bool inProgress);
    std::int64_t nowSeconds() { return d_.clock.now().toSeconds(); }

    GuardDeps d_;

    mutable std::mutex mutex_;
    // False from the start of stopGuard on: no new worker is started then.
    bool guarding_ = false;
    std::unique_ptr<ProcessWatch> tesselWatcher_;
    std::unique_ptr<ProcessWatch> aiCreationWatcher_;
    std::unique_ptr<ProcessWatch> aiDeletionWatcher_;
    std::jthread aiRestartWorker_;
    // Answers a Tessel end found as the guard started (the watcher answers the others itself).
    std::jthread tesselRestartWorker_;
    int tesselAnswersPending_ = 0;
    // Held while a Tessel end is answered, its wait and restart included, so the watcher and
    // that worker answer one end at a time. Taken before mutex_, never while holding it.
    std::mutex tesselAnswerMutex_;
    // Restart workers whose body has not yet returned; stopGuard waits until there are none.
    std::atomic<int> runningWorkers_{0};
    // The worker that may still restart the AI (0 = none); a worker clears it only while it
    // still names that worker.
    std::uint64_t pendingWorkerId_ = 0;
    std::uint64_t lastWorkerId_ = 0;
    // The worker is starting the AI: the processes of that start are ours, not an AI that came
    // back by itself.
    bool aiStartInProgress_ = false;
    // The last recorded process of each service whose end was answered. An end can be seen
    // twice, by the check as the guard starts and by the watcher; only the first answers it.
    // Held, so no other process can take its identifier while it is remembered.
    ProcessRef tesselEndAnswered_;
    ProcessRef aiEndAnswered_;
    std::int64_t tesselLastRestart_ = 0;
    std::int64_t aiLastRestart_ = 0;
    int tesselRestartCount_ = 0;
    int aiRestartCount_ = 0;
    ProcessId aiCandidatePid_ = 0;
};

} // namespace tar
