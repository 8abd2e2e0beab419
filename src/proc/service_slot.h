#pragma once

#include <mutex>

#include "platform/types.h"

namespace tar {

// What the program knows of one running service: its process and its console window.
struct ServiceRecord {
    ProcessRef process;
    WindowHandle window = 0;
    bool operator==(const ServiceRecord&) const = default;
};

// A service's record, shared between the interface thread, the start and stop threads and the
// guard. The process and the window change together under one small lock.
class ServiceSlot {
  public:
    ServiceRecord get() const {
        std::lock_guard lock(mutex_);
        return record_;
    }
    void set(const ServiceRecord& record) {
        std::lock_guard lock(mutex_);
        record_ = record;
    }
    void clear() { set({}); }
    // Replaces the record only while it is still about `seen` (the same identifier and handle):
    // a record a newer start made meanwhile is never overwritten or wiped.
    bool replaceIfAbout(const ProcessRef& seen, const ServiceRecord& next) {
        std::lock_guard lock(mutex_);
        if (record_.process.pid != seen.pid || record_.process.handle != seen.handle) {
            return false;
        }
        record_ = next;
        return true;
    }
    // Held by a start from its "does it run?" check until its new process is recorded, so two
    // starts (the guard's and a user's) never both launch the service.
    std::mutex& launchMutex() { return launchMutex_; }

  private:
    std::mutex launchMutex_;
    mutable std::mutex mutex_;
    ServiceRecord record_;
};

} // namespace tar
