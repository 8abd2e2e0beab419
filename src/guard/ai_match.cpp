/*
 * Decides whether a process event concerns the AI run file and which process a newly seen
 * lookalike stands for, using plain text tests on the process name and command line.
 */
#include "guard/ai_match.h"

#include "guard/guard_text.h"

namespace tar {

bool matchesAIFile(const ProcessEvent& event, std::string_view aiFileName) {
    return findText(event.name.value_or(""), aiFileName) > 0 ||
           findText(event.commandLine.value_or(""), aiFileName) > 0;
}

AdoptionPick chooseAdoption(std::string_view processName, std::string_view commandLine) {
    const std::string lowerName = lowerText(processName);
    const bool commandInterpreter = findText(lowerName, "cmd.exe") > 0;
    const bool python = findText(lowerName, "python.exe") > 0 || findText(lowerName, "py.exe") > 0;
    // Our own launches quote the script path, so closing quotes must not hide its extension.
    const std::string extension = lowerText(fileExtension(trimClosingQuotes(commandLine)));
    const bool namesScript = findText(".py", extension) > 0;

    // python == namesScript holds for a Python process with a script and for any other process
    // without one; e.g. python.exe with "ai.py" gives NewProcess, python.exe with no script gives
    // KeepRecorded.
    if (commandInterpreter || python == namesScript) {
        return AdoptionPick::NewProcess;
    }
    return AdoptionPick::KeepRecorded;
}

} // namespace tar
