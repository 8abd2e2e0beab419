#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/types.h"

namespace tar {

// An open handle to one process (synchronise, limited query and terminate rights), closed when
// its last owner lets go. While it is open the system gives the identifier to no other process,
// so every question and action here is about this process, even after it has ended.
class ProcessHandle {
  public:
    virtual ~ProcessHandle() = default;

    virtual ProcessId pid() const = 0;
    // Creation time as the system reports it (100 ns ticks since 1601), 0 when unreadable.
    virtual std::uint64_t createdAt() const = 0;

    // The process has ended (its handle is signalled).
    virtual bool hasEnded() = 0;
    // Its exit code once it has ended; nullopt while it runs or when it cannot be read.
    virtual std::optional<std::uint32_t> exitCode() = 0;

    // TerminateProcess with the exit code; false when refused or already ended.
    virtual bool terminate(std::uint32_t exitCode) = 0;
    // Ends the process through a job object, else through the native termination call.
    virtual bool terminateThroughJob(std::uint32_t exitStatus) = 0;
    // Sends Ctrl+C as a console control event to the console the process is attached to. False
    // when the console cannot be reached.
    virtual bool sendCtrlC() = 0;
};

// What the logic needs of the system's processes.
class Processes {
  public:
    virtual ~Processes() = default;

    // Opens the process now holding this identifier; nullptr when there is none, it cannot be
    // opened, or it has already ended.
    virtual std::shared_ptr<ProcessHandle> open(ProcessId pid) = 0;

    // Starts `application` hidden (STARTF_USESHOWWINDOW + SW_HIDE, no new process group, no
    // inherited handles), with `commandLine` when it is not null, in `workingDirectory` (the
    // current directory when empty), then waits up to 1000 ms for it to become idle. Returns the
    // new process held open; nullptr when the start failed.
    virtual std::shared_ptr<ProcessHandle> create(const std::string& application,
                                                  const std::string* commandLine,
                                                  const std::string& workingDirectory) = 0;

    // The value of an environment variable, empty when it is not set.
    virtual std::string environmentVariable(const std::string& name) = 0;
};

// The reference the program records for a held process (pid 0 for none).
inline ProcessRef heldProcess(std::shared_ptr<ProcessHandle> handle) {
    if (!handle) {
        return {};
    }
    const ProcessId pid = handle->pid();
    const std::uint64_t createdAt = handle->createdAt();
    return {pid, createdAt, std::move(handle)};
}

} // namespace tar
