#pragma once

#include "platform/processes.h"

namespace tar {

// Processes through kernel32 and ntdll. The handles they return stay open for as long as the
// program holds them; every other handle is closed before a call returns.
class Win32Processes : public Processes {
  public:
    std::shared_ptr<ProcessHandle> open(ProcessId pid) override;
    std::shared_ptr<ProcessHandle> create(const std::string& application,
                                          const std::string* commandLine,
                                          const std::string& workingDirectory) override;
    std::string environmentVariable(const std::string& name) override;
};

} // namespace tar
