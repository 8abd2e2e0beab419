// The test service. It stands in for the services the program keeps running: started hidden
// in a console of its own, it does what the behaviour file beside it says (see
// service_behaviour.h) and writes everything it receives to a log file the tests read.
//
// Which files it uses:
//   started as python.exe with a *.py script on its command line: the script holds the
//     behaviour, and the log is the script's path with ".log" in place of ".py";
//   started with --child: behaves as "mode=ignore" and logs to "<exe>.child.log", or to the
//     path that follows --child (a parent started as python.exe passes "<script>.child.log");
//   otherwise: "<exe without .exe>.behaviour" and "<exe without .exe>.log".
#include <windows.h>

#include <tlhelp32.h>

#include <cstdio>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "service_behaviour.h"

namespace {

std::wstring gLogPath;
ServiceBehaviour gBehaviour;
std::mutex gLogLock;

std::string utf8(const std::wstring& wide) {
    if (wide.empty()) {
        return {};
    }
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                      nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), n,
                        nullptr, nullptr);
    return text;
}

// One line per event, appended and closed at once so a reader always sees whole lines.
void logLine(const std::string& text) {
    std::lock_guard lock(gLogLock);
    HANDLE file = CreateFileW(gLogPath.c_str(), FILE_APPEND_DATA,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return;
    }
    const std::string line = text + "\r\n";
    DWORD written = 0;
    WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    CloseHandle(file);
}

std::wstring wide(const std::string& text) {
    if (text.empty()) {
        return {};
    }
    const int n =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring result(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), n);
    return result;
}

std::string hex(unsigned long long value) {
    char buffer[32];
    std::snprintf(buffer, sizeof(buffer), "0x%llx", value);
    return buffer;
}

std::string readFile(const std::wstring& path) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return {};
    }
    std::string text;
    char buffer[4096];
    DWORD read = 0;
    while (ReadFile(file, buffer, sizeof(buffer), &read, nullptr) && read > 0) {
        text.append(buffer, read);
    }
    CloseHandle(file);
    return text;
}

std::wstring withoutExtension(const std::wstring& path) {
    const auto dot = path.rfind(L'.');
    const auto slash = path.find_last_of(L"\\/");
    return dot != std::wstring::npos && (slash == std::wstring::npos || dot > slash)
               ? path.substr(0, dot)
               : path;
}

std::wstring folderOf(const std::wstring& path) {
    const auto slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

bool endsWithPy(const std::wstring& text) {
    return text.size() > 3 && _wcsicmp(text.c_str() + text.size() - 3, L".py") == 0;
}

// Each running process's parent, from one snapshot.
std::vector<std::pair<DWORD, DWORD>> processParents() {
    std::vector<std::pair<DWORD, DWORD>> parents;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) {
        return parents;
    }
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof(entry);
    for (BOOL ok = Process32FirstW(snapshot, &entry); ok; ok = Process32NextW(snapshot, &entry)) {
        parents.emplace_back(entry.th32ProcessID, entry.th32ParentProcessID);
    }
    CloseHandle(snapshot);
    return parents;
}

DWORD parentOf(const std::vector<std::pair<DWORD, DWORD>>& parents, DWORD pid) {
    for (const auto& [child, parent] : parents) {
        if (child == pid) {
            return parent;
        }
    }
    return 0;
}

DWORD parentPid() {
    return parentOf(processParents(), GetCurrentProcessId());
}

// "12,8,4": this process, its parent and theirs, nearest first. A program that started a
// script through an interpreter recorded one of the ancestors, not the script's process.
std::string ancestry() {
    const auto parents = processParents();
    std::string text = std::to_string(GetCurrentProcessId());
    DWORD pid = GetCurrentProcessId();
    for (int level = 0; level < 4; ++level) {
        pid = parentOf(parents, pid);
        if (pid == 0) {
            break;
        }
        text.append(",").append(std::to_string(pid));
    }
    return text;
}

DWORD startInThisConsole(const std::wstring& exe, std::wstring commandLine) {
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        nullptr, &startup, &info)) {
        return 0;
    }
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    return info.dwProcessId;
}

BOOL WINAPI onConsoleEvent(DWORD event) {
    switch (event) {
    case CTRL_C_EVENT:
        logLine("ctrl-c");
        if (gBehaviour.mode == "ctrl-c") {
            logLine("exit on ctrl-c");
            ExitProcess(0);
        }
        return TRUE;
    case CTRL_BREAK_EVENT:
        logLine("ctrl-break");
        return TRUE;
    case CTRL_CLOSE_EVENT:
        logLine("close-event");
        return TRUE;
    default:
        logLine("console-event " + std::to_string(event));
        return TRUE;
    }
}

DWORD WINAPI endLater(LPVOID) {
    if (gBehaviour.crashAfterMs > 0) {
        Sleep(static_cast<DWORD>(gBehaviour.crashAfterMs));
        logLine("crash");
        if (gBehaviour.accessViolation) {
            *static_cast<volatile int*>(nullptr) = 1;
        }
        TerminateProcess(GetCurrentProcess(), 3);
    }
    Sleep(static_cast<DWORD>(gBehaviour.exitAfterMs));
    logLine("exit after " + std::to_string(gBehaviour.exitAfterMs) + " ms");
    ExitProcess(gBehaviour.exitCode);
    return 0;
}

