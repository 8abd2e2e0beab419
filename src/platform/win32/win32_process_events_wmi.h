#pragma once

#include <functional>
#include <stop_token>
#include <string>

#include "platform/process_events.h"

namespace tar {

enum class WmiWatchOutcome {
    Ended,       // asked to stop, or the callback wanted no more events
    Unavailable, // the query could not be set up, or the enumerator kept failing
};

// Watches process events through WMI on the calling thread until one of the outcomes. The wait
// for the next event is short and loops, so a stop request is seen within about 250 ms.
// `connected` runs once the event query is set up.
WmiWatchOutcome runWmiWatch(ProcessEventKind kind, const ProcessEventCallback& callback,
                            const std::function<void()>& connected, std::stop_token stop);

} // namespace tar
