#pragma once

#include <cstdint>
#include <string>

namespace tar {

// The Info line that follows an unexpected stop: the service's exit code in decimal and
// hexadecimal, with a name for the few codes a user can act on, e.g.
// "　　退出代码：3221225477（0xC0000005，访问冲突）" or "　　退出代码：1（0x00000001）".
std::string exitCodeLine(std::uint32_t exitCode);

// The name of a well-known exit code, empty for every other code.
const char* exitCodeName(std::uint32_t exitCode);

} // namespace tar
