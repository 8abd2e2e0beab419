#pragma once

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>

#include "platform/types.h"
#include "proc/service_slot.h"

namespace tar {

// The process and window toolkit as the service control and the guard use it: pausing,
// launching, lookup and ending. One real implementation over the platform interfaces; the unit
// tests of the services and the guard use a fake.
class ProcessToolkit {
  public:
    virtual ~ProcessToolkit() = default;

    // pauseWithEvents(ms): waits while the thread's window messages keep flowing.
    virtual void pause(std::int64_t ms) = 0;
    // The same, cut short by `stop`; false when it was.
    virtual bool pauseUnlessStopped(std::int64_t ms, std::stop_token stop) = 0;

    // The recorded process still runs, read from its handle (never from a process list). A
    // reference without a handle names no running process.
    virtual bool isProcessRunning(const ProcessRef& process) = 0;
    // The process now holding this identifier, held open from now on; pid 0 when none runs.
    virtual ProcessRef identify(ProcessId pid) = 0;
    // The exit code of a recorded process that has ended; nullopt while it runs, for a process
    // that is not held, or when the system cannot tell.
    virtual std::optional<std::uint32_t> exitCode(const ProcessRef& process) = 0;

    // Starts the run file unless the slot's process still runs; records process and window (a
    // window only when the new process still runs after the pause).
    virtual bool startProgram(const std::string& path, ServiceSlot& slot) = 0;
    // Ctrl+C, Y, Enter, 5 s, forced end if still running, close request; clears the slot.
    virtual void endProcess(ServiceSlot& slot) = 0;
    // Forced end of exactly this process (never a newer one with the same identifier).
    virtual bool terminateProcessById(const ProcessRef& process) = 0;

    // The root owner of the first top-level window of the process, 0 when none.
    virtual WindowHandle findMainWindow(ProcessId pid) = 0;
    virtual bool isWindow(WindowHandle window) = 0;
    virtual bool isWindowVisible(WindowHandle window) = 0;
    virtual void showWindow(WindowHandle window, bool show) = 0;
    virtual void bringToFront(WindowHandle window) = 0;
};

} // namespace tar
