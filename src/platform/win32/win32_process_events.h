#pragma once

#include <chrono>
#include <memory>

#include "guard/snapshot_poller.h"
#include "platform/process_events.h"

namespace tar {

// Process events of the local machine: through the WMI event query where it can be set up, and
// otherwise (as under Wine) through one shared snapshot poller. Each watcher runs its callback on
// its own thread; destroying the watch stops and joins that thread.
class Win32ProcessEvents : public ProcessEventSource {
  public:
    struct Options {
        // Measured under Wine: ends are seen within ~0.3 s (p95) for ~0.35 % of one core with
        // three watchers; 200 ms halves the latency but costs ~0.9 %.
        std::chrono::milliseconds pollInterval{400};
        bool tryWmi = true;
    };
    Win32ProcessEvents() : Win32ProcessEvents(Options{}) {}
    explicit Win32ProcessEvents(Options options);

    std::unique_ptr<ProcessWatch> watchProcessEvents(ProcessEventKind kind,
                                                     ProcessEventCallback callback) override;

  private:
    Options options_;
    SnapshotPoller poller_;
};

} // namespace tar
