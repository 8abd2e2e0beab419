/*
 * Turns the command line into a launch mode: an argument equal to the exit switch or its dash
 * spelling, compared without regard to ASCII case, makes the launch an exit request, and every
 * other argument is ignored.
 */
#include "instance/launch_arguments.h"

namespace tar {
namespace {

bool equalsIgnoringAsciiCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Only A to Z are folded, so "/EXIT" matches "/exit" while UTF-8 bytes of other scripts
        // must match exactly.
        const auto lower = [](char c) {
            return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        };
        if (lower(a[i]) != lower(b[i])) {
            return false;
        }
    }
    return true;
}

} // namespace

LaunchMode parseLaunchArguments(const std::vector<std::string>& arguments) {
    for (const std::string& argument : arguments) {
        // "-exit" too: both spellings are usual for Windows switches.
        if (equalsIgnoringAsciiCase(argument, kExitSwitch) ||
            equalsIgnoringAsciiCase(argument, "-exit")) {
            return LaunchMode::ExitRequest;
        }
    }
    return LaunchMode::Normal;
}

} // namespace tar
