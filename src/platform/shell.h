#pragma once

#include <string>

namespace tar {

class Shell {
  public:
    virtual ~Shell() = default;
    // The shell's "open" verb on an address; the outcome is not reported.
    virtual void openAddress(const std::string& address) = 0;
};

// The two ways an address can reach the shell. An elevated program's own shell call starts the
// browser elevated too; the desktop's shell runs at the user's own level.
class ShellRoutes {
  public:
    virtual ~ShellRoutes() = default;
    // The program runs with administrator rights.
    virtual bool runsElevated() = 0;
    // Asks the desktop's shell to open the address through its dispatch interface. False on any
    // failure along the way (no desktop shell, a step it does not offer, a refused call).
    virtual bool openThroughDesktopShell(const std::string& address) = 0;
    // The "open" verb from this process; whatever it starts runs with this process's rights.
    virtual void openDirectly(const std::string& address) = 0;
};

} // namespace tar
