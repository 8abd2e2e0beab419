#include <mutex>

#include "services/service_control.h"

namespace tar {

void ServiceControl::startCommand() {
    // Counted when chosen: a stop given after this, even one given before the thread runs,
    // overtakes it.
    const std::uint64_t stopsBefore = stopsGiven();
    ++startsNotHolding_;
    try {
        threads_.startDetached([this, stopsBefore] { runStart(stopsBefore, true); });
    } catch (...) {
        --startsNotHolding_; // no thread: nothing pending
        throw;
    }
}

void ServiceControl::startServices() {
    runStart(stopsGiven(), false);
}

std::uint64_t ServiceControl::stopsGiven() {
    std::lock_guard lock(commandMutex_);
    return stopsGiven_;
}

std::uint64_t ServiceControl::stopsEnded() {
    std::lock_guard lock(commandMutex_);
    return stopsEnded_;
}

void ServiceControl::awaitStopsEnded(std::uint64_t stops) {
    while (stopsEnded() < stops) {
        toolkit_.pause(kLockPollMs);
    }
}

bool ServiceControl::overtaken(std::uint64_t stopsBefore) {
    return state_.exitRequested || stopsGiven() != stopsBefore;
}

bool ServiceControl::markStarted(std::uint64_t stopsBefore) {
    std::lock_guard lock(commandMutex_);
    if (state_.exitRequested || stopsGiven_ != stopsBefore) {
        return false;
    }
    state_.servicesStarted = true;
    return true;
}

void ServiceControl::runStart(std::uint64_t stopsBefore, bool given) {
    // A second start queues here and then sees what the first one left.
    auto startLock = lockWithEvents(state_.startLock);
    HeldControls hold{*this, true};
    if (given) {
        --startsNotHolding_;
    }
    // A stop given before this start was chosen ends first, even one whose thread has not yet
    // reached its lock; the start then begins from what it left. Locks in the order startLock,
    // then stopLock.
    awaitStopsEnded(stopsBefore);
    lockWithEvents(state_.stopLock).unlock();
    if (overtaken(stopsBefore)) {
        hold.release();
        return;
    }
    if (!toolkit_.isProcessRunning(state_.ai.get().process)) {
        switch (bringServicesUp(stopsBefore)) {
        case StartOutcome::Up:
            break;
        case StartOutcome::Failed:
            log_.appendLog("～▲　后台服务启动失败　▲～", Error);
            // Nothing half-started is left behind. Takes stopLock while startLock is held:
            // always in this order. Its closing refresh comes while this start still holds the
            // controls; this start's own refresh below releases them.
            stopServices();
            hold.release();
            showBalloonIfHidden("后台服务启动失败", 3);
            return;
        case StartOutcome::Overtaken:
            // The stop or the exit that overtook it reports and ends what was started.
            hold.release();
            return;
        }
    }
    hold.release();
    showBalloonIfHidden("后台服务启动完成", 1);
}

ServiceControl::StartOutcome ServiceControl::bringServicesUp(std::uint64_t stopsBefore) {
    log_.appendLog("～★　后台服务启动开始　★～", Info);
    if (state_.tesselFileExists) {
        if (toolkit_.isProcessRunning(state_.tessel.get().process)) {
            // A Tessel left running without its AI: fail, and the stop sequence ends it.
            return StartOutcome::Failed;
        }
        bool ok = false;
        {
            auto launching = lockWithEvents(launchLock_);
            if (overtaken(stopsBefore)) {
                return StartOutcome::Overtaken;
            }
            ok = startTesselService();
        }
        log_.appendLog("～☆　等待 Tessel 启动　☆～", Warning);
        // The full wait even after a failed start.
        toolkit_.pause(9999);
        if (overtaken(stopsBefore)) {
            return StartOutcome::Overtaken;
        }
        if (!ok || !toolkit_.isProcessRunning(state_.tessel.get().process)) {
            return StartOutcome::Failed;
        }
    }
    auto launching = lockWithEvents(launchLock_);
    if (overtaken(stopsBefore)) {
        return StartOutcome::Overtaken;
    }
    if (!startAIService() || !toolkit_.isProcessRunning(state_.ai.get().process)) {
        // A stop or exit given meanwhile reports and ends what was started: no failure here.
        return overtaken(stopsBefore) ? StartOutcome::Overtaken : StartOutcome::Failed;
    }
    // A stop given during the AI's launch waits for this lock, then ends what runs; the guard
    // is switched on only for a start that stands.
    if (!markStarted(stopsBefore)) {
        return StartOutcome::Overtaken;
    }
    if (GuardSwitch* guard = guard_) {
        guard->startGuard();
    }
    log_.appendLog("～★　后台服务启动完成　★～", Info);
    return StartOutcome::Up;
}

bool ServiceControl::startTesselService() {
    return startService(state_.settings.get().TesselPath, state_.tessel, "Tessel");
}

bool ServiceControl::startAIService() {
    return startService(state_.settings.get().AIPath, state_.ai, "AI");
}

bool ServiceControl::startService(const std::string& path, ServiceSlot& slot,
                                  const std::string& name) {
    const bool ok = toolkit_.startProgram(path, slot);
    log_.appendLog("～　" + name + " 服务启动" + (ok ? "完毕" : "失败") + "　～",
                   ok ? Success : Error);
    // The identifier line is a Success line even after a failed start (0 when nothing ran).
    log_.appendLog(
        "～　" + name + " 服务进程ID：" + std::to_string(slot.get().process.pid) + "　～", Success);
    return ok;
}

void ServiceControl::showBalloonIfHidden(const std::string& message, int kind) {
    if (!view_.isVisible()) {
        view_.showBalloon(view_.caption(), message, kind, 5000);
    }
}

} // namespace tar
