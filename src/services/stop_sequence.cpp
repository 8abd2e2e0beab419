#include <mutex>

#include "services/service_control.h"

namespace tar {

void ServiceControl::stopCommand() {
    // Cleared before the thread starts, so the settings button follows at the next refresh.
    state_.servicesStarted = false;
    threads_.startDetached([this] { stopServices(); });
}

void ServiceControl::stopServices() {
    // A second stop queues here and then finds nothing left to end.
    std::lock_guard stopLock(state_.stopLock);
    panel_.disableControls(false);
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
    if (!state_.exitRequested) {
        panel_.refreshControls();
    }
}

} // namespace tar
