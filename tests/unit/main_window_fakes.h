#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "app/seams.h"
#include "app/settings_dialog.h"
#include "platform/shell.h"

namespace tar::test {

// Records the order in which the settings pieces were used.
struct EventTrail {
    void add(const std::string& event) {
        std::lock_guard lock(mutex);
        events.push_back(event);
    }
    std::mutex mutex;
    std::vector<std::string> events;
};

class FakeShell : public Shell {
  public:
    void openAddress(const std::string& address) override {
        std::lock_guard lock(mutex_);
        opened.push_back(address);
    }
    std::vector<std::string> opened;

  private:
    std::mutex mutex_;
};

class FakeSettingsDialog : public SettingsDialog {
  public:
    explicit FakeSettingsDialog(EventTrail& trail) : trail_(trail) {}
    void openModal() override {
        trail_.add("dialog");
        if (whileOpen) {
            whileOpen();
        }
    }
    // Runs while the window is open (the main window keeps handling clicks meanwhile).
    std::function<void()> whileOpen;

  private:
    EventTrail& trail_;
};

// A settings store whose load and apply are given by the test.
class FakeSettingsLoader : public SettingsLoader {
  public:
    explicit FakeSettingsLoader(EventTrail& trail) : trail_(trail) {}
    bool loadSettings() override {
        trail_.add("load");
        if (onLoad) {
            onLoad();
        }
        return true;
    }
    void applySettings() override {
        trail_.add("apply");
        if (onApply) {
            onApply();
        }
    }
    std::function<void()> onLoad;
    std::function<void()> onApply;

  private:
    EventTrail& trail_;
};

} // namespace tar::test
