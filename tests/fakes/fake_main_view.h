/*
 * Stands in for the main window: each call is recorded into public fields that a test reads under
 * mutex_. Log lines are not pushed in; they are pulled from the LogSource only when the test calls
 * drainLog(), so setLogSource() must come first or nothing arrives.
 */
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "platform/log_line.h"
#include "platform/main_view.h"

namespace tar::test {

struct Balloon {
    std::string title, message;
    int kind = 0, timeoutMs = 0;
    // The defaulted comparison lets a test compare whole balloon lists.
    bool operator==(const Balloon&) const = default;
};

// Records what the logic asks of the main window. drainLog() plays the interface thread.
class FakeMainView : public MainView {
  public:
    void setLogSource(LogSource* source) { source_ = source; }

    // Ignored on purpose: lines reach `lines` only through drainLog(), so the test decides when
    // the interface thread runs.
    void logLinesAdded() override {}
    void applyControls(const ControlsState& state, bool focusStart) override {
        std::lock_guard lock(mutex_);
        controls = state;
        focusedStart = focusStart;
        // Counts every call, even one that repeats the same state.
        ++applyCount;
    }
    std::string caption() override { return "Tessel AI 后台管理"; }
    bool isVisible() override {
        std::lock_guard lock(mutex_);
        return visible;
    }
    void hide() override {
        std::lock_guard lock(mutex_);
        visible = false;
    }
    void removeTrayIcon() override {
        std::lock_guard lock(mutex_);
        trayIconRemoved = true;
    }
    void showBalloon(const std::string& title, const std::string& message, int kind,
                     int timeoutMs) override {
        std::lock_guard lock(mutex_);
        balloons.push_back({title, message, kind, timeoutMs});
    }

    // Moves pending lines into `lines` as the interface thread would.
    std::vector<LogLine>& drainLog() {
        // Without a source, only the lines gathered earlier are returned.
        if (source_ != nullptr) {
            for (auto& line : source_->takePendingLines()) {
                lines.push_back(std::move(line));
            }
        }
        return lines;
    }
    // The drained lines' texts without the trailing "\r\n".
    std::vector<std::string> logTexts() {
        std::vector<std::string> texts;
        for (const auto& line : drainLog()) {
            // Drops the last two characters, so "ready\r\n" becomes "ready"; each call drains
            // again, so the result grows over calls.
            texts.push_back(line.text.substr(0, line.text.size() - 2));
        }
        return texts;
    }

    std::mutex mutex_;
    ControlsState controls;
    bool focusedStart = false;
    int applyCount = 0;
    bool visible = true;
    bool trayIconRemoved = false;
    std::vector<Balloon> balloons;
    std::vector<LogLine> lines;

  private:
    LogSource* source_ = nullptr;
};

} // namespace tar::test
