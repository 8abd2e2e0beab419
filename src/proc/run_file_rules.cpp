/*
 * Parses run-file paths as plain strings, with backslash as the only separator. It covers the
 * extension, the folder, the Python check, and the cmd-style "/c" command line that hands a script
 * to py.
 */
#include "proc/run_file_rules.h"

namespace tar {

std::string fileExtension(const std::string& path) {
    std::string::size_type lastDot = std::string::npos;
    for (std::string::size_type i = 0; i < path.size(); ++i) {
        if (path[i] == '\\' || path[i] == ' ') {
            // Example: "a.b\c" resets at the backslash and gives empty; "x.py arg" resets at the
            // space and also gives empty.
            lastDot = std::string::npos;
        } else if (path[i] == '.') {
            lastDot = i;
        }
    }
    return lastDot == std::string::npos ? std::string() : path.substr(lastDot);
}

std::string folderPart(const std::string& path) {
    const auto slash = path.rfind('\\');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

bool isPythonScript(const std::string& path) {
    return fileExtension(path) == ".py";
}

std::string pythonCommandLine(const std::string& scriptPath) {
    return "/c py \"" + scriptPath + "\"";
}

} // namespace tar
