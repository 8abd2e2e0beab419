#pragma once

#include "platform/shell.h"

namespace tar {

// ShellExecuteW with the "open" verb.
class Win32Shell : public Shell {
  public:
    void openAddress(const std::string& address) override;
};

} // namespace tar
