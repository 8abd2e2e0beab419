#pragma once

#include "platform/accounts.h"

namespace tar {

// Token users: of this process, and of the desktop shell's process (the session's interactive
// user when no shell can be read).
class Win32Accounts : public Accounts {
  public:
    std::optional<Account> programUser() override;
    std::optional<Account> desktopUser() override;
    bool isElevated() override;
};

} // namespace tar
