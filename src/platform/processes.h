#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/types.h"

namespace tar {

// What the logic needs of the system's processes. Every handle an operation opens is closed
// before it returns.
class Processes {
  public:
    virtual ~Processes() = default;

    // Every process identifier in the system (no cap). False when the list cannot be read.
    virtual bool listIds(std::vector<ProcessId>& out) = 0;

    // Creation time of a running process, 0 when it cannot be read or the process has ended.
    virtual std::uint64_t creationTime(ProcessId pid) = 0;

    // Starts `application` hidden (STARTF_USESHOWWINDOW + SW_HIDE, no new process group, no
    // inherited handles), with `commandLine` when it is not null, in `workingDirectory` (the
    // current directory when empty), then waits up to 1000 ms for it to become idle. Returns the
    // new process (pid 0 when the start failed).
    virtual ProcessRef create(const std::string& application, const std::string* commandLine,
                              const std::string& workingDirectory) = 0;

    // TerminateProcess with the exit code; false when the process cannot be opened or ended.
    virtual bool terminate(ProcessId pid, std::uint32_t exitCode) = 0;

    // Ends the process through a job object, else through the native termination call.
    virtual bool terminateThroughJob(ProcessId pid, std::uint32_t exitStatus) = 0;

    // Sends Ctrl+C as a console control event to the console `pid` is attached to. False when
    // the console cannot be reached.
    virtual bool sendCtrlC(ProcessId pid) = 0;

    // The value of an environment variable, empty when it is not set.
    virtual std::string environmentVariable(const std::string& name) = 0;
};

} // namespace tar
