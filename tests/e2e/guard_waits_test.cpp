// The guard's waits in the Windows build: every watcher and worker wait must end soon after its
// stop request, also while events keep arriving and the stops race with them. (With the
// mingw-w64 runtime a wait ended through a stop callback could hang for good under load.)
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include "guard/snapshot_poller.h"
#include "platform/win32/win32_waiter.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(GuardWaits, EveryWaitEndsSoonAfterItsStopWhileEventsRaceWithTheStops) {
    constexpr int kRounds = 150;
    auto slowest = Clock::duration::zero();
    for (int round = 0; round < kRounds; ++round) {
        auto queue = std::make_shared<tar::EventQueue>();
        std::atomic<int> ended{0};
        std::vector<std::jthread> waits;
        for (int i = 0; i < 3; ++i) {
            waits.emplace_back([queue, &ended](std::stop_token stop) {
                while (queue->pop(stop)) {
                }
                ++ended;
            });
        }
        // A restart pause of the guard: long, to be cut short by the stop.
        waits.emplace_back([&ended](std::stop_token stop) {
            tar::Win32Waiter{}.waitUnlessStopped(10000, stop);
            ++ended;
        });
        for (int event = 0; event < 20; ++event) {
            queue->push(tar::ProcessEvent{});
            std::this_thread::sleep_for(std::chrono::microseconds(round % 7 * 100));
        }
        const auto stopped = Clock::now();
        for (auto& wait : waits) {
            wait.request_stop();
            queue->push(tar::ProcessEvent{}); // an event arriving with the stop
        }
        while (ended < 4 && Clock::now() - stopped < 5s) {
            std::this_thread::sleep_for(1ms);
        }
        const auto took = Clock::now() - stopped;
        ASSERT_EQ(ended, 4) << "round " << round << ": a wait did not end within 5 s of its stop";
        slowest = std::max(slowest, took);
        for (auto& wait : waits) {
            wait.join();
        }
    }
    std::printf("slowest end after the stop: %lld ms\n",
                static_cast<long long>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(slowest).count()));
    EXPECT_LT(slowest, 500ms); // one 100 ms slice, with room for a loaded machine
}

} // namespace
