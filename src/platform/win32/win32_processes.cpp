#include "platform/win32/win32_processes.h"

#include <windows.h>

#include "platform/win32/win32_console.h"
#include "platform/win32/win32_process_handle.h"
#include "platform/win32/win32_scoped_handle.h"
#include "platform/win32/win32_ui_text.h"

namespace tar {

namespace {

constexpr DWORD kInputIdleWaitMs = 1000;

} // namespace

std::shared_ptr<ProcessHandle> Win32Processes::open(ProcessId pid) {
    if (pid == 0) {
        return nullptr;
    }
    HANDLE process = OpenProcess(kHeldProcessAccess, FALSE, pid);
    if (process == nullptr) {
        return nullptr;
    }
    auto held = std::make_shared<Win32ProcessHandle>(process, pid);
    // An ended process can still be opened while anyone holds it: it is not running.
    return held->hasEnded() ? nullptr : held;
}

std::shared_ptr<ProcessHandle> Win32Processes::create(const std::string& application,
                                                      const std::string* commandLine,
                                                      const std::string& workingDirectory) {
    if (application.empty()) {
        return nullptr;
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
        return nullptr;
    }
    ScopedHandle thread(info.hThread);
    WaitForInputIdle(info.hProcess, kInputIdleWaitMs);
    // Held for as long as the service is recorded, with no more rights than the program needs
    // of it (the full-rights handle of the start only if no narrower one can be had).
    HANDLE held = nullptr;
    if (DuplicateHandle(GetCurrentProcess(), info.hProcess, GetCurrentProcess(), &held,
                        kHeldProcessAccess, FALSE, 0)) {
        CloseHandle(info.hProcess);
    } else {
        held = info.hProcess;
    }
    return std::make_shared<Win32ProcessHandle>(held, info.dwProcessId);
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
