#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <utility>
#include <vector>

#include "guard/process_table.h"
#include "platform/process_events.h"

namespace tar {

// Events waiting for one watcher's thread.
class EventQueue {
  public:
    void push(ProcessEvent event);
    // The next event; nullopt once `stop` is requested.
    std::optional<ProcessEvent> pop(std::stop_token stop);

  private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<ProcessEvent> events_;
};

// Hands queued events to a watcher's callback, one at a time, until the watcher is asked to stop
// or the callback asks for no more.
void deliverQueuedEvents(EventQueue& queue, const ProcessEventCallback& callback,
                         std::stop_token stop);

// Process events where the system offers none: one thread takes a process snapshot after every
// pause and fans the differences out to every subscriber of that kind. It runs while anyone is
// subscribed; its first snapshot is taken when the first subscriber arrives, so the processes
// already running then (the services) are known with their command lines.
class SnapshotPoller {
  public:
    // Every process now; nullopt when the system could not say (which then changes nothing).
    using Snapshot = std::function<std::optional<std::vector<SnapshotEntry>>()>;
    // Waits between two snapshots; false when `stop` cut the wait short.
    using Pause = std::function<bool(std::stop_token)>;

    SnapshotPoller(Snapshot snapshot, ProcessTable::Describe describe, Pause pause)
        : snapshot_(std::move(snapshot)), describe_(std::move(describe)), pause_(std::move(pause)) {
    }
    ~SnapshotPoller();
    SnapshotPoller(const SnapshotPoller&) = delete;
    SnapshotPoller& operator=(const SnapshotPoller&) = delete;

    std::shared_ptr<EventQueue> subscribe(ProcessEventKind kind);
    // The last subscriber to leave stops the polling thread.
    void unsubscribe(const std::shared_ptr<EventQueue>& queue);

  private:
    void run(std::stop_token stop);

    Snapshot snapshot_;
    ProcessTable::Describe describe_;
    Pause pause_;

    std::mutex lifecycle_; // subscribe/unsubscribe, starting and joining the thread
    std::jthread thread_;
    ProcessTable table_; // the polling thread's, or the subscriber's that primes it

    std::mutex subscribersMutex_;
    std::vector<std::pair<ProcessEventKind, std::shared_ptr<EventQueue>>> subscribers_;
};

} // namespace tar
