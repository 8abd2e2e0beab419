#pragma once

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>

#include "platform/files.h"
#include "platform/processes.h"
#include "platform/waiter.h"
#include "platform/window_system.h"
#include "proc/environment_helper.h"
#include "proc/toolkit.h"

namespace tar {

// The toolkit over the system: every wait, start, lookup and stop of a service goes through
// the platform interfaces, so the unit tests run it on fakes.
class Toolkit : public ProcessToolkit {
  public:
    // Waits between starting a service and looking for its console window, after the stop
    // keystrokes, and between a key's down and up messages.
    static constexpr std::int64_t kWindowLookupDelayMs = 999;
    static constexpr std::int64_t kStopGraceMs = 5000;
    static constexpr std::int64_t kKeyHoldMs = 10;
    // How long a stop waits for a terminated process to be gone, and how often it looks.
    static constexpr std::int64_t kTerminatedWaitMs = 2000;
    static constexpr std::int64_t kTerminatedPollMs = 20;

    Toolkit(Processes& processes, WindowSystem& windows, Waiter& waiter, Files& files)
        : processes_(processes), windows_(windows), waiter_(waiter), files_(files),
          environment_(processes) {}

    // Waits amount × unit milliseconds (see pauseMilliseconds) while messages keep flowing.
    bool pauseWithEvents(std::optional<std::int32_t> amount = std::nullopt,
                         std::optional<std::int64_t> unit = std::nullopt);

    void pause(std::int64_t ms) override;
    bool pauseUnlessStopped(std::int64_t ms, std::stop_token stop) override;

    bool isProcessRunning(const ProcessRef& process) override;
    ProcessRef identify(ProcessId pid) override;
    std::optional<std::uint32_t> exitCode(const ProcessRef& process) override;

    bool startProgram(const std::string& path, ServiceSlot& slot) override;
    // Starts `application` hidden; an empty working directory means the application's folder.
    ProcessRef runProcess(const std::string& application, const std::string* commandLine,
                          const std::string& workingDirectory);
    // A directory is its own working directory; a file works in its folder.
    std::string directoryOfPath(const std::string& path);
    bool isDirectory(const std::string& path);

    void endProcess(ServiceSlot& slot) override;
    // Posts the key's down message, waits 10 ms, posts its up message.
    void sendKeyToWindow(WindowHandle window, unsigned virtualKey);
    bool terminateProcessById(const ProcessRef& process) override;
    bool terminateThroughJob(const ProcessRef& process, std::uint32_t exitStatus);

    WindowHandle findMainWindow(ProcessId pid) override;
    bool isWindow(WindowHandle window) override;
    bool isWindowVisible(WindowHandle window) override;
    void showWindow(WindowHandle window, bool show) override;
    void bringToFront(WindowHandle window) override;

  private:
    // Termination completes after the call has returned: waits, bounded and with messages
    // flowing, until the process has gone, so that the stop reports what is true.
    void awaitTermination(const ProcessRef& process);

    Processes& processes_;
    WindowSystem& windows_;
    Waiter& waiter_;
    Files& files_;
    EnvironmentHelper environment_;
};

} // namespace tar
