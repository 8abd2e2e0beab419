// Stand-in for the Python launcher: `py <arguments>` runs `python.exe <arguments>` from its own
// folder in the same console, waits for it and returns its exit code, so a Python run file
// shows the process tree command interpreter → py → python as on a real machine.
#include <windows.h>

#include <string>

namespace {

// The command line after the program's own name (quoted or not).
const wchar_t* argumentsOf(const wchar_t* commandLine) {
    const wchar_t* p = commandLine;
    if (*p == L'"') {
        ++p;
        while (*p != L'\0' && *p != L'"') {
            ++p;
        }
        if (*p == L'"') {
            ++p;
        }
    } else {
        while (*p != L'\0' && *p != L' ' && *p != L'\t') {
            ++p;
        }
    }
    while (*p == L' ' || *p == L'\t') {
        ++p;
    }
    return p;
}

} // namespace

int wmain() {
    wchar_t modulePath[MAX_PATH * 2];
    GetModuleFileNameW(nullptr, modulePath, MAX_PATH * 2);
    std::wstring python = modulePath;
    python = python.substr(0, python.find_last_of(L'\\') + 1) + L"python.exe";

    std::wstring commandLine = L"python.exe " + std::wstring(argumentsOf(GetCommandLineW()));
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(python.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        nullptr, &startup, &info)) {
        return 9009;
    }
    CloseHandle(info.hThread);
    WaitForSingleObject(info.hProcess, INFINITE);
    DWORD exitCode = 0;
    GetExitCodeProcess(info.hProcess, &exitCode);
    CloseHandle(info.hProcess);
    return static_cast<int>(exitCode);
}
