#pragma once

#include <functional>

#include "fakes/joinable_threads.h"
#include "platform/threads.h"

namespace tar::test {

// Runs "detached" work on real threads that the test can join at the end.
class FakeThreads : public Threads {
  public:
    ~FakeThreads() override { joinAll(); }

    void startDetached(std::function<void()> work) override { threads_.start(std::move(work)); }

    // Joins every thread started so far, and those they started in turn.
    void joinAll() { threads_.joinAll(); }

  private:
    JoinableThreads threads_;
};

} // namespace tar::test
