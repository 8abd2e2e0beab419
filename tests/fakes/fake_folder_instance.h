#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>

#include "platform/folder_instance.h"

namespace tar::test {

// One program folder's objects on a virtual clock. `held` says whether another process holds the
// folder; what it publishes and when it ends are scripted with at(). A wait on the lock costs
// virtual time only, and returns as soon as a scripted end frees the folder.
class FakeFolderInstance : public FolderInstance {
  public:
    bool held = false;
    std::optional<RunningCopy> published;
    std::uint32_t session = 1;
    ExitSend exitChannel = ExitSend::Sent;
    bool activationDelivered = true;
    // The holder's process; it can outlive the lock by a moment.
    bool processRunning = true;
    bool processWatchable = true;
    std::optional<std::uint32_t> watchedPid;
    // Runs when an exit request is sent, e.g. to script the holder's end.
    std::function<void()> onExitRequest;

    int activations = 0;
    int exitRequests = 0;
    bool taken = false;
    bool released = false;
    std::optional<RunningCopy> activated;

    // Runs `change` once the virtual clock reaches `ms`.
    void at(std::int64_t ms, std::function<void()> change) {
        timeline_.emplace(ms, std::move(change));
    }
    // The holder ends: the folder's lock is free, its record gone and its process ended.
    void endHolderAt(std::int64_t ms) {
        at(ms, [this] {
            held = false;
            published.reset();
            processRunning = false;
        });
    }
    // The lock is let go (abandoned) while the holder's process still runs.
    void releaseLockAt(std::int64_t ms) {
        at(ms, [this] {
            held = false;
            published.reset();
        });
    }
    std::int64_t nowMs() const { return now_; }

    std::int64_t steadyMs() override { return now_; }
    bool tryTakeFolder(std::int64_t waitMs) override {
        if (!waitFor(waitMs, [this] { return !held; })) {
            return false;
        }
        held = taken = true;
        return true;
    }
    void releaseFolder() override {
        held = false;
        released = true;
    }
    std::optional<RunningCopy> runningCopy() override {
        runDue();
        return published;
    }
    std::uint32_t currentSession() override { return session; }
    bool activateRunningCopy(const RunningCopy& copy) override {
        ++activations;
        activated = copy;
        return activationDelivered;
    }
    ExitSend sendExitRequest() override {
        runDue();
        if (exitChannel == ExitSend::Sent) {
            ++exitRequests;
            if (onExitRequest) {
                onExitRequest();
            }
        }
        return exitChannel;
    }

    bool watchCopyProcess(std::uint32_t pid) override {
        runDue();
        if (!processWatchable) {
            return false;
        }
        watchedPid = pid;
        return true;
    }
    bool copyProcessEnded(std::int64_t waitMs) override {
        return !watchedPid || waitFor(waitMs, [this] { return !processRunning; });
    }

  private:
    // Moves the virtual clock on until `done` or `waitMs` has passed.
    bool waitFor(std::int64_t waitMs, const std::function<bool()>& done) {
        const std::int64_t deadline = now_ + (waitMs > 0 ? waitMs : 0);
        for (;;) {
            runDue();
            if (done()) {
                return true;
            }
            if (timeline_.empty() || timeline_.begin()->first > deadline) {
                now_ = deadline;
                return false;
            }
            now_ = timeline_.begin()->first > now_ ? timeline_.begin()->first : now_;
        }
    }

    void runDue() {
        while (!timeline_.empty() && timeline_.begin()->first <= now_) {
            auto change = std::move(timeline_.begin()->second);
            timeline_.erase(timeline_.begin());
            change();
        }
    }

    std::int64_t now_ = 0;
    std::multimap<std::int64_t, std::function<void()>> timeline_;
};

} // namespace tar::test
