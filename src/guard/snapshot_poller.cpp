#include "guard/snapshot_poller.h"

#include <algorithm>

namespace tar {

void EventQueue::push(ProcessEvent event) {
    {
        std::lock_guard lock(mutex_);
        events_.push_back(std::move(event));
    }
    ready_.notify_one();
}

std::optional<ProcessEvent> EventQueue::pop(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    if (!ready_.wait(lock, stop, [&] { return !events_.empty(); })) {
        return std::nullopt;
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
        table_.update(snapshot_(), describe_);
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
        const auto events = table_.update(snapshot_(), describe_);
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
