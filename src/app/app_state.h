#pragma once

#include <atomic>
#include <mutex>
#include <string>

#include "proc/service_slot.h"
#include "settings/settings.h"

namespace tar {

// The process-wide state. Fields read by several threads are atomic or behind a small lock of
// their own; the guard keeps its counters and times in its own object.
struct AppState {
    ServiceSlot tessel;
    ServiceSlot ai;

    // Derived from the settings by applySettings.
    std::atomic<bool> tesselFileExists{false};
    std::atomic<bool> aiFileExists{false};
    std::atomic<bool> cloudUrlSet{false};

    // The last start sequence succeeded and no stop command has been given since.
    std::atomic<bool> servicesStarted{false};
    // The program is ending; goes from false to true once.
    std::atomic<bool> exitRequested{false};
    // Start-up has made its auto-start decision (and given the start it chose). The settings
    // stay shut until then: an auto-start must not run inside the settings window's loop, where
    // a changed path would part the start from what the stop later ends.
    std::atomic<bool> startupDecided{false};

    SharedSettings settings;

    // Set before any worker thread starts and not changed afterwards.
    std::string iniPath;
    std::string iniSection;
    std::string versionText;

    // At most one start sequence and one stop sequence at a time; always startLock before
    // stopLock.
    std::recursive_mutex startLock;
    std::recursive_mutex stopLock;

    ServiceSlot& slotOf(bool aiService) { return aiService ? ai : tessel; }
};

} // namespace tar
