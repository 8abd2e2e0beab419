/*
 * Hands an address to the shell on a detached worker; an elevated program tries the desktop's
 * shell before its own call.
 */
#include "platform/address_opener.h"

namespace tar {

void AddressOpener::openAddress(const std::string& address) {
    // The lambda holds its own copy of the address, as the caller's string may be gone once the
    // worker runs.
    threads_.startDetached([this, address] { openOnThisThread(address); });
}

ShellRoute AddressOpener::openOnThisThread(const std::string& address) {
    if (routes_.runsElevated() && routes_.openThroughDesktopShell(address)) {
        return ShellRoute::DesktopShell;
    }
    routes_.openDirectly(address);
    return ShellRoute::Direct;
}

} // namespace tar
