#pragma once

#include <string_view>

#include "platform/process_events.h"

namespace tar {

// The event's process carries the AI run file's name in its name or its command line. An empty
// run-file name matches nothing.
bool matchesAIFile(const ProcessEvent& event, std::string_view aiFileName);

// Which process a new AI lookalike stands for. A command interpreter, a Python process running a
// script, or any other process that runs no script is the AI itself; a Python process without a
// script, or another program handed a script, is only a helper, and the recorded AI process stays.
enum class AdoptionPick { NewProcess, KeepRecorded };
AdoptionPick chooseAdoption(std::string_view processName, std::string_view commandLine);

} // namespace tar
