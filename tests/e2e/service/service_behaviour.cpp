/*
 * Turns the behaviour text into a ServiceBehaviour line by line: each line is split at its first
 * '=', and both halves are trimmed, which also drops the CR of CR LF lines. Lines without '=' and
 * unknown keys are skipped, a repeated key's last value wins, and fields never named keep their
 * defaults.
 */
#include "service_behaviour.h"

#include <cstdlib>
#include <sstream>

namespace {

std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// Unparsable or out-of-range text gives 0; leading digits still count, so "12ms" gives 12.
int toInt(const std::string& text) {
    try {
        return std::stoi(text);
    } catch (...) {
        return 0;
    }
}

} // namespace

ServiceBehaviour parseBehaviour(const std::string& text) {
    ServiceBehaviour behaviour;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        const auto equals = line.find('=');
        if (equals == std::string::npos) {
            continue;
        }
        const std::string key = trimmed(line.substr(0, equals));
        const std::string value = trimmed(line.substr(equals + 1));
        if (key == "mode") {
            behaviour.mode = value;
        } else if (key == "exit-after") {
            behaviour.exitAfterMs = toInt(value);
        } else if (key == "exit-code") {
            // Base 0: "0x10" is 16, and a leading zero makes "010" octal, giving 8.
            behaviour.exitCode = static_cast<unsigned>(std::strtoul(value.c_str(), nullptr, 0));
        } else if (key == "crash") {
            behaviour.accessViolation = value == "access-violation";
        } else if (key == "crash-after") {
            behaviour.crashAfterMs = toInt(value);
        } else if (key == "child") {
            behaviour.startChild = value == "1";
        } else if (key == "console") {
            behaviour.noConsole = value == "none";
        } else if (key == "relaunch") {
            behaviour.relaunchScript = value;
        } else if (key == "relaunch-after") {
            behaviour.relaunchAfterMs = toInt(value);
        }
    }
    return behaviour;
}
