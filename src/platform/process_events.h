#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "platform/types.h"

namespace tar {

enum class ProcessEventKind : int { Created = 0, Deleted = 1 };

// One process that started or ended somewhere on the machine. A text the system could not give
// (a command line that cannot be read, for instance) is absent.
struct ProcessEvent {
    ProcessEventKind kind = ProcessEventKind::Created;
    std::optional<std::string> name;
    ProcessId processId = 0;
    std::optional<std::string> commandLine;
    std::optional<std::string> executablePath;
    // When the process was created (as in ProcessRef), 0 when not known. Tells an ended process
    // from a newer one that was given the same identifier.
    std::uint64_t createdAt = 0;
    bool operator==(const ProcessEvent&) const = default;
};

// What a callback wants of its watcher after an event.
enum class WatchResult { KeepWatching, StopWatching };

// Runs on the watcher's own thread, one event at a time. The token is the watcher's: it is
// requested when the watcher is being ended, so a callback that waits can give up early.
using ProcessEventCallback =
    std::function<WatchResult(const ProcessEvent& event, std::stop_token stop)>;

// A running watcher. Destroying it requests its end and joins its thread: once the destructor
// has returned, the callback runs no more. Never destroy a watch on its own thread (its callback
// ends it by returning StopWatching instead).
class ProcessWatch {
  public:
    virtual ~ProcessWatch() = default;
    // Asks the watcher to end without waiting for it (so several can be ended in parallel).
    virtual void requestStop() = 0;
    // The watcher's thread has run to its end (after a stop request, or when its callback
    // asked to stop), so destroying the watch no longer waits.
    virtual bool finished() const = 0;
};

// Process creation and end events of the local machine, noticed within about one second.
class ProcessEventSource {
  public:
    virtual ~ProcessEventSource() = default;
    // Starts a watcher of one kind on a thread of its own; nullptr when it cannot be started.
    virtual std::unique_ptr<ProcessWatch> watchProcessEvents(ProcessEventKind kind,
                                                             ProcessEventCallback callback) = 0;
};

} // namespace tar
