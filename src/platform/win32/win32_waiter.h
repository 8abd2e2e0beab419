#pragma once

#include "platform/waiter.h"

namespace tar {

// A waitable timer and a message wait: the calling thread sleeps in the kernel, yet handles its
// window messages (those already queued included) as they arrive.
class Win32Waiter : public Waiter {
  public:
    void wait(std::int64_t ms) override;
    bool waitUnlessStopped(std::int64_t ms, std::stop_token stop) override;
};

} // namespace tar
