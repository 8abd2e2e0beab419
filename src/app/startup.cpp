#include "app/startup.h"

namespace tar {

void Startup::onMainWindowCreated(const std::string& versionText) {
    state_.versionText = versionText;
    threads_.startDetached([this] { startupTask(); });
}

void Startup::startupTask() {
    // The banner always comes first in the log.
    log_.writeWelcomeBanner(view_.caption(), state_.versionText);
    if (settingsLoader_ == nullptr) {
        state_.startupDecided = true;
        return;
    }
    settingsLoader_->loadSettings();
    settingsLoader_->applySettings();
    if (!state_.settings.get().AutoRunAI || commands_ == nullptr || state_.exitRequested) {
        state_.startupDecided = true;
        return;
    }
    // Behind whatever already waits on the interface thread: an exit chosen as the window came
    // up is carried out first, and the start then never comes.
    if (InterfaceThread* interfaceThread = interface_) {
        interfaceThread->post([this] { autoStart(); });
    } else {
        autoStart();
    }
}

void Startup::autoStart() {
    if (!state_.exitRequested) {
        view_.showBalloon(view_.caption(), "正在后台自动启动服务", 1, 3000);
        view_.hide();
        commands_->startCommand();
    }
    state_.startupDecided = true;
}

} // namespace tar
