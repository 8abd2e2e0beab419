#pragma once

#include <chrono>
#include <thread>

namespace e2e {

using namespace std::chrono_literals;

// Polls `condition` until it holds or `timeout` has passed; true when it held. Tests wait with
// this, never with a fixed sleep, so a fast machine is not slowed and a slow one still passes.
template <class Condition>
bool waitUntil(Condition condition, std::chrono::milliseconds timeout = 10s,
               std::chrono::milliseconds interval = 20ms) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (condition())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(interval);
    }
}

} // namespace e2e
