#pragma once

#include <string>
#include <string_view>

#include "platform/accounts.h"
#include "platform/logon_tasks.h"

namespace tar {

// Every logon task of the program has a name that starts with this.
inline constexpr std::string_view kLogonTaskPrefix = "TesselAIRun ";

// The folder part of a program path: everything before the last '\' (or '/').
std::string folderOfPath(std::string_view path);

// The same file for Windows: quotes around either ignored, '/' read as '\', ASCII letters
// compared without case.
bool samePath(std::string_view a, std::string_view b);

// The task's program as its action holds it: in quotes, since the scheduler splits an unquoted
// path at its first space ("C:\Program Files\..." would run "C:\Program").
std::string quotedProgramPath(std::string_view path);

// "TesselAIRun <user> <hash>": the user's name (without its domain) for people reading the
// scheduler's list, and a hash of the account's SID and the program folder, so one user's task
// never replaces another's and copies in different folders keep their own.
std::string logonTaskName(const Account& user, std::string_view programPath);

// The task that starts the program at `user`'s logon: with highest privileges, in its own
// folder, without a time limit, on battery too, and never as a second copy.
LogonTaskDefinition logonTaskFor(const Account& user, std::string_view programPath);

} // namespace tar
