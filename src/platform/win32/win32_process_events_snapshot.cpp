/*
 * Lists every process with a Toolhelp snapshot and, for one process id, reads its command line,
 * executable path and creation time. The command line is found by following pointers through the
 * target's own memory, starting from the PEB address that NtQueryInformationProcess reports. Each
 * step that fails leaves only its own field absent. readProcessDetails opens the process with
 * fewer rights on each retry, so the path and time can still come back when reading memory is
 * refused.
 */
#include "platform/win32/win32_process_events_snapshot.h"

#include <windows.h>

#include <tlhelp32.h>

#include <cstdint>
#include <cstring>

#include "platform/win32/win32_process_events_text.h"
#include "platform/win32/win32_process_handle.h"

namespace tar {

using process_events_detail::utf8FromWide;

std::optional<std::vector<SnapshotEntry>> takeProcessSnapshot() {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) {
        return std::nullopt;
    }
    std::vector<SnapshotEntry> entries;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof(entry);
    BOOL more = Process32FirstW(snapshot, &entry);
    // Our own process is always in a snapshot that worked: an empty one is no news.
    const bool read = more != FALSE;
    // Reads until Process32NextW returns FALSE. Each entry keeps the process id, the parent id and
    // the executable name as UTF-8.
    for (; more; more = Process32NextW(snapshot, &entry)) {
        entries.push_back({entry.th32ProcessID, entry.th32ParentProcessID,
                           utf8FromWide(entry.szExeFile, lstrlenW(entry.szExeFile))});
    }
    // Closed on the failure path as well as on success.
    CloseHandle(snapshot);
    if (!read) {
        return std::nullopt;
    }
    return entries;
}

namespace {

// The layouts this reads are those of a 64-bit process (the program is built for x64 only).
struct BasicInformation {
    // The reserved members only hold positions so that pebBaseAddress lands at its place in the
    // returned block; it is the only member read below.
    void* reserved1;
    void* pebBaseAddress;
    void* reserved2[2];
    ULONG_PTR uniqueProcessId;
    void* reserved3;
};
// Byte offsets added to the PEB address and to the parameters address in readCommandLine; they
// hold for the 64-bit layout only.
constexpr std::size_t kPebProcessParameters = 0x20;
constexpr std::size_t kParametersCommandLine = 0x70;
// Any larger byte length is rejected, which caps the buffer at 0xFFFE / 2 = 32767 wide characters.
constexpr std::uint16_t kCommandLineLimitBytes = 0xFFFE;

using NtQueryInformationProcessFn = LONG(WINAPI*)(HANDLE, ULONG, void*, ULONG, ULONG*);

// Looked up once, on the first call; when the export is missing, every readCommandLine returns
// nullopt.
NtQueryInformationProcessFn ntQueryInformationProcess() {
    static const auto fn = reinterpret_cast<NtQueryInformationProcessFn>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationProcess")));
    return fn;
}

// A partial copy counts as a failure: true only when all `size` bytes were read.
bool readMemory(HANDLE process, const void* address, void* out, std::size_t size) {
    SIZE_T read = 0;
    return ReadProcessMemory(process, address, out, size, &read) != 0 && read == size;
}

// The command line from PEB -> ProcessParameters -> CommandLine. The information class that
// returns it directly does not work everywhere (not under Wine); the process's memory does.
std::optional<std::string> readCommandLine(HANDLE process) {
    const auto query = ntQueryInformationProcess();
    BasicInformation basic{};
    // A negative status is a failure.
    if (query == nullptr ||
        query(process, 0 /* ProcessBasicInformation */, &basic, sizeof(basic), nullptr) < 0 ||
        basic.pebBaseAddress == nullptr) {
        return std::nullopt;
    }
    const char* peb = static_cast<const char*>(basic.pebBaseAddress);
    const char* parameters = nullptr;
    // Copies the pointer-sized value stored at that offset in the target into `parameters`.
    if (!readMemory(process, peb + kPebProcessParameters, &parameters, sizeof(parameters)) ||
        parameters == nullptr) {
        return std::nullopt;
    }
    // Mirrors the counted string in the target. The length is in bytes, and the padding puts the
    // 8-byte buffer pointer at its aligned offset.
    struct {
        std::uint16_t length;
        std::uint16_t maximumLength;
        std::uint32_t padding;
        const wchar_t* buffer;
    } commandLine{};
    if (!readMemory(process, parameters + kParametersCommandLine, &commandLine,
                    sizeof(commandLine)) ||
        commandLine.buffer == nullptr || commandLine.length > kCommandLineLimitBytes) {
        return std::nullopt;
    }
    // The length is in bytes. For example, 22 bytes becomes 11 wide characters.
    std::wstring text(commandLine.length / sizeof(wchar_t), L'\0');
    // A zero-length command line skips the read and comes back as an empty string, not nullopt.
    if (!text.empty() &&
        !readMemory(process, commandLine.buffer, text.data(), commandLine.length)) {
        return std::nullopt;
    }
    return utf8FromWide(text);
}

std::optional<std::string> readExecutablePath(HANDLE process) {
    wchar_t path[MAX_PATH * 4];
    DWORD size = static_cast<DWORD>(std::size(path));
    // Flag 0 asks for the Win32 path form. On success `size` holds the characters written without
    // the terminator, which is the length converted below.
    if (!QueryFullProcessImageNameW(process, 0, path, &size)) {
        return std::nullopt;
    }
    return utf8FromWide(path, static_cast<int>(size));
}

} // namespace

ProcessDetails readProcessDetails(ProcessId pid) {
    ProcessDetails details;
    // The first two attempts include PROCESS_VM_READ, which the command line needs. The last
    // attempt lacks it, so the command line then comes back absent while the path and creation
    // time can still be read.
    HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid);
    if (process == nullptr) {
        process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_VM_READ, FALSE, pid);
    }
    if (process == nullptr) {
        process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    }
    if (process == nullptr) {
        // No handle at all: every field stays as a default-constructed ProcessDetails leaves it.
        return details;
    }
    details.commandLine = readCommandLine(process);
    details.executablePath = readExecutablePath(process);
    details.createdAt = creationTimeOf(process);
    CloseHandle(process);
    return details;
}

} // namespace tar
