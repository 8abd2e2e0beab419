#pragma once

#include <windows.h>

#include <atomic>

#include "platform/processes.h"

namespace tar {

// The rights a recorded service process is held with.
inline constexpr DWORD kHeldProcessAccess =
    SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE;

// One process held open until the last owner lets go. Takes over `handle`.
class Win32ProcessHandle : public ProcessHandle {
  public:
    Win32ProcessHandle(HANDLE handle, DWORD pid);
    ~Win32ProcessHandle() override;
    Win32ProcessHandle(const Win32ProcessHandle&) = delete;
    Win32ProcessHandle& operator=(const Win32ProcessHandle&) = delete;

    ProcessId pid() const override { return pid_; }
    std::uint64_t createdAt() const override;
    bool hasEnded() override;
    std::optional<std::uint32_t> exitCode() override;
    bool terminate(std::uint32_t exitCode) override;
    bool terminateThroughJob(std::uint32_t exitStatus) override;
    bool sendCtrlC() override;

  private:
    HANDLE handle_;
    DWORD pid_;
    mutable std::atomic<std::uint64_t> createdAt_;
};

// Creation time of a process (100 ns ticks since 1601), 0 when it cannot be read yet.
std::uint64_t creationTimeOf(HANDLE process);

} // namespace tar
