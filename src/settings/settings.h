#pragma once

#include <mutex>
#include <string>

namespace tar {

// The user's settings. Field names follow the keys of the settings file.
struct Settings {
    std::string TesselPath;
    std::string AIPath;
    std::string AIFileName; // derived from AIPath, never stored
    std::string CloudUrl;
    bool AutoRunAI = false;
    bool Guard = false;
    bool operator==(const Settings&) const = default;
};

// The one Settings record of the run, read by every thread, written by the settings store.
class SharedSettings {
  public:
    Settings get() const {
        std::lock_guard lock(mutex_);
        return settings_;
    }
    void set(const Settings& settings) {
        std::lock_guard lock(mutex_);
        settings_ = settings;
    }

  private:
    mutable std::mutex mutex_;
    Settings settings_;
};

} // namespace tar
