#pragma once

#include "platform/types.h"

namespace tar {

// The local wall clock, to the second.
class Clock {
  public:
    virtual ~Clock() = default;
    virtual LocalDateTime now() = 0;
};

} // namespace tar
