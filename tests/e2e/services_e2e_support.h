#pragma once

// What the service-control end-to-end tests share: run files made of the test service in
// awkward folders, the settings file naming them, the log's levelled lines, what a service wrote
// about itself, and the main window's six buttons read as one line of text.
#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

#include "support/e2e.h"

namespace e2e::services {

// The test service programs (test_service.exe, py.exe, python.exe).
inline std::wstring serviceFolder() {
    return buildPath(L"tests/e2e/service");
}

// A service run file made of the test service: `folder\name.exe` doing what `behaviour` says
// (tests/e2e/service/service_behaviour.h), or a script `folder\name.py` holding the behaviour
// that the stand-in Python runs. Either way the service logs what it receives to `logPath`.
struct RunFile {
    std::wstring path;
    std::wstring logPath;
};

inline RunFile makeExeService(const std::wstring& folder, const std::wstring& name,
                              std::string_view behaviour) {
    CreateDirectoryW(folder.c_str(), nullptr);
    const std::wstring base = folder + L"\\" + name;
    copyFile(serviceFolder() + L"\\test_service.exe", base + L".exe");
    writeBytes(base + L".behaviour", behaviour);
    return {base + L".exe", base + L".log"};
}

inline RunFile makePythonService(const std::wstring& folder, const std::wstring& name,
                                 std::string_view behaviour) {
    CreateDirectoryW(folder.c_str(), nullptr);
    const std::wstring base = folder + L"\\" + name;
    writeBytes(base + L".py", behaviour);
    return {base + L".py", base + L".log"};
}

// The settings file's text (the Program writes it in code page 936).
inline std::string settingsText(const std::wstring& tesselPath, const std::wstring& aiPath,
                                bool autoRun = false, bool guard = false,
                                const std::string& cloudUrl = "") {
    return "[TesselAIRun]\r\nTesselPath=" + narrow(tesselPath) + "\r\nAIPath=" + narrow(aiPath) +
           "\r\nCloudUrl=" + cloudUrl + "\r\nAutoRunAI=" + (autoRun ? "1" : "0") +
           "\r\nGuard=" + (guard ? "1" : "0") + "\r\n";
}

// The log's levelled lines as "[tag] text" (time stamp left out); the banner has no level.
inline std::vector<std::string> levelledLines(const std::string& log) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < log.size()) {
        const std::size_t end = log.find_first_of("\r\n", at);
        const std::string line = log.substr(at, end == std::string::npos ? end : end - at);
        // "[提示] 12:34:56  text": the tag is 8 bytes, the time stamp and blanks 11 more.
        if (line.starts_with("[") && line.size() > 19)
            lines.push_back(line.substr(0, 8) + " " + line.substr(19));
        at = end == std::string::npos ? log.size() : end + 1;
    }
    return lines;
}

// The levelled lines from the last one equal to `first` on; empty when there is none.
inline std::vector<std::string> linesFrom(const Program& program, std::string_view first) {
    const std::vector<std::string> all = levelledLines(program.logText());
    for (std::size_t i = all.size(); i-- > 0;) {
        if (all[i] == first)
            return {all.begin() + static_cast<std::ptrdiff_t>(i), all.end()};
    }
    return {};
}

// The lines of a start of both services with the guard on, as the log shows them.
inline std::vector<std::string> guardedStartLines(const std::string& tesselPid,
                                                  const std::string& aiPid) {
    return {
        "[提示] ～★　后台服务启动开始　★～",
        "[成功] ～　Tessel 服务启动完毕　～",
        "[成功] ～　Tessel 服务进程ID：" + tesselPid + "　～",
        "[警告] ～☆　等待 Tessel 启动　☆～",
        "[成功] ～　AI 服务启动完毕　～",
        "[成功] ～　AI 服务进程ID：" + aiPid + "　～",
        "[提示] ☆　守护后台服务已开始　☆",
        "[提示] ～★　后台服务启动完成　★～",
    };
}

inline std::string serviceLog(const RunFile& run) {
    return readBytes(run.logPath).value_or("");
}

inline bool serviceLogShows(const RunFile& run, std::string_view text,
                            std::chrono::milliseconds timeout = 10s) {
    return waitUntil([&] { return serviceLog(run).find(text) != std::string::npos; }, timeout);
}

