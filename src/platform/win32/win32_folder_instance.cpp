#include "platform/win32/win32_folder_instance.h"

#include <vector>

#include "platform/win32/win32_ui_text.h"

namespace tar {

// Laid out the same in every build of the program; written by the holder only.
struct Win32FolderInstance::Record {
    volatile LONG magic;
    volatile LONG pid;
    volatile LONG session;
    volatile LONG state;
    volatile LONG64 window;
};

namespace {

constexpr LONG kRecordMagic = 0x54415231; // "TAR1"; 0 while nothing is published yet

std::wstring moduleFileName() {
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD length =
            GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) {
            return {};
        }
        if (length < buffer.size()) {
            return std::wstring(buffer.data(), length);
        }
        buffer.resize(buffer.size() * 2);
    }
}

std::wstring fullPath(const std::wstring& path) {
    const DWORD size = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (size == 0) {
        return path;
    }
    std::wstring full(size, L'\0');
    const DWORD length = GetFullPathNameW(path.c_str(), size, full.data(), nullptr);
    full.resize(length < size ? length : 0);
    return full.empty() ? path : full;
}

std::wstring longPath(const std::wstring& path) {
    const DWORD size = GetLongPathNameW(path.c_str(), nullptr, 0);
    if (size == 0) {
        return path;
    }
    std::wstring full(size, L'\0');
    const DWORD length = GetLongPathNameW(path.c_str(), full.data(), size);
    full.resize(length < size ? length : 0);
    return full.empty() ? path : full;
}

} // namespace

std::string exeFolderIdentity() {
    std::wstring folder = longPath(fullPath(moduleFileName()));
    const std::size_t slash = folder.find_last_of(L"\\/");
    folder.resize(slash == std::wstring::npos ? 0 : slash);
    if (!folder.empty()) {
        // The file system compares names without letter case; Unicode letters included.
        CharUpperBuffW(folder.data(), static_cast<DWORD>(folder.size()));
    }
    return normaliseFolder(ui::narrow(folder));
}

Win32FolderInstance::Win32FolderInstance(const FolderObjectNames& names)
    : recordName_(ui::widen(names.record)), exitName_(ui::widen(names.exit)) {
    // A lock that someone without the program's rights made first is not used: the program then
    // starts unguarded rather than not at all.
    lock_ = Win32AdminObjects::createMutex(ui::widen(names.lock));
}

Win32FolderInstance::~Win32FolderInstance() {
    // The holder keeps everything until its process ends; this runs only for a launch that
    // does not start, and for an exit request.
    if (view_ != nullptr) {
        UnmapViewOfFile(view_);
    }
    for (HANDLE handle : {copyProcess_, record_, exitEvent_, lock_}) {
        if (handle != nullptr) {
            CloseHandle(handle);
        }
    }
}

std::int64_t Win32FolderInstance::steadyMs() {
    return static_cast<std::int64_t>(GetTickCount64());
}

bool Win32FolderInstance::tryTakeFolder(std::int64_t waitMs) {
    if (lock_ == nullptr) {
        return true;
    }
    const DWORD wait = static_cast<DWORD>(waitMs < 0 ? 0 : waitMs);
    // Abandoned: the holder ended without letting go, which is how every copy ends.
    const DWORD result = WaitForSingleObject(lock_, wait);
    return result == WAIT_OBJECT_0 || result == WAIT_ABANDONED;
}

void Win32FolderInstance::releaseFolder() {
    if (lock_ != nullptr) {
        ReleaseMutex(lock_);
    }
}

std::optional<RunningCopy> Win32FolderInstance::runningCopy() {
    HANDLE mapping = OpenFileMappingW(FILE_MAP_READ | READ_CONTROL, FALSE, recordName_.c_str());
    if (mapping == nullptr) {
        return std::nullopt;
    }
    // A record that someone without the program's rights made says nothing about a copy.
    if (!Win32AdminObjects::ownedByAdministrators(mapping)) {
        CloseHandle(mapping);
        return std::nullopt;
    }
    std::optional<RunningCopy> copy;
    if (auto* record = static_cast<const Record*>(
            MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, sizeof(Record)))) {
        if (record->magic == kRecordMagic) {
            RunningCopy found;
            found.state = static_cast<CopyState>(record->state);
            found.pid = static_cast<std::uint32_t>(record->pid);
            found.session = static_cast<std::uint32_t>(record->session);
            found.window = static_cast<std::uint64_t>(record->window);
            copy = found;
        }
        UnmapViewOfFile(record);
    }
    CloseHandle(mapping);
    return copy;
}

std::uint32_t Win32FolderInstance::currentSession() {
    DWORD session = 0;
    ProcessIdToSessionId(GetCurrentProcessId(), &session);
    return session;
}

