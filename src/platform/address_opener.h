#pragma once

#include <string>

#include "platform/shell.h"
#include "platform/threads.h"

namespace tar {

enum class ShellRoute { DesktopShell, Direct };

// Opens an address at the user's own level: an elevated program hands it to the desktop's
// shell, and falls back to its own shell call when that route fails. The address is handed
// over unchanged either way.
class AddressOpener : public Shell {
  public:
    AddressOpener(ShellRoutes& routes, Threads& threads) : routes_(routes), threads_(threads) {}

    // Returns at once: the calls reach into other processes, which may take their time, so they
    // run on a worker thread and never hold up the window's thread.
    void openAddress(const std::string& address) override;
    // The choice and the calls, on the calling thread; the route that opened the address.
    ShellRoute openOnThisThread(const std::string& address);

  private:
    ShellRoutes& routes_;
    Threads& threads_;
};

} // namespace tar
