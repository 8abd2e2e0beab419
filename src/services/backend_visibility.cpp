#include "services/service_control.h"

namespace tar {

void ServiceControl::showBackend(BackendService service, VisibilityMode mode) {
    const ServiceRecord record = state_.slotOf(service == BackendService::AI).get();
    if (!toolkit_.isProcessRunning(record.process) || !toolkit_.isWindow(record.window)) {
        return; // nothing to show or hide, and nothing to refresh
    }
    const bool visible = toolkit_.isWindowVisible(record.window);
    bool show = mode == VisibilityMode::Toggle ? !visible : mode == VisibilityMode::Show;
    if (state_.exitRequested) {
        show = false; // a console is never shown while the program ends
    }
    // Asked even when the window already is as wanted.
    toolkit_.showWindow(record.window, show);
    if (show) {
        toolkit_.bringToFront(record.window);
    }
    panel_.refreshControls();
}

} // namespace tar
