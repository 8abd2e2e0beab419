/*
 * Builds the program's logic as one object. Every part gets the same state, log and view in member
 * order, and afterwards the log is tied to the view and start-up to the service commands. The
 * settings loader goes to both start-up and the window handlers, and finish writes the exit line
 * before the log file closes.
 */
#include "app/application.h"

namespace tar {

Application::Application(Platform& platform, MainView& view, ProcessToolkit& toolkit)
    : Application(platform, toolkit, [&view](ActivityLog&) -> MainView& { return view; }) {}

// view_ is made after log_ because makeView receives the log.
Application::Application(Platform& platform, ProcessToolkit& toolkit, const ViewMaker& makeView)
    : log_(platform.clock), view_(makeView(log_)),
      controls_(state_, toolkit, view_, platform.threads),
      services_(state_, log_, toolkit, controls_, view_, platform.threads),
      handlers_(state_, controls_, services_, toolkit, view_, platform.shell),
      startup_(state_, log_, platform.threads, view_) {
    log_.setView(&view_);
    startup_.setServiceCommands(&services_);
}

void Application::setSettingsLoader(SettingsLoader* loader) {
    startup_.setSettingsLoader(loader);
    handlers_.setSettingsLoader(loader);
}

void Application::setLogFile(LogFile* file) {
    logFile_ = file;
    log_.setRecorder(file);
}

void Application::finish() {
    log_.appendLog(kProgramExited, Info);
    if (logFile_ != nullptr) {
        logFile_->finish();
    }
}

} // namespace tar