// A number the service wrote about itself: "start pid=123 ... console=0x4567 ...".
inline unsigned long long serviceValue(const RunFile& run, const std::string& key) {
    const std::string log = serviceLog(run);
    const auto at = log.find(" " + key + "=");
    return at == std::string::npos ? 0 : std::stoull(log.substr(at + key.size() + 2), nullptr, 0);
}
// The service's process id once it has written it: a busy machine can start the process well
// before the process gets to write its first line. 0 when it never does.
inline DWORD servicePid(const RunFile& run) {
    DWORD pid = 0;
    waitUntil([&] { return (pid = static_cast<DWORD>(serviceValue(run, "pid"))) != 0; }, 10s);
    return pid;
}
// The service's console window, as the service itself sees it.
inline HWND serviceConsole(const RunFile& run) {
    return reinterpret_cast<HWND>(static_cast<UINT_PTR>(serviceValue(run, "console")));
}

// The main window's six buttons, found by their captions at rest.
struct MainButtons {
    HWND start = nullptr;
    HWND stop = nullptr;
    HWND cloud = nullptr;
    HWND settings = nullptr;
    HWND tessel = nullptr;
    HWND ai = nullptr;

    MainButtons() = default;
    explicit MainButtons(const Program& program)
        : start(program.control("启动")), stop(program.control("停止")),
          cloud(program.control("云管理")), settings(program.control("设置")),
          tessel(program.control("显示 Tessel 后台")), ai(program.control("显示 AI 后台")) {}

    bool found() const { return start && stop && cloud && settings && tessel && ai; }

    // What a user sees, e.g. "启动:off 停止:on 设置:off [显示 Tessel 后台]:on [显示 AI 后台]:on":
    // one value to compare and to print when it differs.
    std::string state() const {
        auto enabled = [](HWND button) { return IsWindowEnabled(button) ? ":on" : ":off"; };
        return std::string("启动") + enabled(start) + " 停止" + enabled(stop) + " 设置" +
               enabled(settings) + " [" + narrow(windowText(tessel)) + "]" + enabled(tessel) +
               " [" + narrow(windowText(ai)) + "]" + enabled(ai);
    }

    // Waits until the buttons show `expected`; the last state seen otherwise.
    std::string waitForState(const std::string& expected,
                             std::chrono::milliseconds timeout = 5s) const {
        std::string seen;
        waitUntil([&] { return (seen = state()) == expected; }, timeout);
        return seen;
    }
};

// Which icon a balloon shows, told by its colour: the error icon is red, the information icon
// blue; empty when neither shows (yet).
inline std::string balloonIcon(HWND balloon) {
    const Image image = captureWindow(balloon);
    int red = 0;
    int blue = 0;
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            const COLORREF p = image.pixel(x, y);
            red += GetRValue(p) > 150 && GetGValue(p) < 60 && GetBValue(p) < 60 ? 1 : 0;
            blue += GetBValue(p) > 110 && GetRValue(p) < 90 && GetBValue(p) > GetRValue(p) + 50;
        }
    }
    return red > 15 && red > blue ? "error" : blue > 15 ? "info" : "";
}

// A balloon of the tray icon on the screen with this icon ("info" or "error"); nullptr when
// none shows. Balloons queue: an earlier one can stay up for seconds before this one shows.
inline HWND waitForBalloon(const std::string& icon, std::chrono::milliseconds timeout = 20s) {
    HWND found = nullptr;
    waitUntil(
        [&] {
            for (HWND balloon : visibleTooltips()) {
                if (balloonIcon(balloon) == icon) {
                    found = balloon;
                    return true;
                }
            }
            return false;
        },
        timeout, 100ms);
    return found;
}

inline bool consoleVisible(HWND console) {
    return IsWindow(console) && IsWindowVisible(console);
}

// Chooses an item of the tray menu by its place among the selectable items, counted from the
// top (under Wine another process cannot read a menu's items). With no cloud address and both
// services running the items are: 1 "显示 Tessel 后台", 2 "显示 AI 后台", 3 "显示全部后台",
// 4 "隐藏全部后台", 5 "开机自动运行", 6 "退出后台管理".
inline bool chooseTrayMenuItem(const Program& program, int position,
                               const std::wstring& screenshotName = L"") {
    HWND menu = program.openTrayMenu();
    if (!menu)
        return false;
    if (!screenshotName.empty()) {
        waitForPainted(menu);
        saveScreen(screenshotName);
    }
    chooseMenuItemAt(menu, position);
    return waitUntil([&] { return findOpenMenu(program.pid()) == nullptr; }, 3s);
}

} // namespace e2e::services
