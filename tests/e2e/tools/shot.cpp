// tar_shot <folder> [--wait-start] [--exit]: waits for the program's main window, saves
// window.png and screen.png into <folder>.
//   --wait-start  waits first for the start of the services to complete (the demo starts them at
//                 launch, with the window hidden in the tray) and shows the window for the picture
//   --exit        then also saves settings.png (services stopped, settings window open) and asks
//                 the program to end through its menu
// Exit code 0 when the window came up (and the services started, with --wait-start), 1 otherwise.
#include <cstdio>
#include <string>

#include "support/e2e.h"

namespace {

using namespace e2e;

constexpr const char* kStartDone = "～★　后台服务启动完成　★～";
constexpr const char* kStopDone = "～★　后台服务停止完成　★～";

void saveWholeScreen(const std::wstring& folder) {
    writeBytes(folder + L"\\screen.png",
               encodePng(captureScreen(
                   {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)})));
}

std::string logText(HWND window) {
    return narrow(windowText(findChild(window, L"RichEdit")));
}

bool waitForLog(HWND window, const char* text, std::chrono::milliseconds timeout) {
    return waitUntil([&] { return logText(window).find(text) != std::string::npos; }, timeout,
                     100ms);
}

// Waits until the log box has had no new line for a moment, so the picture shows it settled.
void waitForQuietLog(HWND window) {
    std::string last;
    waitUntil(
        [&] {
            std::string now = logText(window);
            bool settled = now == last;
            last = now;
            return settled;
        },
        3s, 300ms);
}

bool clickWhenEnabled(HWND window, const wchar_t* caption) {
    HWND button = findChild(window, L"Button", caption);
    if (!button || !waitUntil([&] { return IsWindowEnabled(button) != FALSE; }, 10s))
        return false;
    click(button);
    return true;
}

// Stops the services and shows the settings window as the user opens it; saves settings.png.
bool saveSettingsShot(HWND window, const std::wstring& folder) {
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    if (findChild(window, L"Button", L"停止") &&
        IsWindowEnabled(findChild(window, L"Button", L"停止"))) {
        if (!clickWhenEnabled(window, L"停止") || !waitForLog(window, kStopDone, 30s))
            return false;
    }
    if (!clickWhenEnabled(window, L"设置"))
        return false;
    HWND settings = nullptr;
    waitUntil(
        [&] {
            for (HWND candidate : topWindowsOf(pid)) {
                if (IsWindowVisible(candidate) &&
                    windowText(candidate) == L"Tessel AI 后台管理设置" &&
                    findChild(candidate, L"Button", L"取消"))
                    settings = candidate;
            }
            return settings != nullptr;
        },
        10s);
    if (!settings || !waitForPainted(settings))
        return false;
    writeBytes(folder + L"\\settings.png", encodePng(captureWindow(settings)));
    click(findChild(settings, L"Button", L"取消"));
    return waitUntil([&] { return !IsWindowVisible(settings); }, 10s);
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) {
        std::fputs("usage: tar_shot <folder> [--wait-start] [--exit]\n", stderr);
        return 2;
    }
    std::wstring folder = argv[1];
    bool waitStart = false;
    bool exitAfter = false;
    for (int i = 2; i < argc; ++i) {
        waitStart = waitStart || std::wstring(argv[i]) == L"--wait-start";
        exitAfter = exitAfter || std::wstring(argv[i]) == L"--exit";
    }

    HWND window = nullptr;
    waitUntil(
        [&] {
            window = FindWindowW(nullptr, kMainCaption);
            return window && findChild(window, L"RichEdit") &&
                   !windowText(findChild(window, L"RichEdit")).empty();
        },
        30s, 50ms);
    if (!window) {
        std::fputs("tar_shot: the main window did not appear\n", stderr);
        saveWholeScreen(folder);
        return 1;
    }
    int status = 0;
    if (waitStart) {
        // The start waits 9,999 ms between the two services.
        if (!waitForLog(window, kStartDone, 60s)) {
            std::fputs("tar_shot: the services did not start\n", stderr);
            status = 1;
        }
        // The auto-start hid the window in the tray: bring it back as a double-click does.
        ShowWindow(window, SW_SHOW);
        SetForegroundWindow(window);
        waitUntil([&] { return IsWindowVisible(window) != FALSE; }, 5s);
        waitForPainted(window);
    }
    waitForQuietLog(window);
    writeBytes(folder + L"\\window.png", encodePng(captureWindow(window)));
    saveWholeScreen(folder);
    std::printf("tar_shot: saved window.png and screen.png\n");

    if (exitAfter) {
        if (saveSettingsShot(window, folder)) {
            std::printf("tar_shot: saved settings.png\n");
        } else {
            std::fputs("tar_shot: the settings window did not come up\n", stderr);
            status = 1;
        }
        DWORD pid = 0;
        GetWindowThreadProcessId(window, &pid);
        HWND log = findChild(window, L"RichEdit");
        PostMessageW(log, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(20, 20));
        PostMessageW(log, WM_RBUTTONUP, 0, MAKELPARAM(20, 20));
        HWND menu = nullptr;
        if (waitUntil([&] { return (menu = findOpenMenu(pid)) != nullptr; }, 3s))
            chooseMenuItemAt(menu, 1, true); // the last item: "退出后台管理"
        if (!waitUntil([&] { return !isProcessAlive(pid); }, 30s))
            killProcess(pid);
    }
    return status;
}
