#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace e2e {

struct ProcessInfo {
    DWORD pid = 0;
    DWORD parentPid = 0;
    std::wstring exeName;   // file name only, as the snapshot gives it
    std::wstring imagePath; // full path, empty when it cannot be read
};

std::vector<ProcessInfo> listProcesses();
bool isProcessAlive(DWORD pid);
// Ends a process by identifier and waits up to `timeoutMs` for it to be gone.
bool killProcess(DWORD pid, DWORD timeoutMs = 5000);
// Every process whose image lives in `folder` or below (case-insensitive): what a test's
// program and the services it started from the test folder leave running.
std::vector<DWORD> processesRunningFrom(const std::wstring& folder);
// Ends every process running from `folder`; true when none is left.
bool killProcessesRunningFrom(const std::wstring& folder);

} // namespace e2e
