#pragma once

#include <string>

namespace tar {

class Shell {
  public:
    virtual ~Shell() = default;
    // The shell's "open" verb on an address (ShellExecute); the outcome is not reported.
    virtual void openAddress(const std::string& address) = 0;
};

} // namespace tar
