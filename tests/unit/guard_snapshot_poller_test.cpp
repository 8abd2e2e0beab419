#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "guard/snapshot_poller.h"

namespace tar {
namespace {

using K = ProcessEventKind;

// The system as the poller sees it, and a pause that lasts until the test lets one poll happen.
struct PollerFixture : ::testing::Test {
    std::optional<std::vector<SnapshotEntry>> snapshot() {
        std::lock_guard lock(mutex);
        ++snapshots;
        changed.notify_all();
        if (snapshotFails) {
            return std::nullopt;
        }
        return processes;
    }
    bool pause(std::stop_token stop) {
        std::unique_lock lock(mutex);
        return changed.wait(lock, stop, [&] { return pollsAllowed > 0; }) && (--pollsAllowed, true);
    }
    // Lets exactly one more snapshot be taken and waits until it has been.
    void pollOnce() {
        std::unique_lock lock(mutex);
        const int target = snapshots + 1;
        ++pollsAllowed;
        changed.notify_all();
        changed.wait(lock, [&] { return snapshots >= target; });
    }
    void setProcesses(std::vector<SnapshotEntry> now) {
        std::lock_guard lock(mutex);
        processes = std::move(now);
    }
    void setSnapshotFails(bool fails) {
        std::lock_guard lock(mutex);
        snapshotFails = fails;
    }
    // What a queue holds now, without waiting for more.
    static std::vector<ProcessId> drain(EventQueue& queue) {
        std::stop_source stopped;
        stopped.request_stop();
        std::vector<ProcessId> pids;
        while (const auto event = queue.pop(stopped.get_token())) {
            pids.push_back(event->processId);
        }
        return pids;
    }

    std::mutex mutex;
    std::condition_variable_any changed;
    std::vector<SnapshotEntry> processes{{100, 4, "tessel.exe"}, {200, 4, "cmd.exe"}};
    bool snapshotFails = false;
    int snapshots = 0;
    int pollsAllowed = 0;
    SnapshotPoller poller{[this] { return snapshot(); },
                          [](ProcessId pid) {
                              return ProcessDetails{"line of " + std::to_string(pid), std::nullopt};
                          },
                          [this](std::stop_token stop) { return pause(std::move(stop)); }};
};

TEST_F(PollerFixture, OneSnapshotFansOutToEverySubscriberOfTheKind) {
    auto ends1 = poller.subscribe(K::Deleted);
    auto ends2 = poller.subscribe(K::Deleted);
    auto starts = poller.subscribe(K::Created);
    EXPECT_EQ(snapshots, 1); // the first subscriber's, which knows the running services

    setProcesses({{100, 4, "tessel.exe"}, {300, 200, "python.exe"}});
    pollOnce();
    std::stop_source never;
    for (auto* queue : {&ends1, &ends2}) {
        const auto event = (*queue)->pop(never.get_token());
        ASSERT_TRUE(event);
        EXPECT_EQ(*event, (ProcessEvent{K::Deleted, "cmd.exe", 200, "line of 200", std::nullopt}));
    }
    const auto started = starts->pop(never.get_token());
    ASSERT_TRUE(started);
    EXPECT_EQ(started->processId, 300u);

    for (auto* queue : {&ends1, &ends2, &starts}) {
        poller.unsubscribe(*queue);
    }
}

TEST_F(PollerFixture, LastSubscriberStopsThePollingAndANewOneStartsAfresh) {
    auto queue = poller.subscribe(K::Deleted);
    poller.unsubscribe(queue); // joins the polling thread while it waits
    setProcesses({{100, 4, "tessel.exe"}});
    queue = poller.subscribe(K::Deleted); // new baseline: cmd.exe's absence is no news
    setProcesses({});
    pollOnce();
    std::stop_source source;
    const auto event = queue->pop(source.get_token());
    ASSERT_TRUE(event);
    EXPECT_EQ(event->processId, 100u);
    poller.unsubscribe(queue);
}

// A snapshot the system could not take is no news: no process read as ended, none as started.
TEST_F(PollerFixture, FailedSnapshotChangesNothing) {
    auto ends = poller.subscribe(K::Deleted);
    auto starts = poller.subscribe(K::Created);
    setSnapshotFails(true);
    pollOnce();
    setSnapshotFails(false);
    setProcesses({{100, 4, "tessel.exe"}, {200, 4, "cmd.exe"}, {300, 4, "new.exe"}});
    pollOnce();
    pollOnce(); // begins only once the poll before has handed out its events

    EXPECT_TRUE(drain(*ends).empty());
    EXPECT_EQ(drain(*starts), std::vector<ProcessId>{300});
    poller.unsubscribe(ends);
    poller.unsubscribe(starts);
}

TEST_F(PollerFixture, FailedFirstSnapshotLeavesTheBaselineToTheNextOne) {
    setSnapshotFails(true);
    auto starts = poller.subscribe(K::Created);
    setSnapshotFails(false);
    pollOnce(); // the processes already running are recorded, not reported
    setProcesses({{100, 4, "tessel.exe"}, {200, 4, "cmd.exe"}, {300, 4, "new.exe"}});
    pollOnce();
    pollOnce();

    EXPECT_EQ(drain(*starts), std::vector<ProcessId>{300});
    poller.unsubscribe(starts);
}

TEST(EventQueueDelivery, EndsWhenTheCallbackAsksOrTheWatcherIsStopped) {
    EventQueue queue;
    for (ProcessId pid : {1u, 2u, 3u}) {
        queue.push({K::Deleted, std::nullopt, pid, std::nullopt, std::nullopt});
    }
    std::vector<ProcessId> seen;
    std::stop_source source;
    deliverQueuedEvents(
        queue,
        [&](const ProcessEvent& e, std::stop_token) {
            seen.push_back(e.processId);
            return e.processId == 2 ? WatchResult::StopWatching : WatchResult::KeepWatching;
        },
        source.get_token());
    EXPECT_EQ(seen, (std::vector<ProcessId>{1, 2}));

    // A watcher waiting for an event ends as soon as it is asked to.
    std::jthread watcher([&](std::stop_token stop) {
        deliverQueuedEvents(
            queue,
            [&](const ProcessEvent& e, std::stop_token) {
                seen.push_back(e.processId);
                return WatchResult::KeepWatching;
            },
            stop);
    });
    watcher.request_stop();
    watcher.join();
    EXPECT_LE(seen.size(), 3u);
}

} // namespace
} // namespace tar
