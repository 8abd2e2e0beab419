#pragma once

#include <functional>

namespace tar {

// Starts the program's detached worker threads (start, stop, button refresh, start-up). Guard
// threads are joinable and owned by the guard itself (std::jthread).
class Threads {
  public:
    virtual ~Threads() = default;
    virtual void startDetached(std::function<void()> work) = 0;
};

} // namespace tar
