#include <mutex>

#include "services/service_control.h"

namespace tar {

void ServiceControl::stopCommand() {
    {
        // Together: a start that checks for a stop either sees this one or is marked started
        // before it, and then cleared here.
        std::lock_guard lock(commandMutex_);
        state_.servicesStarted = false;
        ++stopsGiven_;
    }
    // Later starts wait until every stop given has ended, so a stop counts as ended however it
    // ends: also when it fails, or when no thread could be made for it.
    try {
        threads_.startDetached([this] {
            try {
                stopServices();
            } catch (...) {
                countStopEnded();
                throw;
            }
            countStopEnded();
        });
    } catch (...) {
        countStopEnded();
        throw;
    }
}

void ServiceControl::countStopEnded() {
    std::lock_guard lock(commandMutex_);
    ++stopsEnded_;
}

void ServiceControl::stopServices() {
    // A second stop queues here and then finds nothing left to end. At exit this runs on the
    // interface thread, so the wait keeps its messages flowing.
    auto stopLock = lockWithEvents(state_.stopLock);
    HeldControls hold{*this, false};
    // A launch in flight finishes first, so what it starts is ended below; later launches see
    // the stop command or the exit that brought this stop and start nothing.
    lockWithEvents(launchLock_).unlock();
    log_.appendLog("～★　后台服务停止开始　★～", Info);
    // The guard goes first, so it cannot restart what is being stopped.
    if (GuardSwitch* guard = guard_) {
        guard->stopGuard();
    }
    toolkit_.endProcess(state_.ai);
    log_.appendLog("～　AI 服务已停止　～", Warning);
    if (state_.tesselFileExists) {
        toolkit_.endProcess(state_.tessel);
        log_.appendLog("～　Tessel 服务已停止　～", Warning);
    }
    log_.appendLog("～★　后台服务停止完成　★～", Info);
    hold.release();
}

} // namespace tar
