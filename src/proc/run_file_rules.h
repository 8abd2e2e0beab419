#pragma once

#include <string>

namespace tar {

// The extension of the path's file name with its leading dot, as PathFindExtension finds it:
// the last '.' after the last '\' or space; empty when there is none.
std::string fileExtension(const std::string& path);

// The path up to and including its last backslash; empty when it has none.
std::string folderPart(const std::string& path);

// A run file is a Python script when its extension is exactly ".py" (case-sensitive).
bool isPythonScript(const std::string& path);

// The command line that runs a Python script through the Python launcher. The path is quoted so
// that spaces do not split it and '&', '|', '(' or ')' in it run nothing else.
std::string pythonCommandLine(const std::string& scriptPath);

} // namespace tar
