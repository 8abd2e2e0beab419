#include "platform/win32/win32_processes.h"

#include <windows.h>

#include <psapi.h>

#include "platform/win32/win32_console.h"
#include "platform/win32/win32_scoped_handle.h"
#include "platform/win32/win32_ui_text.h"

namespace tar {

namespace {

constexpr DWORD kInputIdleWaitMs = 1000;

std::uint64_t creationTimeOf(HANDLE process) {
    FILETIME created{}, exited{}, kernel{}, user{};
    if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) {
        return 0;
    }
    return (static_cast<std::uint64_t>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

using NtTerminateProcessFn = LONG(NTAPI*)(HANDLE, LONG);

NtTerminateProcessFn ntTerminateProcess() {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    if (ntdll == nullptr) {
        return nullptr;
    }
    return reinterpret_cast<NtTerminateProcessFn>(
        reinterpret_cast<void*>(GetProcAddress(ntdll, "NtTerminateProcess")));
}

} // namespace

bool Win32Processes::listIds(std::vector<ProcessId>& out) {
    // The list is read again with a larger buffer until it fits: no cap on the process count.
    std::vector<DWORD> ids(1024);
    for (;;) {
        const DWORD capacity = static_cast<DWORD>(ids.size() * sizeof(DWORD));
        DWORD returned = 0;
        if (!EnumProcesses(ids.data(), capacity, &returned)) {
            return false;
        }
        if (returned < capacity) {
            out.assign(ids.begin(), ids.begin() + returned / sizeof(DWORD));
            return true;
        }
        ids.resize(ids.size() * 2);
    }
}

std::uint64_t Win32Processes::creationTime(ProcessId pid) {
    if (pid == 0) {
        return 0;
    }
    ScopedHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    // A process that has ended stays listed while anyone holds a handle to it: not running.
    DWORD exitCode = 0;
    if (!process.valid() || !GetExitCodeProcess(process.get(), &exitCode) ||
        exitCode != STILL_ACTIVE) {
        return 0;
    }
    return creationTimeOf(process.get());
}

ProcessRef Win32Processes::create(const std::string& application, const std::string* commandLine,
                                  const std::string& workingDirectory) {
    if (application.empty()) {
        return {};
    }
    const std::wstring app = ui::widen(application);
    // Without a command line of its own the program sees its quoted path as its command line, so
    // a batch file in a folder such as "R&D" or "(x86)" runs as itself and nothing else.
    std::wstring line = commandLine != nullptr ? ui::widen(*commandLine) : L"\"" + app + L"\"";
    const std::wstring directory = ui::widen(workingDirectory);

    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_HIDE;
    PROCESS_INFORMATION info{};
    BOOL started = FALSE;
    {
        // Never while our own Ctrl+C is being ignored: the child would inherit that.
        std::lock_guard lock(consoleLock());
        // A console of its own for every service, also when we were started from a console
        // (under Wine even a windowed program inherits its parent's): Ctrl+C and the show and
        // hide requests then reach that service alone.
        started = CreateProcessW(app.c_str(), line.data(), nullptr, nullptr, FALSE,
                                 CREATE_NEW_CONSOLE, nullptr,
                                 directory.empty() ? nullptr : directory.c_str(), &startup, &info);
    }
    if (!started) {
        return {};
    }
    ScopedHandle process(info.hProcess);
    ScopedHandle thread(info.hThread);
    const ProcessRef ref{info.dwProcessId, creationTimeOf(info.hProcess)};
    WaitForInputIdle(info.hProcess, kInputIdleWaitMs);
    return ref;
}

bool Win32Processes::terminate(ProcessId pid, std::uint32_t exitCode) {
    if (pid == 0) {
        return false;
    }
    ScopedHandle process(OpenProcess(PROCESS_TERMINATE, FALSE, pid));
    return process.valid() && TerminateProcess(process.get(), exitCode) != FALSE;
}

bool Win32Processes::terminateThroughJob(ProcessId pid, std::uint32_t exitStatus) {
    if (pid == 0) {
        return false;
    }
    ScopedHandle process(OpenProcess(PROCESS_SET_QUOTA | PROCESS_TERMINATE, FALSE, pid));
    if (!process.valid()) {
        return false;
    }
    {
        ScopedHandle job(CreateJobObjectW(nullptr, nullptr));
        if (job.valid() && AssignProcessToJobObject(job.get(), process.get()) &&
            TerminateJobObject(job.get(), exitStatus)) {
            return true;
        }
    }
    // A process already in a job of its own may refuse another: end it through the native call.
    NtTerminateProcessFn terminateNative = ntTerminateProcess();
    return terminateNative != nullptr &&
           terminateNative(process.get(), static_cast<LONG>(exitStatus)) >= 0;
}

bool Win32Processes::sendCtrlC(ProcessId pid) {
    return sendCtrlCToConsoleOf(pid);
}

std::string Win32Processes::environmentVariable(const std::string& name) {
    const std::wstring wideName = ui::widen(name);
    std::wstring value(256, L'\0');
    for (;;) {
        const DWORD length = GetEnvironmentVariableW(wideName.c_str(), value.data(),
                                                     static_cast<DWORD>(value.size()));
        if (length == 0) {
            return {};
        }
        if (length < value.size()) {
            value.resize(length);
            return ui::narrow(value);
        }
        value.resize(length); // too small: length is the size needed
    }
}

} // namespace tar