// Logs every key that reaches the console; in prompt mode, Y then Enter ends the service.
void readKeys() {
    HANDLE input =
        CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    if (input == INVALID_HANDLE_VALUE) {
        logLine("no console input");
        for (;;) {
            Sleep(1000);
        }
    }
    if (gBehaviour.mode == "prompt") {
        HANDLE output =
            CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
        const wchar_t prompt[] = L"Stop the service (Y/N)? ";
        DWORD written = 0;
        WriteConsoleW(output, prompt, static_cast<DWORD>(wcslen(prompt)), &written, nullptr);
        logLine("prompt shown");
    }
    bool answeredYes = false;
    for (;;) {
        INPUT_RECORD record;
        DWORD count = 0;
        if (!ReadConsoleInputW(input, &record, 1, &count)) {
            logLine("input read failed " + std::to_string(GetLastError()));
            Sleep(1000);
            continue;
        }
        if (count == 0 || record.EventType != KEY_EVENT) {
            continue;
        }
        const KEY_EVENT_RECORD& key = record.Event.KeyEvent;
        logLine(std::string(key.bKeyDown ? "key-down " : "key-up ") + hex(key.wVirtualKeyCode) +
                " scan " + hex(key.wVirtualScanCode));
        if (!key.bKeyDown || gBehaviour.mode != "prompt") {
            continue;
        }
        if (key.wVirtualKeyCode == 'Y') {
            answeredYes = true;
        } else if (key.wVirtualKeyCode == VK_RETURN && answeredYes) {
            logLine("exit on answer Y");
            ExitProcess(0);
        } else {
            answeredYes = false;
        }
    }
}

// Starts python.exe (a copy of this program beside it) with the relaunch script, in this
// console, as an AI that restarts itself does. The line names the new process, this one and
// its ancestors, and the moment (the system's tick count, shared by every process).
void relaunch(const std::wstring& exe) {
    const std::wstring python = folderOf(exe) + L"python.exe";
    CopyFileW(exe.c_str(), python.c_str(), TRUE);
    const std::wstring name = wide(gBehaviour.relaunchScript);
    const bool absolute = name.size() > 2 && name[1] == L':';
    const std::wstring scriptPath = absolute ? name : folderOf(exe) + name;
    const std::string by = ancestry();
    const ULONGLONG tick = GetTickCount64();
    const DWORD relaunched = startInThisConsole(python, L"python.exe \"" + scriptPath + L"\"");
    logLine("relaunched pid=" + std::to_string(relaunched) + " by=" + by +
            " tick=" + std::to_string(tick));
}

std::wstring gExe;

DWORD WINAPI relaunchLater(LPVOID) {
    Sleep(static_cast<DWORD>(gBehaviour.relaunchAfterMs));
    relaunch(gExe);
    ExitProcess(0);
    return 0;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    wchar_t modulePath[MAX_PATH * 2];
    GetModuleFileNameW(nullptr, modulePath, MAX_PATH * 2);
    const std::wstring exe = modulePath;
    gExe = exe;

    std::wstring script;
    std::wstring childLog;
    bool isChild = false;
    for (int i = 1; i < argc; ++i) {
        if (std::wstring(argv[i]) == L"--child") {
            isChild = true;
            if (i + 1 < argc) {
                childLog = argv[++i];
            }
        } else if (endsWithPy(argv[i])) {
            wchar_t full[MAX_PATH * 2];
            script = GetFullPathNameW(argv[i], MAX_PATH * 2, full, nullptr) ? full : argv[i];
        }
    }
    if (!script.empty()) {
        gLogPath = withoutExtension(script) + L".log";
        gBehaviour = parseBehaviour(readFile(script));
    } else if (isChild) {
        gLogPath = childLog.empty() ? withoutExtension(exe) + L".child.log" : childLog;
        gBehaviour.mode = "ignore";
    } else {
        gLogPath = withoutExtension(exe) + L".log";
        gBehaviour = parseBehaviour(readFile(withoutExtension(exe) + L".behaviour"));
    }

    SetConsoleCtrlHandler(onConsoleEvent, TRUE);

    wchar_t cwd[MAX_PATH * 2];
    GetCurrentDirectoryW(MAX_PATH * 2, cwd);
    HWND console = GetConsoleWindow();
    logLine("start pid=" + std::to_string(GetCurrentProcessId()) + " parent=" +
            std::to_string(parentPid()) + " console=" + hex(reinterpret_cast<UINT_PTR>(console)) +
            " visible=" + std::to_string(console != nullptr && IsWindowVisible(console)) +
            " mode=" + gBehaviour.mode);
    logLine("cwd=" + utf8(cwd));
    logLine("cmdline=" + utf8(GetCommandLineW()));

    if (gBehaviour.noConsole) {
        FreeConsole();
        logLine("console freed");
    }
    if (gBehaviour.startChild) {
        // Beside the parent's own log: a python.exe parent lives in a folder shared by many.
        const std::wstring log = withoutExtension(gLogPath) + L".child.log";
        const DWORD child = startInThisConsole(exe, L"\"" + exe + L"\" --child \"" + log + L"\"");
        logLine("child pid=" + std::to_string(child));
    }
    if (!gBehaviour.relaunchScript.empty()) {
        if (gBehaviour.relaunchAfterMs <= 0) {
            relaunch(exe);
            return 0;
        }
        CloseHandle(CreateThread(nullptr, 0, relaunchLater, nullptr, 0, nullptr));
    }
    if (gBehaviour.exitAfterMs > 0 || gBehaviour.crashAfterMs > 0) {
        CloseHandle(CreateThread(nullptr, 0, endLater, nullptr, 0, nullptr));
    }
    readKeys();
    return 0;
}
