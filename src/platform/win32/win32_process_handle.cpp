#include "platform/win32/win32_process_handle.h"

#include "platform/win32/win32_console.h"
#include "platform/win32/win32_scoped_handle.h"

namespace tar {

namespace {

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

std::uint64_t creationTimeOf(HANDLE process) {
    FILETIME created{}, exited{}, kernel{}, user{}, now{};
    if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) {
        return 0;
    }
    const auto ticks = [](const FILETIME& time) {
        return (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    };
    // Wine answers for a process still being set up with a time that is not set yet (seen:
    // 0x5555555555555555, millennia ahead): a time after now is not known.
    GetSystemTimeAsFileTime(&now);
    return ticks(created) <= ticks(now) ? ticks(created) : 0;
}

Win32ProcessHandle::Win32ProcessHandle(HANDLE handle, DWORD pid)
    : handle_(handle), pid_(pid), createdAt_(creationTimeOf(handle)) {}

std::uint64_t Win32ProcessHandle::createdAt() const {
    // Read again while it could not be read: a process just started may not have it yet.
    std::uint64_t known = createdAt_.load();
    if (known == 0) {
        known = creationTimeOf(handle_);
        createdAt_.store(known);
    }
    return known;
}

Win32ProcessHandle::~Win32ProcessHandle() {
    CloseHandle(handle_);
}

bool Win32ProcessHandle::hasEnded() {
    return WaitForSingleObject(handle_, 0) == WAIT_OBJECT_0;
}

std::optional<std::uint32_t> Win32ProcessHandle::exitCode() {
    DWORD code = 0;
    if (!hasEnded() || !GetExitCodeProcess(handle_, &code)) {
        return std::nullopt;
    }
    return code;
}

bool Win32ProcessHandle::terminate(std::uint32_t exitCode) {
    return !hasEnded() && TerminateProcess(handle_, exitCode) != FALSE;
}

bool Win32ProcessHandle::terminateThroughJob(std::uint32_t exitStatus) {
    if (hasEnded()) {
        return false;
    }
    // The job needs a right the held handle lacks. Our handle keeps the identifier from passing
    // to another process, so a second handle opened by it now is to this same process.
    ScopedHandle process(OpenProcess(PROCESS_SET_QUOTA | PROCESS_TERMINATE, FALSE, pid_));
    if (process.valid()) {
        ScopedHandle job(CreateJobObjectW(nullptr, nullptr));
        if (job.valid() && AssignProcessToJobObject(job.get(), process.get()) &&
            TerminateJobObject(job.get(), exitStatus)) {
            return true;
        }
    }
    // A process already in a job of its own may refuse another: end it through the native call.
    NtTerminateProcessFn terminateNative = ntTerminateProcess();
    return terminateNative != nullptr &&
           terminateNative(handle_, static_cast<LONG>(exitStatus)) >= 0;
}

bool Win32ProcessHandle::sendCtrlC() {
    // The console is reached by identifier, which stays this process's while we hold it.
    return !hasEnded() && sendCtrlCToConsoleOf(pid_);
}

} // namespace tar
