#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/controls.h"
#include "fakes/fake_clock.h"
#include "fakes/fake_main_view.h"
#include "fakes/fake_threads.h"
#include "fakes/fake_toolkit.h"
#include "gate.h"
#include "log/activity_log.h"
#include "services/service_control.h"

namespace tar::test {

// One log line as level and text, without its time stamp.
struct LogEntry {
    int level = 0;
    std::string text;
    bool operator==(const LogEntry&) const = default;
};
inline void PrintTo(const LogEntry& entry, std::ostream* os) {
    *os << "{" << entry.level << ", \"" << entry.text << "\"}";
}

// The fake toolkit, also recording which windows were brought to the front, with a hook on
// the launching thread before each start (it may hold the thread inside the launch).
class RecordingToolkit : public FakeToolkit {
  public:
    using FakeToolkit::FakeToolkit;
    std::function<void(const std::string& path)> onStartProgram;
    bool startProgram(const std::string& path, ServiceSlot& slot) override {
        if (onStartProgram) {
            onStartProgram(path);
        }
        return FakeToolkit::startProgram(path, slot);
    }
    void bringToFront(WindowHandle window) override {
        std::lock_guard lock(frontMutex_);
        fronted_.push_back(window);
    }
    std::vector<WindowHandle> fronted() {
        std::lock_guard lock(frontMutex_);
        return fronted_;
    }

  private:
    std::mutex frontMutex_;
    std::vector<WindowHandle> fronted_;
};

// A guard that writes its own lines, so its place among the sequence's lines shows.
class FakeGuard : public GuardSwitch {
  public:
    explicit FakeGuard(ActivityLog& log) : log_(log) {}
    void startGuard() override { log_.appendLog("☆　守护后台服务已开始　☆", Success); }
    void stopGuard() override { log_.appendLog("☆　守护后台服务已停止　☆", Warning); }

  private:
    ActivityLog& log_;
};

inline constexpr const char* kTesselPath = "C:\\Tessel DRX\\R&D\\start.bat";
inline constexpr const char* kAiPath = "C:\\AI (x86)\\ai.exe";

// The service control over fakes: imaginary processes, a virtual clock, a recording view.
struct ServicesFixture : ::testing::Test {
    ServicesFixture() {
        log.setView(&view);
        view.setLogSource(&log);
        Settings settings;
        settings.TesselPath = kTesselPath;
        settings.AIPath = kAiPath;
        settings.CloudUrl = "https://cloud.example/a b?x=1&y=2";
        state.settings.set(settings);
        setFiles(true, true);
    }
    // Every worker ends before the objects it uses go.
    ~ServicesFixture() override { threads.joinAll(); }

    void setFiles(bool tessel, bool ai) {
        state.tesselFileExists = tessel;
        state.aiFileExists = ai;
    }
    // A running service recorded in its slot, its console shown or hidden.
    ServiceRecord run(bool aiService, bool consoleShown = false) {
        const ProcessRef ref = toolkit.spawn();
        const ServiceRecord record{ref, toolkit.findMainWindow(ref.pid)};
        toolkit.showWindow(record.window, consoleShown);
        state.slotOf(aiService).set(record);
        return record;
    }
    std::vector<LogEntry> entries() {
        std::vector<LogEntry> result;
        for (const auto& line : view.logTexts()) {
            // "[tag] hh:mm:ss  text"
            const auto tagEnd = line.find("] ");
            const std::string tag = line.substr(1, tagEnd - 1);
            const int level = tag == "提示"   ? Info
                              : tag == "成功" ? Success
                              : tag == "警告" ? Warning
                                              : Error;
            result.push_back({level, line.substr(tagEnd + 2 + 8 + 2)});
        }
        return result;
    }
    std::vector<std::int64_t> pausesOf(std::int64_t ms) {
        std::vector<std::int64_t> found;
        for (auto pause : toolkit.pauses()) {
            if (pause == ms) {
                found.push_back(pause);
            }
        }
        return found;
    }

    FakeClock clock;
    RecordingToolkit toolkit{clock};
    FakeMainView view;
    FakeThreads threads;
    AppState state;
    ActivityLog log{clock};
    Controls controls{state, toolkit, view, threads};
    ServiceControl services{state, log, toolkit, controls, view, threads};
};

// The fixed lines of a stop sequence.
inline std::vector<LogEntry> stopLines(bool withTessel) {
    std::vector<LogEntry> lines{{Info, "～★　后台服务停止开始　★～"},
                                {Warning, "～　AI 服务已停止　～"}};
    if (withTessel) {
        lines.push_back({Warning, "～　Tessel 服务已停止　～"});
    }
    lines.push_back({Info, "～★　后台服务停止完成　★～"});
    return lines;
}

inline std::vector<LogEntry> operator+(std::vector<LogEntry> a, const std::vector<LogEntry>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

} // namespace tar::test
