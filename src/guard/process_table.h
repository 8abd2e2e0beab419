#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/process_events.h"

namespace tar {

// One row of a process snapshot.
struct SnapshotEntry {
    ProcessId pid = 0;
    ProcessId parentPid = 0;
    std::string name;
};

// What can be read of a running process once, when it is first seen.
struct ProcessDetails {
    std::optional<std::string> commandLine;
    std::optional<std::string> executablePath;
    std::uint64_t createdAt = 0; // 0 when it cannot be read
};

// Turns successive process snapshots into creation and end events. Each process's name and
// command line are kept from the snapshot in which it was first seen (those already running at
// the first snapshot included), because an ended process can no longer be read, and its end
// event must still say what it was.
class ProcessTable {
  public:
    using Describe = std::function<ProcessDetails(ProcessId)>;

    // The first snapshot only records what already runs. Each later one returns the ends since
    // the previous snapshot, then the starts. A process listed without a name is not taken in
    // until it has one. An identifier seen again with another name or
    // parent is a new process: the old one's end, then the new one's start. (The creation time
    // is read only once, when a process is first seen, so it cannot tell here.)
    std::vector<ProcessEvent> update(const std::vector<SnapshotEntry>& snapshot,
                                     const Describe& describe);

    std::size_t size() const { return known_.size(); }

  private:
    struct Known {
        ProcessId parentPid = 0;
        ProcessEvent event;
        bool seen = false;
    };
    std::unordered_map<ProcessId, Known> known_;
    bool primed_ = false;
};

} // namespace tar
