// The scheduler the interleaving test runs the program's threads on: a seed fixes the order,
// waits cost no real time, a stop ends a wait at once, and a thread that blocks where no step
// point sees it does not stop the others.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "fakes/fake_clock.h"
#include "fakes/fake_scheduler.h"

namespace tar::test {
namespace {

// Three tasks that each note their name at five step points; the order they ran in.
std::string orderFor(std::uint64_t seed) {
    FakeClock clock;
    FakeScheduler scheduler(seed, clock);
    std::mutex mutex;
    std::string order;
    scheduler.enter();
    for (const char name : {'a', 'b', 'c'}) {
        scheduler.startTask([&, name] {
            for (int i = 0; i < 5; ++i) {
                {
                    std::lock_guard lock(mutex);
                    order += name;
                }
                scheduler.yield();
            }
        });
    }
    while (scheduler.othersAlive() > 0) {
        scheduler.yield();
    }
    scheduler.leave();
    scheduler.joinAll();
    return order;
}

TEST(FakeScheduler, TheSeedFixesTheOrderOfSteps) {
    const std::string first = orderFor(7);
    EXPECT_EQ(first.size(), 15u);
    EXPECT_EQ(orderFor(7), first);
    bool anotherOrder = false;
    for (std::uint64_t seed = 8; seed < 20 && !anotherOrder; ++seed) {
        anotherOrder = orderFor(seed) != first;
    }
    EXPECT_TRUE(anotherOrder) << "every seed gave " << first;
}

TEST(FakeScheduler, WaitsEndInTheirVirtualOrderAtOnce) {
    FakeClock clock;
    FakeScheduler scheduler(1, clock);
    std::mutex mutex;
    std::vector<std::pair<int, std::int64_t>> woke; // wait length, virtual time at wake-up
    const auto realStart = std::chrono::steady_clock::now();
    scheduler.enter();
    for (const int ms : {9999, 2000, 5000}) {
        scheduler.startTask([&, ms] {
            scheduler.sleep(ms);
            std::lock_guard lock(mutex);
            woke.emplace_back(ms, scheduler.nowMs());
        });
    }
    while (scheduler.othersAlive() > 0) {
        scheduler.sleep(100);
    }
    scheduler.leave();
    scheduler.joinAll();
    EXPECT_EQ(woke, (std::vector<std::pair<int, std::int64_t>>{
                        {2000, 2000}, {5000, 5000}, {9999, 9999}}));
    EXPECT_EQ(clock.elapsedMs(), scheduler.nowMs());
    EXPECT_LT(std::chrono::steady_clock::now() - realStart, std::chrono::seconds(5));
}

TEST(FakeScheduler, AStopEndsAWaitAtOnce) {
    FakeClock clock;
    FakeScheduler scheduler(3, clock);
    std::stop_source stop;
    bool full = true;
    std::int64_t endedAt = -1;
    scheduler.enter();
    scheduler.startTask([&] {
        full = scheduler.sleepUnlessStopped(10000, stop.get_token());
        endedAt = scheduler.nowMs();
    });
    scheduler.sleep(300);
    stop.request_stop();
    while (scheduler.othersAlive() > 0) {
        scheduler.yield();
    }
    scheduler.leave();
    scheduler.joinAll();
    EXPECT_FALSE(full);
    EXPECT_EQ(endedAt, 300);
}

TEST(FakeScheduler, ATaskBlockedOnALockDoesNotHoldTheOthers) {
    FakeClock clock;
    FakeScheduler scheduler(5, clock);
    std::mutex lock;
    bool holderDone = false;
    bool waiterDone = false;
    scheduler.enter();
    // The holder keeps the lock across a wait; the waiter blocks on it where no step point sees.
    scheduler.startTask([&] {
        std::lock_guard held(lock);
        scheduler.sleep(1000);
        holderDone = true;
    });
    scheduler.startTask([&] {
        scheduler.yield();
        std::lock_guard taken(lock);
        waiterDone = true;
    });
    for (int i = 0; i < 100 && scheduler.othersAlive() > 0; ++i) {
        scheduler.sleep(100);
    }
    EXPECT_EQ(scheduler.othersAlive(), 0);
    scheduler.leave();
    scheduler.joinAll();
    EXPECT_TRUE(holderDone);
    EXPECT_TRUE(waiterDone);
    EXPECT_FALSE(scheduler.deadlocked());
}

// A thread the program starts may first wait for another one to end (a join) and only then
// reach its first step point. On its way there it is on no list of the scheduler's, yet its
// wait must begin at the virtual time it was due: time stands still while any thread of the
// process runs outside the schedule. Its way is made long here: it goes on only once the
// scheduler has handed on from the thread that ended, as a loaded machine can make it.
TEST(FakeScheduler, TimeWaitsForAThreadOnItsWayToItsFirstStepPoint) {
    FakeClock clock;
    FakeScheduler scheduler(3, clock);
    std::atomic<std::int64_t> secondWokeAt{-1};
    scheduler.enter();
    std::thread first([&] { scheduler.sleep(1000); }); // ends unseen, as a program thread does
    std::thread second([&] {
        first.join();
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (scheduler.blockedHandOvers() == 0 && std::chrono::steady_clock::now() < giveUp) {
        }
        scheduler.sleep(10000);
        secondWokeAt = scheduler.nowMs();
    });
    while (scheduler.othersAlive() == 0) {
        scheduler.yield(); // until the first has reached its wait: from there the schedule decides
    }
    scheduler.sleep(60000);
    second.join();
    scheduler.leave();
    scheduler.joinAll();
    EXPECT_EQ(secondWokeAt.load(), 11000);
    EXPECT_FALSE(scheduler.deadlocked());
}

} // namespace
} // namespace tar::test
