#pragma once

#include <cstdint>

#include "platform/folder_instance.h"

namespace tar {

// "TesselAIRun.exe /exit": asks the copy running from the exe's own folder to exit as its tray
// menu's exit item does (its services are stopped as an exit stops them), and waits for its
// process to end. It never ends the copy by force, shows no window and touches no service,
// settings file or log itself. Exit codes:
//   0  no copy of this folder runs any more (also when none ran)
//   2  the copy still runs when the time limit has passed
//   3  the request was refused: only a process with the program's own (administrator) rights
//      may ask, so an unprivileged program cannot stop the services
enum class ExitRequestResult { NoneRunning, Ended, TimedOut, Denied };

struct ExitRequestLimits {
    // The exit stops both services, each of which can take about 10 s, after a start sequence
    // that may still be running.
    std::int64_t waitMs = 60000;
    std::int64_t sliceMs = 100;
};

ExitRequestResult requestFolderExit(FolderInstance& folder, const ExitRequestLimits& limits = {});

int exitRequestExitCode(ExitRequestResult result);

} // namespace tar
