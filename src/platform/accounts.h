#pragma once

#include <optional>
#include <string>

namespace tar {

struct Account {
    std::string sid;  // "S-1-5-21-..."
    std::string name; // "DOMAIN\user"
    bool operator==(const Account&) const = default;
};

// Whose rights the program runs with, and who sits at the desktop.
class Accounts {
  public:
    virtual ~Accounts() = default;
    // The user of the program's own access token; nullopt when it cannot be read.
    virtual std::optional<Account> programUser() = 0;
    // The user the desktop shell runs as; nullopt when there is no shell or it cannot be read.
    virtual std::optional<Account> desktopUser() = 0;
    // The program runs with administrator rights (an elevated token).
    virtual bool isElevated() = 0;
};

} // namespace tar
