#pragma once

#include <functional>
#include <stop_token>
#include <string>

#include "platform/process_events.h"

namespace tar {

// The system's event query for one kind of process event.
inline std::string processEventQuery(ProcessEventKind kind) {
    return std::string("SELECT * FROM ") +
           (kind == ProcessEventKind::Deleted ? "__InstanceDeletionEvent"
                                              : "__InstanceCreationEvent") +
           " WITHIN 1 WHERE TargetInstance ISA 'Win32_Process'";
}

// One short wait of an event enumerator.
struct EnumeratorStep {
    enum Outcome { Event, TimedOut, Failed, Empty } outcome = TimedOut;
    ProcessEvent event;
};

enum class EnumeratorLoopEnd {
    Stopped,     // the watcher was asked to stop, or the callback wanted no more
    KeptFailing, // the enumerator failed too often in a row: someone else must deliver
};

inline constexpr int kEnumeratorFailuresBeforeGivingUp = 5;

// Reads events from an enumerator whose every wait is short, so a stop request is seen within
// one wait. A failing wait is paced (never spun), and after a few failures in a row the loop
// gives up so the caller can fall back to another source.
EnumeratorLoopEnd runEnumeratorLoop(const std::function<EnumeratorStep()>& next,
                                    const ProcessEventCallback& callback,
                                    const std::function<bool(std::stop_token)>& pauseAfterFailure,
                                    std::stop_token stop);

} // namespace tar
