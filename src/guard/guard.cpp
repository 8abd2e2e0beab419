#include "guard/guard.h"

#include <string>
#include <utility>

#include "guard/ai_match.h"
#include "guard/exit_code_text.h"
#include "guard/guard_messages.h"
#include "guard/restart_count.h"

namespace tar {

namespace {

constexpr std::int64_t kTesselRestartPauseMs = 2000;
constexpr std::int64_t kAIComeBackWaitMs = 10000;
// How often the end of the guard looks whether its threads have finished.
constexpr std::int64_t kEndPollMs = 20;

// The event may be about the recorded process: the same identifier, and no creation time that
// rules it out (an identifier is soon given to a new process; its predecessor's end, reported
// late, must not read as the end of the service now holding it). An event without a creation
// time proves nothing either way.
bool mayBeAbout(const ProcessEvent& event, const ProcessRef& recorded) {
    return event.processId != 0 && event.processId == recorded.pid &&
           !creationTimesDiffer(event.createdAt, recorded.createdAt);
}

} // namespace

Guard::~Guard() {
    // The program is ending: no guard thread may outlive the objects it uses.
    endThreads();
}

std::unique_ptr<ProcessWatch> Guard::watch(ProcessEventKind kind,
                                           WatchResult (Guard::*callback)(const ProcessEvent&,
                                                                          std::stop_token)) {
    return d_.events.watchProcessEvents(
        kind, [this, callback](const ProcessEvent& event, std::stop_token stop) {
            return (this->*callback)(event, std::move(stop));
        });
}

void Guard::startGuard() {
    if (!d_.state.settings.get().Guard || !d_.state.servicesStarted || d_.state.exitRequested) {
        return;
    }
    bool aiWatchersStarted = false;
    {
        std::lock_guard lock(mutex_);
        guarding_ = true;
        if (d_.state.tesselFileExists && !tesselWatcher_) {
            tesselLastRestart_ = nowSeconds();
            tesselWatcher_ = watch(ProcessEventKind::Deleted, &Guard::onTesselProcessEvent);
        }
        if (!aiCreationWatcher_) {
            aiLastRestart_ = nowSeconds();
            aiCreationWatcher_ = watch(ProcessEventKind::Created, &Guard::onAIProcessEvent);
            aiDeletionWatcher_ = watch(ProcessEventKind::Deleted, &Guard::onAIProcessEvent);
            aiWatchersStarted = aiCreationWatcher_ != nullptr;
        }
    }
    if (aiWatchersStarted) {
        d_.log.appendLog(guard_text::kGuardStarted, Info);
    }
    answerEndsBeforeWatching();
}

void Guard::answerEndsBeforeWatching() {
    // A service that ended after the start's own check but before its watcher listened sends
    // no event that could still reach the guard: left alone, it would stay down under a guard
    // that is on. Its end is answered here as the watcher would have answered it; one that the
    // watcher reports as well is answered once (claimEnd).
    bool tesselWatched = false;
    bool aiWatched = false;
    {
        std::lock_guard lock(mutex_);
        tesselWatched = tesselWatcher_ != nullptr;
        aiWatched = aiDeletionWatcher_ != nullptr;
    }
    if (tesselWatched && d_.state.tesselFileExists && !d_.state.exitRequested) {
        const ProcessRef tessel = d_.state.tessel.get().process;
        if (tessel.pid != 0 && !d_.toolkit.isProcessRunning(tessel)) {
            // Not on this thread: the start sequence holds its lock and the controls.
            answerTesselEndOnWorker(tessel);
        }
    }
    // With no run file name no AI event matches, so no end of the AI is answered either.
    if (aiWatched && !d_.state.settings.get().AIFileName.empty() && !d_.state.exitRequested) {
        const ProcessRef ai = d_.state.ai.get().process;
        if (ai.pid != 0 && !d_.toolkit.isProcessRunning(ai)) {
            decideAIRestart(ai, d_.toolkit.exitCode(ai));
        }
    }
}

bool Guard::claimEnd(ProcessRef& answered, const ProcessRef& ended) {
    // The remembered process is held, so an equal identifier is the same process even where
    // the creation time is not known.
    if (answered.pid != 0 && answered == ended) {
        return false;
    }
    answered = ended;
    return true;
}

void Guard::stopGuard() {
    // Whatever runs is ended, whether or not the Guard setting is still on: a watcher left
    // running would restart a service the user has just stopped.
    if (endThreads()) {
        d_.log.appendLog(guard_text::kGuardStopped, Info);
    }
}

bool Guard::endThreads() {
    std::unique_ptr<ProcessWatch> aiDeletion, aiCreation, tessel;
    std::jthread worker, tesselWorker;
    {
        std::lock_guard lock(mutex_);
        // From here on no callback records a new worker, so the ones taken below are the last.
        guarding_ = false;
        worker = std::move(aiRestartWorker_);
        tesselWorker = std::move(tesselRestartWorker_);
        aiDeletion = std::move(aiDeletionWatcher_);
        aiCreation = std::move(aiCreationWatcher_);
        tessel = std::move(tesselWatcher_);
    }
    // Ask everything first so the threads wind down together, then join each (never from one
    // of these threads: the give-up path reaches here through the stop command's own thread).
    worker.request_stop();
    tesselWorker.request_stop();
    for (auto* w : {aiDeletion.get(), aiCreation.get(), tessel.get()}) {
        if (w != nullptr) {
            w->requestStop();
        }
    }
    // At exit this runs on the interface thread: it waits with messages flowing, and the joins
    // below then find every thread at its end.
    const auto allFinished = [&] {
        for (auto* w : {aiDeletion.get(), aiCreation.get(), tessel.get()}) {
            if (w != nullptr && !w->finished()) {
                return false;
            }
        }
        return runningWorkers_.load() == 0;
    };
    while (!allFinished()) {
        d_.toolkit.pause(kEndPollMs);
    }
    for (auto* w : {&worker, &tesselWorker}) {
        if (w->joinable()) {
            w->join();
        }
    }
    const bool aiWatchersWereRunning = aiCreation != nullptr;
    aiDeletion.reset();
    aiCreation.reset();
    tessel.reset();
    std::lock_guard lock(mutex_);
    pendingWorkerId_ = 0;
    return aiWatchersWereRunning;
}

WatchResult Guard::onTesselProcessEvent(const ProcessEvent& event, std::stop_token stop) {
    if (d_.state.exitRequested) {
        return WatchResult::KeepWatching;
    }
    // One end at a time, as when this watcher restarts on its own thread: an end that comes
    // while a worker answers one waits for that answer.
    const std::lock_guard answering(tesselAnswerMutex_);
    if (stop.stop_requested()) {
        return WatchResult::KeepWatching; // that answer gave up, or the guard is being stopped
    }
    const ProcessRef ended = d_.state.tessel.get().process;
    if (!hasEnded(event, ended)) {
        return WatchResult::KeepWatching;
    }
    // After giving up, this watcher handles no further event; stopGuard joins what is left of it.
    return answerTesselEnd(ended, std::move(stop)) ? WatchResult::StopWatching
                                                   : WatchResult::KeepWatching;
}

bool Guard::answerTesselEnd(const ProcessRef& ended, std::stop_token stop) {
    const std::optional<std::uint32_t> exitCode = d_.toolkit.exitCode(ended);
    bool giveUp = false;
    {
        std::lock_guard lock(mutex_);
        // Asked again here: the answer may have waited for another one, or on a worker that
        // ran only after the program began to end.
        if (!guarding_ || d_.state.exitRequested) {
            return false; // the guard is being stopped, or the program ends: no line, no restart
        }
        if (!claimEnd(tesselEndAnswered_, ended)) {
            return false; // answered already
        }
        giveUp = countStopAndCheckGiveUp(tesselRestartCount_, tesselLastRestart_, nowSeconds());
    }
    d_.controls.disableBackendButton(BackendService::Tessel);
    logWithExitCode(guard_text::kTesselStopped, Warning, exitCode);
    d_.controls.refreshControls();

    // A stop of the guard or the end of the program during the pause cancels the restart, and
    // so does a stop command whose sequence has not yet reached the guard.
    if (!d_.toolkit.pauseUnlessStopped(kTesselRestartPauseMs, stop) || d_.state.exitRequested ||
        !d_.state.servicesStarted) {
        return false;
    }
    d_.starter.startTesselService();
    d_.controls.refreshControls();

    if (!giveUp) {
        std::lock_guard lock(mutex_);
        tesselLastRestart_ = nowSeconds();
        return false;
    }
    logWithExitCode(guard_text::kTesselGivesUp, Error, exitCode);
    if (isGuarding()) {
        d_.commands.stopCommand(); // a stop already under way needs no second one
    }
    return true;
}

void Guard::answerTesselEndOnWorker(const ProcessRef& ended) {
    std::lock_guard lock(mutex_);
    if (!guarding_) {
        return;
    }
    // An earlier such worker finishes first, so two never restart the Tessel at once.
    tesselRestartWorker_ = std::jthread(
        [this, ended, previous = std::move(tesselRestartWorker_)](std::stop_token stop) mutable {
            if (previous.joinable()) {
                previous.join();
            }
            {
                const std::lock_guard answering(tesselAnswerMutex_);
                bool gaveUp = false;
                try {
                    gaveUp = answerTesselEnd(ended, std::move(stop));
                } catch (...) {
                    // As with a watcher's callback, only this answer is lost (a give-up whose
                    // stop got no thread): an exception leaving this thread ends the program.
                }
                std::lock_guard inner(mutex_);
                // Given up: the watcher handles no further event, as if it had given up itself;
                // asked before it can take the next one.
                if (gaveUp && tesselWatcher_) {
                    tesselWatcher_->requestStop();
                }
                --tesselAnswersPending_;
            }
            --runningWorkers_;
        });
    // Counted once it exists; its body cannot end before this, as its answer first takes the
    // lock held here.
    ++tesselAnswersPending_;
    ++runningWorkers_;
}

WatchResult Guard::onAIProcessEvent(const ProcessEvent& event, std::stop_token) {
    if (d_.state.exitRequested) {
        return WatchResult::KeepWatching;
    }
    if (!matchesAIFile(event, d_.state.settings.get().AIFileName)) {
        return WatchResult::KeepWatching;
    }
    const ServiceRecord recorded = d_.state.ai.get();
    if (event.kind == ProcessEventKind::Created) {
        if (!mayBeAbout(event, recorded.process) && !aiStartInProgress() &&
            !d_.toolkit.isProcessRunning(recorded.process)) {
            adoptAI(event, recorded);
        }
    } else if (hasEnded(event, recorded.process)) {
        decideAIRestart(recorded.process, d_.toolkit.exitCode(recorded.process));
    }
    return WatchResult::KeepWatching;
}

void Guard::logWithExitCode(const char* text, int level, std::optional<std::uint32_t> exitCode) {
    // Why the service stopped, where the system can tell; kept next to its line even when both
    // services end at once.
    if (!exitCode) {
        d_.log.appendLog(text, level);
        return;
    }
    const std::string codeLine = exitCodeLine(*exitCode);
    d_.log.appendLogLines({{text, level}, {codeLine, Info}});
}

bool Guard::isGuarding() const {
    std::lock_guard lock(mutex_);
    return guarding_;
}

bool Guard::hasEnded(const ProcessEvent& event, const ProcessRef& recorded) {
    // Asked of the system now, through the recorded process's own handle: an event alone (late,
    // about an earlier holder of the identifier, or from a snapshot gone wrong) is no proof.
    return mayBeAbout(event, recorded) && !d_.toolkit.isProcessRunning(recorded);
}

void Guard::adoptAI(const ProcessEvent& event, const ServiceRecord& recorded) {
    ProcessRef candidate = recorded.process;
    WindowHandle candidateWindow = 0;
    if (chooseAdoption(event.name.value_or(""), event.commandLine.value_or("")) ==
        AdoptionPick::NewProcess) {
        // Held from now on, so its identifier cannot pass to a stranger while it is recorded.
        candidate = d_.toolkit.identify(event.processId);
        if (candidate.pid == 0) {
            return; // already gone again: there is nothing to adopt
        }
        if (creationTimesDiffer(candidate.createdAt, event.createdAt)) {
            return; // ended, and its identifier already holds another process: not ours
        }
        candidateWindow = d_.toolkit.findMainWindow(candidate.pid);
    } else if (d_.toolkit.isWindow(recorded.window)) {
        // The recorded process has ended: its identifier may name a stranger by now, so nothing
        // is looked up by it. Its window, if it outlived the process, is still the one.
        candidateWindow = recorded.window;
    }
    const bool candidateHasWindow = d_.toolkit.isWindow(candidateWindow);
    const bool recordedHasWindow = d_.toolkit.isWindow(recorded.window);
    {
        std::lock_guard lock(mutex_);
        aiCandidatePid_ = candidate.pid;
    }
    if (candidateWindow == recorded.window && recordedHasWindow) {
        d_.log.appendLog(guard_text::kAIRestartedItself, Info);
        if (!d_.state.exitRequested) {
            d_.controls.refreshControls();
        }
        return;
    }
    const WindowHandle window = recordedHasWindow ? recorded.window : candidateWindow;
    {
        // The restart worker or a user's start may have begun its own start, or recorded its
        // process, during the lookups above: then that start is the service and this one is not
        // taken. The slot's launch lock first (a start holds it until it has recorded), then
        // the guard's, never the other way round.
        std::lock_guard launch(d_.state.ai.launchMutex());
        std::lock_guard lock(mutex_);
        if (aiStartInProgress_ || d_.state.ai.get() != recorded) {
            return;
        }
        d_.state.ai.set({candidate, window});
    }
    if (candidateHasWindow && recordedHasWindow) {
        d_.toolkit.terminateProcessById(recorded.process);
    }
    d_.log.appendLog(guard_text::kAIRestartedItself, Info);
    d_.log.appendLog(std::string(guard_text::kAINewProcessId) + std::to_string(candidate.pid),
                     Success);
    if (!d_.state.exitRequested) {
        d_.controls.refreshControls();
    }
}

void Guard::decideAIRestart(const ProcessRef& ended, std::optional<std::uint32_t> exitCode) {
    bool giveUp = false;
    std::uint64_t workerId = 0;
    {
        std::lock_guard lock(mutex_);
        // The exit may have been chosen since the end was seen: then, as while the guard is
        // being stopped, the end is not counted, and there is no restart and no line.
        if (!guarding_ || d_.state.exitRequested) {
            return;
        }
        if (!claimEnd(aiEndAnswered_, ended)) {
            return; // answered already
        }
        giveUp = countStopAndCheckGiveUp(aiRestartCount_, aiLastRestart_, nowSeconds());
        // A worker still waiting covers this end too: its check after the wait sees it. The
        // restart time is a worker's start, not merely a counted stop.
        if (!giveUp && pendingWorkerId_ == 0) {
            aiLastRestart_ = nowSeconds();
            workerId = ++lastWorkerId_;
            pendingWorkerId_ = workerId;
        }
    }
    d_.controls.disableBackendButton(BackendService::AI);
    if (giveUp) {
        logWithExitCode(guard_text::kAIGivesUp, Error, exitCode);
        if (isGuarding()) {
            d_.commands.stopCommand(); // a stop already under way needs no second one
        }
        return;
    }
    // Written as the end is seen, before any worker runs: never held back behind a worker that
    // is still making its start.
    logWithExitCode(guard_text::kAIStopped, Warning, exitCode);
    d_.controls.refreshControls();
    if (workerId == 0) {
        return;
    }
    std::lock_guard lock(mutex_);
    if (!guarding_ || pendingWorkerId_ != workerId) {
        return; // the guard was stopped meanwhile
    }
    // A previous worker may still be making its start; the new one lets it finish first, so
    // only one of them is ever past its wait.
    aiRestartWorker_ = std::jthread(
        [this, workerId, previous = std::move(aiRestartWorker_)](std::stop_token stop) mutable {
            if (previous.joinable()) {
                previous.join();
            }
            awaitAIRestart(std::move(stop), workerId);
            --runningWorkers_;
        });
    // Counted once it exists; its body cannot end before this, as it takes the lock held here.
    ++runningWorkers_;
}

void Guard::awaitAIRestart(std::stop_token stop, std::uint64_t workerId) {
    const bool waited = d_.toolkit.pauseUnlessStopped(kAIComeBackWaitMs, stop);
    {
        // Past its wait this worker covers no further end: one that comes now needs a worker of
        // its own.
        std::lock_guard lock(mutex_);
        if (pendingWorkerId_ == workerId) {
            pendingWorkerId_ = 0;
        }
    }
    if (!waited || d_.state.exitRequested) {
        return;
    }
    {
        // An AI that came back by itself was adopted during the wait and has a live window. The
        // check and the flag are one step against an adoption recording meanwhile.
        std::lock_guard lock(mutex_);
        if (d_.toolkit.isWindow(d_.state.ai.get().window)) {
            return;
        }
        // A stop of the guard or the end of the program that came after the wait cancels it, and
        // so does a stop command already given whose sequence has not yet reached the guard: a
        // service started now would meet that stop's Ctrl+C before it could answer it.
        if (stop.stop_requested() || !guarding_ || d_.state.exitRequested ||
            !d_.state.servicesStarted) {
            return;
        }
        aiStartInProgress_ = true;
    }
    d_.starter.startAIService();
    setAIStartInProgress(false);
    d_.controls.refreshControls();
}

bool Guard::aiStartInProgress() const {
    std::lock_guard lock(mutex_);
    return aiStartInProgress_;
}

void Guard::setAIStartInProgress(bool inProgress) {
    std::lock_guard lock(mutex_);
    aiStartInProgress_ = inProgress;
}

Guard::Snapshot Guard::snapshot() const {
    std::lock_guard lock(mutex_);
    Snapshot s;
    s.tesselWatcher = tesselWatcher_ != nullptr;
    s.aiCreationWatcher = aiCreationWatcher_ != nullptr;
    s.aiDeletionWatcher = aiDeletionWatcher_ != nullptr;
    s.aiRestartWorker = aiRestartWorker_.joinable();
    s.aiRestartPending = pendingWorkerId_ != 0;
    s.tesselRestartWorker = tesselRestartWorker_.joinable();
    s.tesselRestartPending = tesselAnswersPending_ > 0;
    s.tesselRestartCount = tesselRestartCount_;
    s.aiRestartCount = aiRestartCount_;
    s.aiCandidatePid = aiCandidatePid_;
    return s;
}

} // namespace tar
