#include "platform/win32/win32_process_events.h"

#include <windows.h>

#include <atomic>
#include <memory>
#include <system_error>
#include <thread>

#include "platform/win32/win32_process_events_snapshot.h"
#include "platform/win32/win32_process_events_wmi.h"
#include "platform/win32/win32_waiter.h"

namespace tar {

namespace {

class ThreadWatch : public ProcessWatch {
  public:
    ThreadWatch(std::jthread thread, std::shared_ptr<std::atomic<bool>> finished)
        : thread_(std::move(thread)), finished_(std::move(finished)) {}
    // std::jthread's own destructor requests the stop and joins.
    void requestStop() override { thread_.request_stop(); }
    bool finished() const override { return finished_->load(); }

  private:
    std::jthread thread_;
    std::shared_ptr<std::atomic<bool>> finished_;
};

// Marks the watcher's thread finished however its body returns.
struct MarkFinished {
    std::atomic<bool>& finished;
    ~MarkFinished() { finished.store(true); }
};

// A callback that throws loses only the event it was given: an exception leaving the watcher's
// thread would end the whole program.
ProcessEventCallback keepingWatchOnFailure(ProcessEventCallback callback) {
    return [callback = std::move(callback)](const ProcessEvent& event, std::stop_token stop) {
        try {
            return callback(event, std::move(stop));
        } catch (const std::exception& error) {
            OutputDebugStringA(error.what());
        } catch (...) {
            OutputDebugStringA("a process event's callback failed");
        }
        return WatchResult::KeepWatching;
    };
}

bool pauseBetweenPolls(std::chrono::milliseconds interval, const std::stop_token& stop) {
    return Win32Waiter{}.waitUnlessStopped(interval.count(), stop);
}

} // namespace

Win32ProcessEvents::Win32ProcessEvents(Options options)
    : options_(options), poller_(takeProcessSnapshot, readProcessDetails,
                                 [interval = options.pollInterval](std::stop_token stop) {
                                     return pauseBetweenPolls(interval, stop);
                                 }) {}

std::unique_ptr<ProcessWatch>
Win32ProcessEvents::watchProcessEvents(ProcessEventKind kind, ProcessEventCallback callback) {
    // Subscribed before the thread runs, so a service that ends while WMI is being tried is
    // still noticed; once WMI is connected the poller is left (and stops when nobody needs it).
    auto queue = poller_.subscribe(kind);
    auto finished = std::make_shared<std::atomic<bool>>(false);
    std::jthread thread;
    try {
        thread = std::jthread(
            [this, kind, queue, finished,
             callback = keepingWatchOnFailure(std::move(callback))](std::stop_token stop) mutable {
                const MarkFinished mark{*finished};
                if (options_.tryWmi) {
                    bool subscribed = true;
                    const auto leavePoller = [&] {
                        poller_.unsubscribe(queue);
                        subscribed = false;
                    };
                    if (runWmiWatch(kind, callback, leavePoller, stop) == WmiWatchOutcome::Ended) {
                        if (subscribed) {
                            poller_.unsubscribe(queue);
                        }
                        return;
                    }
                    if (!subscribed) {
                        queue = poller_.subscribe(kind);
                    }
                }
                deliverQueuedEvents(*queue, callback, stop);
                poller_.unsubscribe(queue);
            });
    } catch (const std::system_error&) {
        poller_.unsubscribe(queue); // no thread: no watcher
        return nullptr;
    }
    return std::make_unique<ThreadWatch>(std::move(thread), std::move(finished));
}

} // namespace tar
