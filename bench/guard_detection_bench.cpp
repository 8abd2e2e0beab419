// How fast the process-event source notices a service's end, and what it costs while idle.
//   guard_detection_bench [pollIntervalMs=400] [kills=20] [idleSeconds=60]
// Prints p50/p95/max of the time from a child's end to the Deleted callback, then the CPU the
// program used over the idle time with three watchers running (two of kind Deleted, one
// Created, as the guard runs them). Also checks that a child's quoted command line with Chinese
// text comes through intact.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "platform/win32/win32_process_events.h"

using namespace tar;
using Clock = std::chrono::steady_clock;

namespace {

// Returns the full path of the running executable, so each child is another copy of this
// benchmark.
std::wstring selfPath() {
    wchar_t path[MAX_PATH * 4];
    GetModuleFileNameW(nullptr, path, static_cast<DWORD>(std::size(path)));
    return path;
}

// A child that waits until it is killed; returns its process handle.
PROCESS_INFORMATION startChild(const std::wstring& marker) {
    // The child runs this same executable with --child, which makes wmain sleep until killed. The
    // second argument is a quoted path with a space, an ampersand and Chinese text, so the printed
    // command line of the last ended process shows whether that text came through intact. For
    // example, the marker main3 gives ...\main3.py.
    std::wstring commandLine =
        L"\"" + selfPath() + L"\" --child \"C:\\服务 R&D\\" + marker + L".py\"";
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    si.dwFlags = STARTF_USESHOWWINDOW;
    si.wShowWindow = SW_HIDE;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &si, &pi)) {
        std::fprintf(stderr, "CreateProcess failed: %lu\n", GetLastError());
        std::exit(2);
    }
    // Only the process handle is needed, to kill the child and wait for it, so the thread handle
    // is closed at once.
    CloseHandle(pi.hThread);
    return pi;
}

double cpuSeconds() {
    FILETIME created, exited, kernel, user;
    GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
    // FILETIME counts 100-nanosecond units split into two 32-bit halves. Joining them and dividing
    // by 1e7 gives seconds: 25,000,000 units give 2.5 s.
    auto toSeconds = [](FILETIME t) {
        return static_cast<double>((static_cast<unsigned long long>(t.dwHighDateTime) << 32) |
                                   t.dwLowDateTime) /
               1e7;
    };
    // Kernel plus user time of the whole process, the watchers' threads included.
    return toSeconds(kernel) + toSeconds(user);
}

