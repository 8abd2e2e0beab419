// How quickly the main window answers while the services start, stop and the program exits.
// Starts the program given on the command line (its settings file beside it names the run
// files), clicks start, then stop, then chooses exit from the popup menu, while another thread
// sends the window an empty message every 5 ms and times each answer. Prints p50, p99 and the
// longest answer per phase. A benchmark: it prints figures and passes no judgement.
//
//   ui_responsiveness_bench.exe <TesselAIRun.exe> [start seconds] [stop seconds, 0 = no stop]
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr wchar_t kCaption[] = L"Tessel AI 后台管理";
constexpr int kIdStart = 1001;
constexpr int kIdStop = 1002;
constexpr WPARAM kMenuExit = 2007;

double nowMs() {
    static const double ticksPerMs = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return static_cast<double>(f.QuadPart) / 1000.0;
    }();
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return static_cast<double>(t.QuadPart) / ticksPerMs;
}

struct Samples {
    std::mutex mutex;
    std::vector<double> current;
    void add(double ms) {
        std::lock_guard lock(mutex);
        current.push_back(ms);
    }
    std::vector<double> take() {
        std::lock_guard lock(mutex);
        std::vector<double> taken;
        taken.swap(current);
        return taken;
    }
};

void report(const char* phase, std::vector<double> samples) {
    if (samples.empty()) {
        std::printf("%-8s no answers\n", phase);
        return;
    }
    std::sort(samples.begin(), samples.end());
    auto at = [&](double q) {
        return samples[std::min(samples.size() - 1, static_cast<size_t>(q * samples.size()))];
    };
    std::printf("%-8s pings %5zu  p50 %7.2f ms  p99 %7.2f ms  max %7.2f ms\n", phase,
                samples.size(), at(0.50), at(0.99), samples.back());
}

HWND waitForWindow(DWORD timeoutMs) {
    const double until = nowMs() + timeoutMs;
    while (nowMs() < until) {
        HWND window = FindWindowW(nullptr, kCaption);
        if (window != nullptr && GetDlgItem(window, kIdStop) != nullptr) {
            return window;
        }
        Sleep(20);
    }
    return nullptr;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) {
        std::fprintf(stderr,
                     "usage: ui_responsiveness_bench <TesselAIRun.exe> [start s] [stop s]\n");
        return 2;
    }
    const DWORD startSeconds = argc > 2 ? static_cast<DWORD>(_wtoi(argv[2])) : 16;
    // 0 stop seconds: no stop click, so the exit ends the running services itself.
    const DWORD stopSeconds = argc > 3 ? static_cast<DWORD>(_wtoi(argv[3])) : 14;

    std::wstring commandLine = L"\"" + std::wstring(argv[1]) + L"\"";
    std::wstring folder = argv[1];
    folder = folder.substr(0, folder.find_last_of(L"\\/"));
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION program{};
    if (!CreateProcessW(argv[1], commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        folder.c_str(), &startup, &program)) {
        std::fprintf(stderr, "cannot start the program (%lu)\n", GetLastError());
        return 1;
    }
    CloseHandle(program.hThread);
    HWND window = waitForWindow(20000);
    if (window == nullptr) {
        std::fprintf(stderr, "the main window did not appear\n");
        TerminateProcess(program.hProcess, 1);
        return 1;
    }

    Samples samples;
    std::atomic<bool> pinging{true};
    std::thread pinger([&] {
        while (pinging) {
            DWORD_PTR answer = 0;
            const double sent = nowMs();
            if (SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, 10000, &answer) == 0) {
                if (!IsWindow(window)) {
                    return;
                }
            }
            samples.add(nowMs() - sent);
            Sleep(5);
        }
    });

    Sleep(1000);
    report("idle", samples.take());
    PostMessageW(GetDlgItem(window, kIdStart), BM_CLICK, 0, 0);
    Sleep(startSeconds * 1000);
    report("start", samples.take());
    if (stopSeconds > 0) {
        PostMessageW(GetDlgItem(window, kIdStop), BM_CLICK, 0, 0);
        Sleep(stopSeconds * 1000);
        report("stop", samples.take());
    }
    // As if "退出后台管理" had been chosen from the popup menu.
    const double exitAsked = nowMs();
    PostMessageW(window, WM_COMMAND, kMenuExit, 0);
    const DWORD ended = WaitForSingleObject(program.hProcess, 60000);
    const double exitMs = nowMs() - exitAsked;
    pinging = false;
    pinger.join();
    report("exit", samples.take());
    std::printf("exit     program ended after %.0f ms%s\n", exitMs,
                ended == WAIT_OBJECT_0 ? "" : " (still running: timed out)");
    CloseHandle(program.hProcess);
    return 0;
}
