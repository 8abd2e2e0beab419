#pragma once

#include "platform/processes.h"

namespace tar {

// Processes through kernel32, psapi and ntdll. No handle outlives a call.
class Win32Processes : public Processes {
  public:
    bool listIds(std::vector<ProcessId>& out) override;
    std::uint64_t creationTime(ProcessId pid) override;
    ProcessRef create(const std::string& application, const std::string* commandLine,
                      const std::string& workingDirectory) override;
    bool terminate(ProcessId pid, std::uint32_t exitCode) override;
    bool terminateThroughJob(ProcessId pid, std::uint32_t exitStatus) override;
    bool sendCtrlC(ProcessId pid) override;
    std::string environmentVariable(const std::string& name) override;
};

} // namespace tar
