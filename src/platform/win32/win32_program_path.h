#pragma once

#include <string>

namespace tar {

// The full path of the running exe.
std::string programPath();

} // namespace tar
