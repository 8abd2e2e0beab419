#include "proc/platform_toolkit.h"

#include "proc/keystroke.h"
#include "proc/pause_units.h"
#include "proc/run_file_rules.h"

namespace tar {

// --- pausing ------------------------------------------------------------------------------

bool Toolkit::pauseWithEvents(std::optional<std::int32_t> amount,
                              std::optional<std::int64_t> unit) {
    pause(pauseMilliseconds(amount, unit));
    return true;
}

void Toolkit::pause(std::int64_t ms) {
    if (ms > 0) {
        waiter_.wait(ms);
    }
}

bool Toolkit::pauseUnlessStopped(std::int64_t ms, std::stop_token stop) {
    if (stop.stop_requested()) {
        return false;
    }
    return ms <= 0 || waiter_.waitUnlessStopped(ms, stop);
}

// --- lookup -------------------------------------------------------------------------------

bool Toolkit::isProcessRunning(const ProcessRef& process) {
    // The handle holds the identifier for us: no other process can be taken for our service.
    return process.pid != 0 && process.handle && !process.handle->hasEnded();
}

ProcessRef Toolkit::identify(ProcessId pid) {
    return pid == 0 ? ProcessRef{} : heldProcess(processes_.open(pid));
}

std::optional<std::uint32_t> Toolkit::exitCode(const ProcessRef& process) {
    if (process.pid == 0 || !process.handle) {
        return std::nullopt;
    }
    return process.handle->exitCode();
}

WindowHandle Toolkit::findMainWindow(ProcessId pid) {
    if (pid == 0) {
        return 0;
    }
    for (const WindowRecord& record : windows_.topLevelWindows()) {
        if (record.pid == pid) {
            return windows_.rootOwner(record.window);
        }
    }
    // Some hosts report a console window as their own, not the service's: ask the console.
    return windows_.consoleWindowOf(pid);
}

bool Toolkit::isWindow(WindowHandle window) {
    return window != 0 && windows_.isWindow(window);
}

bool Toolkit::isWindowVisible(WindowHandle window) {
    return window != 0 && windows_.isVisible(window);
}

void Toolkit::showWindow(WindowHandle window, bool show) {
    if (window != 0) {
        windows_.showAsync(window, show);
    }
}

void Toolkit::bringToFront(WindowHandle window) {
    if (window != 0) {
        windows_.bringToFront(window);
    }
}

// --- launching ----------------------------------------------------------------------------

bool Toolkit::isDirectory(const std::string& path) {
    return !path.empty() && files_.isDirectory(path);
}

std::string Toolkit::directoryOfPath(const std::string& path) {
    return isDirectory(path) ? path : folderPart(path);
}

ProcessRef Toolkit::runProcess(const std::string& application, const std::string* commandLine,
                               const std::string& workingDirectory) {
    const std::string directory =
        workingDirectory.empty() ? folderPart(application) : workingDirectory;
    return heldProcess(processes_.create(application, commandLine, directory));
}

bool Toolkit::startProgram(const std::string& path, ServiceSlot& slot) {
    ProcessRef process;
    {
        std::lock_guard launch(slot.launchMutex());
        if (isProcessRunning(slot.get().process)) {
            return true;
        }
        const std::string workingDirectory = directoryOfPath(path);
        if (isPythonScript(path)) {
            const std::string commandLine = pythonCommandLine(path);
            process = runProcess(environment_.readComspec(), &commandLine, workingDirectory);
        } else {
            process = runProcess(path, nullptr, workingDirectory);
        }
        // Recorded at once, so a stop that comes during the pause below still finds the process.
        slot.set({process, 0});
    }

    pause(kWindowLookupDelayMs);
    const ProcessRef launched = process;
    // A creation time that could not be read at the very start can be by now.
    process = heldProcess(process.handle);

    // Only while our process runs: the window of an ended one is not the service's console.
    const WindowHandle window = isProcessRunning(process) ? findMainWindow(process.pid) : 0;
    if (isWindowVisible(window)) {
        showWindow(window, false);
    }
    // Unless a stop during the pause cleared the record, or a newer start replaced it.
    slot.replaceIfAbout(launched, {process, window});
    return window != 0 ? isWindow(window) : isProcessRunning(process);
}

// --- ending -------------------------------------------------------------------------------

void Toolkit::sendKeyToWindow(WindowHandle window, unsigned virtualKey) {
    const unsigned scan = windows_.scanCode(virtualKey);
    windows_.postKey(window, true, virtualKey, keystrokeParam(scan, true));
    pause(kKeyHoldMs);
    windows_.postKey(window, false, virtualKey, keystrokeParam(scan, false));
}

bool Toolkit::terminateProcessById(const ProcessRef& process) {
    // Through the recorded process's own handle: never a newer process with its identifier.
    return isProcessRunning(process) && process.handle->terminate(0);
}

bool Toolkit::terminateThroughJob(const ProcessRef& process, std::uint32_t exitStatus) {
    return isProcessRunning(process) && process.handle->terminateThroughJob(exitStatus);
}

void Toolkit::awaitTermination(const ProcessRef& process) {
    for (std::int64_t waited = 0; waited < kTerminatedWaitMs && isProcessRunning(process);
         waited += kTerminatedPollMs) {
        pause(kTerminatedPollMs);
    }
}

void Toolkit::endProcess(ServiceSlot& slot) {
    const ServiceRecord record = slot.get();
    if (isProcessRunning(record.process)) {
        // Ctrl+C as a console event to the service's console only, then the answer to a
        // "(Y/N)?" prompt as keys to its window. A post to window 0 would land in our own queue.
        record.process.handle->sendCtrlC();
        if (record.window != 0) {
            sendKeyToWindow(record.window, kKeyY);
            sendKeyToWindow(record.window, kKeyReturn);
        }
        pause(kStopGraceMs);
    }
    if (isProcessRunning(record.process) &&
        (terminateProcessById(record.process) || terminateThroughJob(record.process, 0))) {
        awaitTermination(record.process);
    }
    // A console that outlived its process is closed as well.
    if (isWindow(record.window)) {
        windows_.postClose(record.window);
    }
    // The slot's handle closes here; this copy's when it goes out of scope. A start that came
    // meanwhile keeps its record.
    slot.replaceIfAbout(record.process, {});
}

} // namespace tar
