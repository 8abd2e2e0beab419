#pragma once

#include <string>
#include <vector>

namespace tar {

enum class LaunchMode {
    Normal,      // the tray program
    ExitRequest, // "/exit": ask the copy of this folder to exit, wait for it, show nothing
};

// The one switch the program knows. It is for installers and scripts; anything else on the
// command line is ignored, so a shortcut with stray arguments still starts the program.
inline constexpr const char* kExitSwitch = "/exit";

// `arguments` without the program's own name, as UTF-8.
LaunchMode parseLaunchArguments(const std::vector<std::string>& arguments);

} // namespace tar