double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    // Rounded rank. With 20 values, p 0.95 gives 0.95*19+0.5 = 18.55, so index 18, and p 0.5 gives
    // 10. The vector must not be empty, since size()-1 would wrap; the only caller checks this
    // first.
    const auto index = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    // A child started by startChild lands here and only waits to be killed, so it never runs the
    // benchmark itself.
    if (argc > 1 && std::wstring(argv[1]) == L"--child") {
        Sleep(INFINITE);
        return 0;
    }
    const int intervalMs = argc > 1 ? _wtoi(argv[1]) : 400;
    const int kills = argc > 2 ? _wtoi(argv[2]) : 20;
    const int idleSeconds = argc > 3 ? _wtoi(argv[3]) : 60;

    std::mutex mutex;
    std::condition_variable seen;
    // The pid the Deleted watcher waits for, or 0 when none. The watcher clears it to tell the
    // main loop that the end was seen, and the main loop's wait predicate tests that.
    std::atomic<DWORD> awaitedPid{0};
    Clock::time_point endSeenAt;
    ProcessEvent lastCreated, lastDeleted;

    Win32ProcessEvents::Options options;
    options.pollInterval = std::chrono::milliseconds(intervalMs);
    Win32ProcessEvents events(options);
    auto watchStart = Clock::now();
    auto onDeleted = [&](const ProcessEvent& e, std::stop_token) {
        // Every process end on the machine arrives here; only the awaited child's end records the
        // time.
        if (e.processId == awaitedPid) {
            std::lock_guard lock(mutex);
            endSeenAt = Clock::now();
            lastDeleted = e;
            awaitedPid = 0;
            seen.notify_all();
        }
        return WatchResult::KeepWatching;
    };
    // This second Deleted watcher does nothing. It is there so that three watchers run, as in the
    // guard, for the idle CPU figure.
    auto ignore = [](const ProcessEvent&, std::stop_token) { return WatchResult::KeepWatching; };
    auto onCreated = [&](const ProcessEvent& e, std::stop_token) {
        std::lock_guard lock(mutex);
        lastCreated = e;
        seen.notify_all();
        return WatchResult::KeepWatching;
    };
    // The returned handles are kept, because resetting them at the end stops the watchers, and
    // that stop is timed.
    auto deletions = events.watchProcessEvents(ProcessEventKind::Deleted, onDeleted);
    auto deletions2 = events.watchProcessEvents(ProcessEventKind::Deleted, ignore);
    auto creations = events.watchProcessEvents(ProcessEventKind::Created, onCreated);
    std::printf("three watchers started in %.1f ms\n",
                std::chrono::duration<double, std::milli>(Clock::now() - watchStart).count());

    std::vector<double> latenciesMs;
    for (int i = 0; i < kills; ++i) {
        PROCESS_INFORMATION child = startChild(L"main" + std::to_wstring(i));
        // The child must live past at least one poll, so the source has seen it before it ends.
        // The extra (i*37)%200 ms shifts each kill within the poll interval: i=3 adds 111 ms.
        Sleep(static_cast<DWORD>(intervalMs + 100 + (i * 37) % 200)); // let a poll see it
        // Set before the kill, so the end cannot be reported before the watcher knows which pid to
        // look for.
        awaitedPid = child.dwProcessId;
        TerminateProcess(child.hProcess, 1);
        WaitForSingleObject(child.hProcess, INFINITE);
        // Taken once the kill has completed, so each latency starts at the child's real end.
        const auto endedAt = Clock::now();
        CloseHandle(child.hProcess);
        std::unique_lock lock(mutex);
        // The predicate still counts a notify that came before the wait began. After 5 s without
        // one, the kill is left out of the latencies, and awaitedPid is cleared so a late report
        // is ignored.
        if (!seen.wait_for(lock, std::chrono::seconds(5), [&] { return awaitedPid == 0; })) {
            std::printf("kill %d: end not seen within 5 s\n", i);
            awaitedPid = 0;
            continue;
        }
        latenciesMs.push_back(
            std::chrono::duration<double, std::milli>(endSeenAt - endedAt).count());
    }
    if (!latenciesMs.empty()) {
        std::printf("poll %d ms, %zu/%d ends seen: p50 %.0f ms, p95 %.0f ms, max %.0f ms\n",
                    intervalMs, latenciesMs.size(), kills, percentile(latenciesMs, 0.5),
                    percentile(latenciesMs, 0.95),
                    *std::max_element(latenciesMs.begin(), latenciesMs.end()));
    }
    {
        std::lock_guard lock(mutex);
        std::printf("last end:   name=%s pid=%u cmd=%s\n",
                    lastDeleted.name.value_or("<absent>").c_str(), lastDeleted.processId,
                    lastDeleted.commandLine.value_or("<absent>").c_str());
        std::printf("last start: name=%s pid=%u path=%s\n",
                    lastCreated.name.value_or("<absent>").c_str(), lastCreated.processId,
                    lastCreated.executablePath.value_or("<absent>").c_str());
    }

    // Only this thread's sleep runs during the idle time, so the CPU used is mostly the watchers'
    // polling. For example, 0.12 s over 60 s prints 0.20 %.
    const double cpuBefore = cpuSeconds();
    const auto idleStart = Clock::now();
    Sleep(static_cast<DWORD>(idleSeconds) * 1000);
    const double wall = std::chrono::duration<double>(Clock::now() - idleStart).count();
    std::printf("idle %.0f s with three watchers: CPU %.2f %% of one core\n", wall,
                100.0 * (cpuSeconds() - cpuBefore) / wall);

    const auto stopStart = Clock::now();
    deletions.reset();
    deletions2.reset();
    creations.reset();
    std::printf("three watchers ended in %.1f ms\n",
                std::chrono::duration<double, std::milli>(Clock::now() - stopStart).count());
    return 0;
}
