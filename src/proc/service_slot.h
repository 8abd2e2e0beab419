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

  private:
    mutable std::mutex mutex_;
    ServiceRecord record_;
};

} // namespace tar
