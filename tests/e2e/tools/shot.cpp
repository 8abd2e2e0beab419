// tar_shot <folder> [--exit]: waits for the program's main window, saves window.png and
// screen.png into <folder>, and with --exit asks the program to end through its menu.
// Exit code 0 when the window came up, 1 otherwise.
#include <cstdio>
#include <string>

#include "support/e2e.h"

int wmain(int argc, wchar_t** argv) {
    using namespace e2e;
    if (argc < 2) {
        std::fputs("usage: tar_shot <folder> [--exit]\n", stderr);
        return 2;
    }
    std::wstring folder = argv[1];
    bool exitAfter = argc > 2 && std::wstring(argv[2]) == L"--exit";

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
        writeBytes(folder + L"\\screen.png",
                   encodePng(captureScreen(
                       {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)})));
        return 1;
    }
    // Let the banner and the settings lines reach the box before the picture.
    HWND log = findChild(window, L"RichEdit");
    std::wstring last;
    waitUntil(
        [&] {
            std::wstring now = windowText(log);
            bool settled = now == last;
            last = now;
            return settled;
        },
        3s, 300ms);
    writeBytes(folder + L"\\window.png", encodePng(captureWindow(window)));
    writeBytes(folder + L"\\screen.png",
               encodePng(captureScreen(
                   {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)})));
    std::printf("tar_shot: saved window.png and screen.png\n");

    if (exitAfter) {
        DWORD pid = 0;
        GetWindowThreadProcessId(window, &pid);
        PostMessageW(log, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(20, 20));
        PostMessageW(log, WM_RBUTTONUP, 0, MAKELPARAM(20, 20));
        HWND menu = nullptr;
        if (waitUntil([&] { return (menu = findOpenMenu(pid)) != nullptr; }, 3s))
            chooseMenuItemAt(menu, 1, true); // the last item: "退出后台管理"
        if (!waitUntil([&] { return !isProcessAlive(pid); }, 20s))
            killProcess(pid);
    }
    return 0;
}