bool Win32FolderInstance::activateRunningCopy(const RunningCopy& copy) {
    HWND window = reinterpret_cast<HWND>(static_cast<UINT_PTR>(copy.window));
    DWORD owner = 0;
    // The handle must still be that copy's window, not one that took its value since.
    if (!IsWindow(window) || GetWindowThreadProcessId(window, &owner) == 0 || owner != copy.pid) {
        return false;
    }
    const UINT message = RegisterWindowMessageW(kShowWindowMessageName);
    if (message == 0) {
        return false;
    }
    // Only the foreground process may hand the foreground on: this launch has it now.
    AllowSetForegroundWindow(copy.pid);
    return PostMessageW(window, message, 0, 0) != FALSE;
}

ExitSend Win32FolderInstance::sendExitRequest() {
    HANDLE event = OpenEventW(EVENT_MODIFY_STATE | READ_CONTROL, FALSE, exitName_.c_str());
    if (event == nullptr) {
        // A name held by an object of another kind is someone else's, as a refused one is.
        const DWORD error = GetLastError();
        return error == ERROR_ACCESS_DENIED || error == ERROR_INVALID_HANDLE ? ExitSend::Denied
                                                                             : ExitSend::NotYet;
    }
    // Someone else's event under the name: the copy does not listen to it.
    if (!Win32AdminObjects::ownedByAdministrators(event)) {
        CloseHandle(event);
        return ExitSend::Denied;
    }
    const BOOL set = SetEvent(event);
    // Not kept open: a handle held here would keep the signalled event alive for the next copy.
    CloseHandle(event);
    return set ? ExitSend::Sent : ExitSend::Denied;
}

bool Win32FolderInstance::watchCopyProcess(std::uint32_t pid) {
    if (copyProcess_ != nullptr) {
        CloseHandle(copyProcess_);
    }
    copyProcess_ = OpenProcess(SYNCHRONIZE, FALSE, pid);
    if (copyProcess_ == nullptr) {
        return false;
    }
    // The identifier must still be the copy's, not a newer process's that took it since.
    const std::optional<RunningCopy> copy = runningCopy();
    if (!copy || copy->pid != pid) {
        CloseHandle(copyProcess_);
        copyProcess_ = nullptr;
        return false;
    }
    return true;
}

bool Win32FolderInstance::copyProcessEnded(std::int64_t waitMs) {
    if (copyProcess_ == nullptr) {
        return true;
    }
    const DWORD wait = static_cast<DWORD>(waitMs < 0 ? 0 : waitMs);
    return WaitForSingleObject(copyProcess_, wait) == WAIT_OBJECT_0;
}

void Win32FolderInstance::publishStarting() {
    // An event that someone without the program's rights made first is refused: whoever made it
    // could signal it. This copy then has no exit channel.
    exitEvent_ = Win32AdminObjects::createEvent(exitName_);
    if (exitEvent_ != nullptr && GetLastError() == ERROR_ALREADY_EXISTS) {
        // Left signalled by a request to the copy before this one, if a handle kept it alive.
        ResetEvent(exitEvent_);
    }

    record_ = Win32AdminObjects::createMapping(recordName_, sizeof(Record));
    if (record_ == nullptr) {
        return;
    }
    view_ = static_cast<Record*>(MapViewOfFile(record_, FILE_MAP_WRITE, 0, 0, sizeof(Record)));
    if (view_ == nullptr) {
        return;
    }
    InterlockedExchange(&view_->magic, 0);
    InterlockedExchange(&view_->pid, static_cast<LONG>(GetCurrentProcessId()));
    InterlockedExchange(&view_->session, static_cast<LONG>(currentSession()));
    InterlockedExchange64(&view_->window, 0);
    InterlockedExchange(&view_->state, static_cast<LONG>(CopyState::Starting));
    InterlockedExchange(&view_->magic, kRecordMagic);
}

void Win32FolderInstance::publishWindow(HWND window) {
    if (view_ == nullptr) {
        return;
    }
    InterlockedExchange64(&view_->window, static_cast<LONG64>(reinterpret_cast<UINT_PTR>(window)));
    writeState(CopyState::Running);
}

void Win32FolderInstance::markExiting() {
    writeState(CopyState::Exiting);
}

void Win32FolderInstance::writeState(CopyState state) {
    if (view_ != nullptr) {
        InterlockedExchange(&view_->state, static_cast<LONG>(state));
    }
}

void Win32FolderInstance::watchExitRequest(std::function<void()> onRequest) {
    if (exitEvent_ == nullptr || exitWait_ != nullptr) {
        return;
    }
    onExitRequest_ = std::move(onRequest);
    // Never unregistered: it lives as long as the process.
    RegisterWaitForSingleObject(&exitWait_, exitEvent_, exitRequested, this, INFINITE,
                                WT_EXECUTEONLYONCE);
}

void CALLBACK Win32FolderInstance::exitRequested(void* self, BOOLEAN timedOut) {
    auto* instance = static_cast<Win32FolderInstance*>(self);
    try {
        if (!timedOut && instance->onExitRequest_) {
            instance->onExitRequest_();
        }
    } catch (...) {
        // Nothing may unwind through the thread pool's frames.
    }
}

} // namespace tar
