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
        return;
    }
    settingsLoader_->loadSettings();
    settingsLoader_->applySettings();
    if (!state_.settings.get().AutoRunAI || commands_ == nullptr) {
        return;
    }
    view_.showBalloon(view_.caption(), "正在后台自动启动服务", 1, 3000);
    view_.hide();
    commands_->startCommand();
}

} // namespace tar
