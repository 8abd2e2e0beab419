#pragma once

// Helpers for the toolkit's end-to-end tests: real processes, windows and files under Wine.
#include <windows.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "platform/win32/win32_console.h"
#include "platform/win32/win32_processes.h"
#include "platform/win32/win32_utf16.h"
#include "platform/win32/win32_waiter.h"
#include "platform/win32/win32_window_system.h"
#include "proc/platform_toolkit.h"

namespace tar::e2e {

// Polls `condition` every 20 ms until it holds or `timeoutMs` passes.
inline bool eventually(const std::function<bool()>& condition, int timeoutMs = 5000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (condition()) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

inline std::string folderOf(const std::string& path) {
    return path.substr(0, path.find_last_of('\\') + 1);
}

// The folder of this driver: the test service programs are in its "service" subfolder.
inline std::string driverFolder() {
    wchar_t path[MAX_PATH * 2];
    GetModuleFileNameW(nullptr, path, MAX_PATH * 2);
    return folderOf(toUtf8(path));
}

inline std::string serviceFolder() {
    return driverFolder() + "service\\";
}
inline std::string testServiceExe() {
    return serviceFolder() + "test_service.exe";
}

inline void writeFile(const std::string& path, const std::string& bytes) {
    HANDLE file = CreateFileW(toUtf16(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
}

inline std::string readFile(const std::string& path) {
    HANDLE file = CreateFileW(toUtf16(path).c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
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

inline bool fileExists(const std::string& path) {
    return GetFileAttributesW(toUtf16(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The value after "key=" in the log, up to the next blank (or, with `wholeLine`, to the end of
// the line); empty when no line has it.
inline std::string logValue(const std::string& log, const std::string& key,
                            bool wholeLine = false) {
    const auto at = log.find(key + "=");
    if (at == std::string::npos) {
        return {};
    }
    const auto start = at + key.size() + 1;
    const auto end = log.find_first_of(wholeLine ? "\r\n" : " \r\n", start);
    return log.substr(start, end - start);
}

inline bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Files as far as the toolkit asks: is a path a directory.
class DirectoryProbe : public Files {
  public:
    PathKind findFirst(const std::string&) override { return PathKind::Missing; }
    bool isDirectory(const std::string& path) override {
        const DWORD attributes = GetFileAttributesW(toUtf16(path).c_str());
        return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
    }
    std::optional<std::string> readBytes(const std::string&) override { return std::nullopt; }
    bool replaceBytes(const std::string&, const std::string&) override { return false; }
    std::string programDirectory() override { return driverFolder(); }
};

// A fresh folder under the temporary folder, removed with everything in it at the end. Every
// process started from it is ended first (by the folder's path on its image).
class TempFolder {
  public:
    explicit TempFolder(const std::string& name) {
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        path_ = toUtf8(temp) + "tar-toolkit-" + std::to_string(GetCurrentProcessId()) + "-" +
                std::to_string(counter()++) + "\\" + name + "\\";
        SHCreate(path_);
    }
    ~TempFolder() { removeTree(root()); }
    const std::string& path() const { return path_; }
    // A subfolder (created), with its trailing backslash.
    std::string sub(const std::string& name) const {
        const std::string folder = path_ + name + "\\";
        SHCreate(folder);
        return folder;
    }

  private:
    static int& counter() {
        static int value = 0;
        return value;
    }
    std::string root() const {
        const auto marker = path_.find("tar-toolkit-");
        return path_.substr(0, path_.find('\\', marker) + 1);
    }
    static void SHCreate(const std::string& folder) {
        for (std::size_t at = folder.find('\\', 3); at != std::string::npos;
             at = folder.find('\\', at + 1)) {
            CreateDirectoryW(toUtf16(folder.substr(0, at)).c_str(), nullptr);
        }
    }
    static void removeTree(const std::string& folder) {
        WIN32_FIND_DATAW found;
        HANDLE search = FindFirstFileW(toUtf16(folder + "*").c_str(), &found);
        if (search != INVALID_HANDLE_VALUE) {
            do {
                const std::string name = toUtf8(found.cFileName);
                if (name == "." || name == "..") {
                    continue;
                }
                if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                    removeTree(folder + name + "\\");
                } else {
                    DeleteFileW(toUtf16(folder + name).c_str());
                }
            } while (FindNextFileW(search, &found));
            FindClose(search);
        }
        RemoveDirectoryW(toUtf16(folder).c_str());
    }

    std::string path_;
};

// The real toolkit on the real system. The driver gives up its own console first, as the
// program (a windowed process) has none: services then get consoles of their own.
struct RealToolkit {
    RealToolkit() {
        std::lock_guard lock(consoleLock());
        FreeConsole();
    }
    Win32Processes processes;
    Win32WindowSystem windows;
    Win32Waiter waiter;
    DirectoryProbe files;
    Toolkit toolkit{processes, windows, waiter, files};
};

} // namespace tar::e2e

namespace tar::e2e {

// Puts the stand-in Python launcher on our PATH, which the services we start inherit.
inline void putPythonLauncherOnPath() {
    static const bool done = [] {
        wchar_t path[32768];
        const DWORD length = GetEnvironmentVariableW(L"PATH", path, 32768);
        std::wstring value = toUtf16(serviceFolder());
        if (length > 0 && length < 32768) {
            value += L";" + std::wstring(path, length);
        }
        SetEnvironmentVariableW(L"PATH", value.c_str());
        return true;
    }();
    (void)done;
}

// Run files as a user would name them, all made of the test service.
enum class RunKind { Exe, Cmd, Py };

struct RunFile {
    std::string path;    // what the program is given
    std::string logPath; // where the service writes what it received
};

// Writes a run file of `kind` into `folder` whose service behaves as `behaviour` says.
inline RunFile makeRunFile(const std::string& folder, RunKind kind, const std::string& behaviour) {
    switch (kind) {
    case RunKind::Exe:
        CopyFileW(toUtf16(testServiceExe()).c_str(), toUtf16(folder + "launcher.exe").c_str(),
                  FALSE);
        writeFile(folder + "launcher.behaviour", behaviour);
        return {folder + "launcher.exe", folder + "launcher.log"};
    case RunKind::Cmd:
        CopyFileW(toUtf16(testServiceExe()).c_str(), toUtf16(folder + "service.exe").c_str(),
                  FALSE);
        writeFile(folder + "service.behaviour", behaviour);
        writeFile(folder + "start.cmd", "@\"%~dp0service.exe\"\r\n");
        return {folder + "start.cmd", folder + "service.log"};
    case RunKind::Py:
        writeFile(folder + "main.py", behaviour);
        return {folder + "main.py", folder + "main.log"};
    }
    return {};
}

inline const char* nameOf(RunKind kind) {
    return kind == RunKind::Exe ? "exe" : kind == RunKind::Cmd ? "cmd" : "py";
}

// Ends every process a test left running: those its services logged and the recorded one.
inline void endLeftovers(Processes& processes, const std::vector<std::string>& logPaths,
                         ProcessId recorded) {
    std::vector<ProcessId> pids{recorded};
    for (const auto& path : logPaths) {
        const std::string log = readFile(path);
        for (std::size_t at = log.find("pid="); at != std::string::npos;
             at = log.find("pid=", at + 4)) {
            pids.push_back(static_cast<ProcessId>(std::strtoul(log.c_str() + at + 4, nullptr, 10)));
        }
    }
    for (ProcessId pid : pids) {
        if (pid != 0) {
            processes.terminate(pid, 0);
        }
    }
}

} // namespace tar::e2e
