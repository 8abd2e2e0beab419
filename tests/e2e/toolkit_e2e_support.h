#pragma once

// What the toolkit's end-to-end tests share: the real toolkit on the real system, run files made
// of the test service, and reading what the service logged.
#include <windows.h>

#include <ostream>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/win32/win32_console.h"
#include "platform/win32/win32_processes.h"
#include "platform/win32/win32_scoped_handle.h"
#include "platform/win32/win32_ui_text.h"
#include "platform/win32/win32_waiter.h"
#include "platform/win32/win32_window_system.h"
#include "proc/platform_toolkit.h"
#include "support/e2e.h"

namespace tar::toolkit_e2e {

using namespace std::chrono_literals;

// The test service programs (test_service.exe, py.exe, python.exe), with a trailing backslash.
inline std::string serviceFolder() {
    return ui::narrow(e2e::buildPath(L"tests/e2e/service")) + "\\";
}

inline std::string readText(const std::string& path) {
    return e2e::readBytes(ui::widen(path)).value_or("");
}
inline void writeText(const std::string& path, const std::string& text) {
    e2e::writeBytes(ui::widen(path), text);
}
inline bool exists(const std::string& path) {
    return e2e::fileExists(ui::widen(path));
}
inline bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The value after "key=" in a service log, up to the next blank (or, with `wholeLine`, to the
// end of the line); empty when no line has it.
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

// Polls until the service's log holds `text`.
inline bool logShows(const std::string& logPath, const std::string& text) {
    return e2e::waitUntil([&] { return contains(readText(logPath), text); }, 5s);
}

// Files as far as the toolkit asks: is a path a directory.
class DirectoryProbe : public Files {
  public:
    PathKind findFirst(const std::string&) override { return PathKind::Missing; }
    bool isDirectory(const std::string& path) override {
        const DWORD attributes = GetFileAttributesW(ui::widen(path).c_str());
        return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
    }
    std::optional<std::string> readBytes(const std::string&) override { return std::nullopt; }
    bool replaceBytes(const std::string&, const std::string&) override { return false; }
    std::string programDirectory() override { return serviceFolder(); }
};

// The real toolkit on the real system. The driver gives up its own console first, as the
// program (a windowed process) has none, so services get consoles of their own. The stand-in
// Python launcher goes on our PATH, which the services inherit.
struct RealToolkit {
    RealToolkit() {
        {
            std::lock_guard lock(consoleLock());
            FreeConsole();
        }
        static const bool onPath = [] {
            std::wstring value = ui::widen(serviceFolder());
            wchar_t path[32768];
            const DWORD length = GetEnvironmentVariableW(L"PATH", path, 32768);
            if (length > 0 && length < 32768) {
                value += L";" + std::wstring(path, length);
            }
            return SetEnvironmentVariableW(L"PATH", value.c_str()) != FALSE;
        }();
        (void)onPath;
    }

    Win32Processes processes;
    Win32WindowSystem windows;
    Win32Waiter waiter;
    DirectoryProbe files;
    Toolkit toolkit{processes, windows, waiter, files};
};

// Run files as a user would name them, all made of the test service.
enum class RunKind { Exe, Cmd, Py };

inline const char* nameOf(RunKind kind) {
    return kind == RunKind::Exe ? "exe" : kind == RunKind::Cmd ? "cmd" : "py";
}
inline void PrintTo(RunKind kind, std::ostream* out) {
    *out << nameOf(kind);
}

struct RunFile {
    std::string path;    // what the program is given
    std::string logPath; // where the service writes what it received
};

// A folder of its own for each test (any name: spaces, '&', brackets, Chinese), ended and
// removed with every process started from it.
class TestFolder {
  public:
    explicit TestFolder(const std::string& name) : temp_(L"toolkit") {
        path_ = ui::narrow(temp_.path()) + "\\" + name + "\\";
        CreateDirectoryW(ui::widen(path_).c_str(), nullptr);
    }
    ~TestFolder() {
        // The services of this folder, and the stand-in Python interpreters.
        e2e::killProcessesRunningFrom(temp_.path());
        e2e::killProcessesRunningFrom(ui::widen(serviceFolder()));
    }
    const std::string& path() const { return path_; }

  private:
    e2e::TempDir temp_;
    std::string path_;
};

// Writes a run file of `kind` into `folder` whose service behaves as `behaviour` says (see
// tests/e2e/service/service_behaviour.h).
inline RunFile makeRunFile(const std::string& folder, RunKind kind, const std::string& behaviour) {
    const std::wstring service = ui::widen(serviceFolder() + "test_service.exe");
    switch (kind) {
    case RunKind::Exe:
        e2e::copyFile(service, ui::widen(folder + "launcher.exe"));
        writeText(folder + "launcher.behaviour", behaviour);
        return {folder + "launcher.exe", folder + "launcher.log"};
    case RunKind::Cmd:
        e2e::copyFile(service, ui::widen(folder + "service.exe"));
        writeText(folder + "service.behaviour", behaviour);
        writeText(folder + "start.cmd", "@\"%~dp0service.exe\"\r\n");
        return {folder + "start.cmd", folder + "service.log"};
    case RunKind::Py:
        writeText(folder + "main.py", behaviour);
        return {folder + "main.py", folder + "main.log"};
    }
    return {};
}

} // namespace tar::toolkit_e2e
