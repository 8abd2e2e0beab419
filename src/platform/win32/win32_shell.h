#pragma once

#include <string>

#include "platform/shell.h"

namespace tar {

// The shell's routes for an address: the desktop shell's dispatch interface, reached through
// the shell windows' desktop entry, or ShellExecuteEx from this process. Each call initialises
// COM on its own thread for its own length.
class Win32ShellRoutes : public ShellRoutes {
  public:
    bool runsElevated() override;
    bool openThroughDesktopShell(const std::string& address) override;
    void openDirectly(const std::string& address) override;

    // As openThroughDesktopShell, naming the step that failed; empty once the shell took the
    // address.
    std::string desktopShellFailure(const std::string& address);
};

} // namespace tar
