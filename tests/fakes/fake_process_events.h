#pragma once

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stop_token>
#include <vector>

#include "platform/process_events.h"

namespace tar::test {

// Process events that the test delivers itself. deliver() runs each live watcher's callback on
// the calling thread, as that watcher's thread would; a watch's destructor waits for a callback
// that is still running, so "after the watch is gone, its callback runs no more" holds here too.
class FakeProcessEvents : public ProcessEventSource {
    struct Subscriber {
        ProcessEventKind kind;
        ProcessEventCallback callback;
        std::stop_source stop;
        bool ended = false; // the callback asked to stop, or the watch was destroyed
        int running = 0;    // callbacks in progress
    };

    class Watch : public ProcessWatch {
      public:
        Watch(FakeProcessEvents& owner, std::shared_ptr<Subscriber> sub)
            : owner_(owner), sub_(std::move(sub)) {}
        ~Watch() override {
            requestStop();
            std::unique_lock lock(owner_.mutex_);
            owner_.idle_.wait(lock, [&] { return sub_->running == 0; });
            sub_->ended = true;
            auto& subs = owner_.subscribers_;
            subs.erase(std::remove(subs.begin(), subs.end(), sub_), subs.end());
        }
        void requestStop() override {
            sub_->stop.request_stop();
            std::lock_guard lock(owner_.mutex_);
            ++owner_.stopRequests_;
            owner_.idle_.notify_all();
        }
        bool finished() const override {
            std::lock_guard lock(owner_.mutex_);
            return (sub_->ended || sub_->stop.stop_requested()) && sub_->running == 0;
        }

      private:
        FakeProcessEvents& owner_;
        std::shared_ptr<Subscriber> sub_;
    };

  public:
    std::unique_ptr<ProcessWatch> watchProcessEvents(ProcessEventKind kind,
                                                     ProcessEventCallback callback) override {
        auto sub = std::make_shared<Subscriber>();
        sub->kind = kind;
        sub->callback = std::move(callback);
        std::lock_guard lock(mutex_);
        subscribers_.push_back(sub);
        ++watchesStarted_;
        return std::make_unique<Watch>(*this, sub);
    }

    // Hands the event to every live watcher of its kind; returns how many callbacks ran.
    int deliver(const ProcessEvent& event) {
        std::vector<std::shared_ptr<Subscriber>> targets;
        {
            std::lock_guard lock(mutex_);
            for (auto& sub : subscribers_) {
                if (sub->kind == event.kind && !sub->ended && !sub->stop.stop_requested()) {
                    ++sub->running;
                    targets.push_back(sub);
                }
            }
        }
        for (auto& sub : targets) {
            const WatchResult result = sub->callback(event, sub->stop.get_token());
            std::lock_guard lock(mutex_);
            if (result == WatchResult::StopWatching) {
                sub->ended = true;
            }
            --sub->running;
            idle_.notify_all();
        }
        return static_cast<int>(targets.size());
    }

    // Watchers of a kind that would still take an event.
    int liveWatchers(ProcessEventKind kind) {
        std::lock_guard lock(mutex_);
        return static_cast<int>(std::count_if(
            subscribers_.begin(), subscribers_.end(), [&](const std::shared_ptr<Subscriber>& s) {
                return s->kind == kind && !s->ended && !s->stop.stop_requested();
            }));
    }
    int watchesStarted() {
        std::lock_guard lock(mutex_);
        return watchesStarted_;
    }
    // Blocks until `count` stop requests have been made to watches.
    void waitForStopRequests(int count) {
        std::unique_lock lock(mutex_);
        idle_.wait(lock, [&] { return stopRequests_ >= count; });
    }

  private:
    std::mutex mutex_;
    std::condition_variable idle_;
    std::vector<std::shared_ptr<Subscriber>> subscribers_;
    int watchesStarted_ = 0;
    int stopRequests_ = 0;
};

} // namespace tar::test
