#pragma once

#include <optional>
#include <vector>

#include "guard/process_table.h"

namespace tar {

// Every process in the system now (Toolhelp snapshot); nullopt when the snapshot fails.
std::optional<std::vector<SnapshotEntry>> takeProcessSnapshot();

// The command line (read from the process's own memory) and the executable path of a running
// process; absent what cannot be read.
ProcessDetails readProcessDetails(ProcessId pid);

} // namespace tar
