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
    // The console's own thread carries the request out a moment later; the refresh reads the
    // visibility for the captions, so give it that moment (messages keep flowing meanwhile).
    // Otherwise a caption can say "隐藏" over a hidden console until some later refresh.
    for (std::int64_t waited = 0;
         waited < kVisibilityWaitMs && toolkit_.isWindowVisible(record.window) != show;
         waited += kVisibilityPollMs) {
        toolkit_.pause(kVisibilityPollMs);
    }
    panel_.refreshControls();
}

} // namespace tar
