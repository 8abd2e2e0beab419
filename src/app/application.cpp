#include "app/application.h"

namespace tar {

Application::Application(Platform& platform, MainView& view, ProcessToolkit& toolkit)
    : log_(platform.clock), controls_(state_, toolkit, view, platform.threads),
      services_(state_, log_, toolkit, controls_, view, platform.threads),
      handlers_(state_, controls_, services_, toolkit, view, platform.shell),
      startup_(state_, log_, platform.threads, view) {
    log_.setView(&view);
    startup_.setServiceCommands(&services_);
}

void Application::setSettingsLoader(SettingsLoader* loader) {
    startup_.setSettingsLoader(loader);
    handlers_.setSettingsLoader(loader);
}

} // namespace tar
