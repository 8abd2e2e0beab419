#include "app/main_window_logic.h"

namespace tar {

void MainWindowLogic::onStartClicked() {
    if (controls_.isEnabled(Command::Start)) {
        services_.startCommand();
    }
}

void MainWindowLogic::onStopClicked() {
    if (controls_.isEnabled(Command::Stop)) {
        services_.stopCommand();
    }
}

void MainWindowLogic::onCloudClicked() {
    if (controls_.isEnabled(Command::Cloud)) {
        openCloudManagement();
    }
}

void MainWindowLogic::openCloudManagement() {
    if (state_.cloudUrlSet) {
        // Handed over as stored; the shell's answer is not looked at.
        shell_.openAddress(state_.settings.get().CloudUrl);
    }
}

void MainWindowLogic::onSettingsClicked() {
    // Shut until start-up has decided on the auto-start, and while a start that has been given
    // has yet to lock the controls.
    if (!controls_.isEnabled(Command::Settings) || !state_.startupDecided ||
        services_.startPending()) {
        return;
    }
    // The settings change what runs: never while a recorded service is alive.
    if (toolkit_.isProcessRunning(state_.tessel.get().process) ||
        toolkit_.isProcessRunning(state_.ai.get().process)) {
        return;
    }
    SettingsDialog* dialog = dialog_;
    // The main window stays usable while the settings window is open: one at a time.
    if (dialog == nullptr || settingsOpen_.exchange(true)) {
        return;
    }
    dialog->openModal();
    settingsOpen_ = false;
    // Saved or cancelled, the settings are applied again.
    if (SettingsLoader* loader = loader_) {
        loader->applySettings();
    }
}

void MainWindowLogic::onBackendClicked(BackendService service) {
    const Command command =
        service == BackendService::AI ? Command::AiConsole : Command::TesselConsole;
    if (controls_.isEnabled(command)) {
        services_.showBackend(service, VisibilityMode::Toggle);
    }
}

void MainWindowLogic::onShowAll() {
    if (controls_.isEnabled(Command::ShowAll)) {
        services_.showBackend(BackendService::Tessel, VisibilityMode::Show);
        services_.showBackend(BackendService::AI, VisibilityMode::Show);
    }
}

void MainWindowLogic::onHideAll() {
    if (controls_.isEnabled(Command::HideAll)) {
        services_.showBackend(BackendService::Tessel, VisibilityMode::Hide);
        services_.showBackend(BackendService::AI, VisibilityMode::Hide);
    }
}

void MainWindowLogic::onOpenLogFolder() {
    if (LogFolderCommand* command = logFolder_) {
        command->open();
    }
}

void MainWindowLogic::onAutoStartChosen() {
    AutoStart* autoStart = autoStart_;
    // Always enabled while the program runs; the scheduler is asked on a worker.
    if (autoStart != nullptr && !state_.exitRequested) {
        autoStart->toggleInBackground();
    }
}

bool MainWindowLogic::onExitChosen() {
    return controls_.isEnabled(Command::Exit);
}

bool MainWindowLogic::onCloseRequested() {
    const bool exiting = state_.exitRequested;
    if (!exiting) {
        view_.showBalloon(view_.caption(), "如果要退出请右击托盘图标～", 1, 2000);
    }
    view_.hide();
    return exiting;
}

void MainWindowLogic::onDestroying() {
    // Once only: the waits below keep messages flowing, so a second destroy could arrive inside.
    if (state_.exitRequested.exchange(true)) {
        return;
    }
    view_.hide();
    view_.removeTrayIcon();
    // With exitRequested set, both only hide.
    services_.showBackend(BackendService::Tessel, VisibilityMode::Toggle);
    services_.showBackend(BackendService::AI, VisibilityMode::Toggle);
    // Run to its end here: the program must not end with a service still running.
    services_.stopServices();
    // The window goes next: delayed button refreshes still waiting touch nothing.
    controls_.detachView();
}

} // namespace tar
