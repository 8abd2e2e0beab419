/*
 * Lists, checks and ends processes by id. Listing uses a Toolhelp snapshot, and each entry's full
 * image path is read separately. processesRunningFrom filters that list by folder prefix, and
 * killProcessesRunningFrom keeps killing until the filter finds nothing.
 */
#include "support/processes.h"

#include <tlhelp32.h>

#include <cwctype>

#include "support/wait.h"

namespace e2e {
namespace {

std::wstring imagePathOf(DWORD pid) {
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    // A process that cannot be opened gets an empty image path, so folder filters pass it by.
    if (!process)
        return {};
    // The buffer holds the longest extended-length path; `size` comes back as the characters
    // written.
    wchar_t path[32768];
    DWORD size = static_cast<DWORD>(std::size(path));
    std::wstring result;
    if (QueryFullProcessImageNameW(process, 0, path, &size))
        result.assign(path, size);
    CloseHandle(process);
    return result;
}

std::wstring lower(std::wstring text) {
    for (auto& c : text)
        c = static_cast<wchar_t>(std::towlower(c));
    return text;
}

} // namespace

std::vector<ProcessInfo> listProcesses() {
    std::vector<ProcessInfo> result;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return result;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL ok = Process32FirstW(snapshot, &entry); ok; ok = Process32NextW(snapshot, &entry)) {
        result.push_back({entry.th32ProcessID, entry.th32ParentProcessID, entry.szExeFile,
                          imagePathOf(entry.th32ProcessID)});
    }
    CloseHandle(snapshot);
    return result;
}

bool isProcessAlive(DWORD pid) {
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
    if (!process)
        return false;
    // A zero wait gives WAIT_TIMEOUT only while the process runs; a process that cannot be opened
    // counts as not alive.
    bool alive = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    CloseHandle(process);
    return alive;
}

bool killProcess(DWORD pid, DWORD timeoutMs) {
    HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid);
    if (!process)
        return !isProcessAlive(pid);
    TerminateProcess(process, 1);
    bool ended = WaitForSingleObject(process, timeoutMs) == WAIT_OBJECT_0;
    CloseHandle(process);
    return ended;
}

std::vector<DWORD> processesRunningFrom(const std::wstring& folder) {
    std::wstring prefix = lower(folder);
    // The trailing backslash keeps C:\a from matching C:\ab\x.exe.
    if (!prefix.empty() && prefix.back() != L'\\')
        prefix += L'\\';
    std::vector<DWORD> pids;
    for (const auto& p : listProcesses()) {
        // The test process itself is left out, so a test run from the folder does not end itself.
        if (p.pid != GetCurrentProcessId() && lower(p.imagePath).rfind(prefix, 0) == 0)
            pids.push_back(p.pid);
    }
    return pids;
}

bool killProcessesRunningFrom(const std::wstring& folder) {
    return waitUntil(
        [&] {
            auto pids = processesRunningFrom(folder);
            for (DWORD pid : pids)
                killProcess(pid, 2000);
            return pids.empty();
        },
        10s, 100ms);
}

} // namespace e2e
