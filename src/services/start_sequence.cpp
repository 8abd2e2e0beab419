#include <mutex>

#include "services/service_control.h"

namespace tar {

void ServiceControl::startCommand() {
    threads_.startDetached([this] { startServices(); });
}

void ServiceControl::startServices() {
    // A second start queues here and then sees what the first one left.
    std::lock_guard startLock(state_.startLock);
    panel_.disableControls(true);
    if (!toolkit_.isProcessRunning(state_.ai.get().process)) {
        if (!bringServicesUp()) {
            log_.appendLog("～▲　后台服务启动失败　▲～", Error);
            // Nothing half-started is left behind. Takes stopLock while startLock is held:
            // always in this order.
            stopServices();
            showBalloonIfHidden("后台服务启动失败", 3);
            return;
        }
        state_.servicesStarted = true;
        if (GuardSwitch* guard = guard_) {
            guard->startGuard();
        }
        log_.appendLog("～★　后台服务启动完成　★～", Info);
    }
    if (!state_.exitRequested) {
        panel_.refreshControls();
    }
    showBalloonIfHidden("后台服务启动完成", 1);
}

bool ServiceControl::bringServicesUp() {
    log_.appendLog("～★　后台服务启动开始　★～", Info);
    if (state_.tesselFileExists) {
        if (toolkit_.isProcessRunning(state_.tessel.get().process)) {
            // A Tessel left running without its AI: fail, and the stop sequence ends it.
            return false;
        }
        const bool ok = startTesselService();
        log_.appendLog("～☆　等待 Tessel 启动　☆～", Warning);
        // The full wait even after a failed start.
        toolkit_.pause(9999);
        if (!ok || !toolkit_.isProcessRunning(state_.tessel.get().process)) {
            return false;
        }
    }
    return startAIService() && toolkit_.isProcessRunning(state_.ai.get().process);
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
