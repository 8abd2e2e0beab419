/*
 * A Clock whose now() reports the machine's local date and time.
 */
#pragma once

#include "platform/clock.h"

namespace tar {

// GetLocalTime.
class Win32Clock : public Clock {
  public:
    LocalDateTime now() override;
};

} // namespace tar
