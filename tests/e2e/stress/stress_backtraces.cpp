/*
 * Runs Wine's debugger with "bt all", collects all its output through a pipe, and keeps only the
 * thread blocks of TesselAIRun.exe. debuggerOutput does the process and pipe work, and
 * programBacktraces filters the text line by line.
 */
#include "stress/stress_backtraces.h"

#include <windows.h>

#include <sstream>

namespace stress {

namespace {

// The debugger's whole output, read until it ends (60 s at most).
std::string debuggerOutput() {
    SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) {
        return {};
    }
    // Only the write end goes to the debugger; the read end stays with this process.
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = writeEnd;
    startup.hStdError = writeEnd;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    PROCESS_INFORMATION process{};
    wchar_t commandLine[] = L"winedbg.exe --command \"bt all\"";
    const BOOL started = CreateProcessW(nullptr, commandLine, nullptr, nullptr, TRUE,
                                        CREATE_NO_WINDOW, nullptr, nullptr, &startup, &process);
    // The parent's copy of the write end is closed at once, because ReadFile reports the end of
    // the pipe only when every writer is gone, which here is when the debugger exits.
    CloseHandle(writeEnd);
    std::string output;
    if (started) {
        char buffer[4096];
        DWORD got = 0;
        while (ReadFile(readEnd, buffer, sizeof(buffer), &got, nullptr) && got > 0) {
            output.append(buffer, got);
        }
        WaitForSingleObject(process.hProcess, 60000);
        CloseHandle(process.hProcess);
        CloseHandle(process.hThread);
    }
    CloseHandle(readEnd);
    return output;
}

} // namespace

std::string programBacktraces() {
    std::istringstream lines(debuggerOutput());
    std::string line;
    std::string kept;
    bool keep = false;
    while (std::getline(lines, line)) {
        if (line.rfind("Backtracing for thread", 0) == 0) {
            // Each header line switches the filter, so a block is kept until the next header, and
            // a header naming another process ends it.
            keep = line.find("TesselAIRun.exe") != std::string::npos;
        }
        if (keep) {
            kept += line + "\n";
        }
    }
    return kept;
}

} // namespace stress
