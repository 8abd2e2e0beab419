#pragma once

#include <cstdint>
#include <stop_token>

namespace tar {

// Blocks the calling thread for a time while the thread's window messages keep being processed
// (messages already queued included), so a wait on the interface thread never freezes it.
class Waiter {
  public:
    virtual ~Waiter() = default;
    // Waits `ms` milliseconds; ms <= 0 returns at once.
    virtual void wait(std::int64_t ms) = 0;
    // The same, cut short when `stop` is requested. Sees the request within about 250 ms.
    // Returns false when the wait was cut short.
    virtual bool waitUnlessStopped(std::int64_t ms, std::stop_token stop) = 0;
};

} // namespace tar
