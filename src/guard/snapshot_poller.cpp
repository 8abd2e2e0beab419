#include "guard/snapshot_poller.h"

#include <algorithm>
#include <chrono>

namespace tar {

namespace {
// How often a waiting watcher looks at its stop token.
constexpr std::chrono::milliseconds kStopCheckSlice{100};
} // namespace

void EventQueue::push(ProcessEvent event) {
    {
        std::lock_guard lock(mutex_);
        events_.push_back(std::move(event));
    }
    ready_.notify_one();
}

std::optional<ProcessEvent> EventQueue::pop(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    // The token is looked at between short waits, never through a stop callback: with the
    // mingw-w64 runtime, a stop request that runs a callback while the waiting thread removes it
    // can leave both threads waiting on each other for good (seen under load).
    while (events_.empty()) {
        if (stop.stop_requested()) {
            return std::nullopt;
        }
        ready_.wait_for(lock, kStopCheckSlice);
    }
    ProcessEvent event = std::move(events_.front());
    events_.pop_front();
    return event;
}

void deliverQueuedEvents(EventQueue& queue, const ProcessEventCallback& callback,
                         std::stop_token stop) {
    while (auto event = queue.pop(stop)) {
        if (callback(*event, stop) == WatchResult::StopWatching) {
            return;
        }
    }
}

SnapshotPoller::~SnapshotPoller() {
    std::lock_guard lock(lifecycle_);
    thread_ = {};
}

std::shared_ptr<EventQueue> SnapshotPoller::subscribe(ProcessEventKind kind) {
    auto queue = std::make_shared<EventQueue>();
    std::lock_guard lock(lifecycle_);
    {
        std::lock_guard subscribersLock(subscribersMutex_);
        subscribers_.emplace_back(kind, queue);
    }
    if (!thread_.joinable()) {
        table_ = ProcessTable{};
        // Without a snapshot now, the polling thread's first one records what runs.
        if (const auto processes = snapshot_()) {
            table_.update(*processes, describe_);
        }
        thread_ = std::jthread([this](std::stop_token stop) { run(std::move(stop)); });
    }
    return queue;
}

void SnapshotPoller::unsubscribe(const std::shared_ptr<EventQueue>& queue) {
    std::lock_guard lock(lifecycle_);
    bool nobodyLeft = false;
    {
        std::lock_guard subscribersLock(subscribersMutex_);
        std::erase_if(subscribers_, [&](const auto& s) { return s.second == queue; });
        nobodyLeft = subscribers_.empty();
    }
    if (nobodyLeft) {
        thread_ = {}; // requests the stop and joins
    }
}

void SnapshotPoller::run(std::stop_token stop) {
    while (pause_(stop)) {
        const auto processes = snapshot_();
        if (!processes) {
            continue; // a failed snapshot says nothing about any process
        }
        const auto events = table_.update(*processes, describe_);
        if (events.empty()) {
            continue;
        }
        std::lock_guard lock(subscribersMutex_);
        for (const auto& event : events) {
            for (const auto& [kind, queue] : subscribers_) {
                if (kind == event.kind) {
                    queue->push(event);
                }
            }
        }
    }
}

} // namespace tar
