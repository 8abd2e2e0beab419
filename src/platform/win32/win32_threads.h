#pragma once

#include "platform/threads.h"

namespace tar {

// Detached std::threads. A worker that throws ends alone instead of ending the program.
class Win32Threads : public Threads {
  public:
    void startDetached(std::function<void()> work) override;
};

} // namespace tar
