// Pings the main window (WM_NULL, answered by its message loop) every few milliseconds while a
// user starts the services, shows and hides a console, stops them, starts them again and exits
// from the tray menu, then prints the answer times per phase: p50, p99 and the maximum.
// Target: p99 <= 50 ms in every phase. The two services are copies of the test service.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/e2e.h"

namespace {

using namespace e2e;
using Clock = std::chrono::steady_clock;

// The next ping goes out 5 ms after each answer, so a stalled message loop shows up as one long
// sample, not as many lost ones.
constexpr auto kPingEvery = 5ms;
// A ping that times out on a live window is recorded as about 10,000 ms.
constexpr UINT kPingTimeoutMs = 10000;

// Answer times of the window, by phase.
class Pinger {
  public:
    // thread_ is the last member, so the ping thread starts only after running_, mutex_ and
    // phases_ are built.
    explicit Pinger(HWND window) : window_(window), thread_([this] { run(); }) {}
    // The join can wait for the ping in flight, up to kPingTimeoutMs.
    ~Pinger() {
        running_ = false;
        thread_.join();
    }

    // Samples taken after this call go to the new phase; samples taken before the first phase are
    // dropped.
    void phase(const char* name) {
        std::lock_guard lock(mutex_);
        phases_.push_back({name, {}});
    }
    void print() {
        std::lock_guard lock(mutex_);
        std::printf("%-34s %7s %9s %9s %9s\n", "phase", "pings", "p50 ms", "p99 ms", "max ms");
        std::vector<double> all;
        for (auto& phase : phases_) {
            printRow(phase.name, phase.samples);
            all.insert(all.end(), phase.samples.begin(), phase.samples.end());
        }
        printRow("all phases", all);
        std::fflush(stdout);
    }

  private:
    struct Phase {
        std::string name;
        std::vector<double> samples;
    };

    // Takes the samples by value, so sorting leaves the phase's own vector unchanged.
    static void printRow(const std::string& name, std::vector<double> samples) {
        if (samples.empty()) {
            std::printf("%-34s %7d\n", name.c_str(), 0);
            return;
        }
        std::sort(samples.begin(), samples.end());
        auto at = [&](double q) {
            // The index is q*n, truncated and clamped. With 200 samples, p50 is index 100 and p99
            // is index 198; with 50 samples, p99 is index 49, the maximum.
            return samples[std::min(samples.size() - 1, static_cast<size_t>(q * samples.size()))];
        };
        std::printf("%-34s %7zu %9.2f %9.2f %9.2f\n", name.c_str(), samples.size(), at(0.50),
                    at(0.99), samples.back());
    }

    void run() {
        while (running_) {
            const auto start = Clock::now();
            DWORD_PTR ignored = 0;
            // WM_NULL does no work, so the time measured is how long the window's thread takes to
            // reach the message.
            const bool answered = SendMessageTimeoutW(window_, WM_NULL, 0, 0, SMTO_NORMAL,
                                                      kPingTimeoutMs, &ignored) != 0;
            const double ms =
                std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            // A failed ping to a window that no longer exists ends the loop after the program
            // exits; a timeout on a live window is still recorded.
            if (!answered && !IsWindow(window_))
                break; // the program has ended
            {
                std::lock_guard lock(mutex_);
                if (!phases_.empty())
                    phases_.back().samples.push_back(ms);
            }
            std::this_thread::sleep_for(kPingEvery);
        }
    }

    HWND window_;
    std::atomic<bool> running_{true};
    std::mutex mutex_;
    std::vector<Phase> phases_;
    std::thread thread_;
};

// Moves on one character after each match, so overlapping matches count too.
size_t countOf(const std::string& text, const std::string& needle) {
    size_t count = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        ++count;
    return count;
}

// Rereads the whole log every 50 ms for up to 60 s, until the line appears at least count times.
bool waitForLogCount(const Program& program, const std::string& line, size_t count) {
    return waitUntil([&] { return countOf(program.logText(), line) >= count; }, 60s, 50ms);
}

// Four bytes per UTF-16 unit is enough for UTF-8. The string is then cut to the converted length,
// which is 0 if the conversion fails.
std::string windowsPath(const std::wstring& path) {
    std::string utf8(path.size() * 4, '\0');
    utf8.resize(WideCharToMultiByte(CP_UTF8, 0, path.c_str(), static_cast<int>(path.size()),
                                    utf8.data(), static_cast<int>(utf8.size()), nullptr, nullptr));
    return utf8;
}

int fail(const char* what, const Program& program) {
    std::fprintf(stderr, "ui_responsiveness_bench: %s\nlog:\n%s\n", what,
                 program.logText().c_str());
    return 1;
}

} // namespace

int main() {
    TempDir dir(L"ui ping");
    const std::wstring service = buildPath(L"tests/e2e/service/test_service.exe");
    // Folder names with a space and with Chinese text check that such paths work in the settings.
    CreateDirectoryW(dir.file(L"Tessel DRX").c_str(), nullptr);
    CreateDirectoryW(dir.file(L"AI 服务").c_str(), nullptr);
    const std::wstring tessel = dir.file(L"Tessel DRX\\tessel_launcher.exe");
    const std::wstring ai = dir.file(L"AI 服务\\ai_service.exe");
    if (!copyFile(service, tessel) || !copyFile(service, ai)) {
        std::fprintf(stderr, "ui_responsiveness_bench: no test service at %ls\n", service.c_str());
        return 1;
    }
    Program program(dir, "[TesselAIRun]\r\nTesselPath=" + windowsPath(tessel) +
                             "\r\nAIPath=" + windowsPath(ai) + "\r\nGuard=1\r\n");
    if (!program.start() || program.waitForMainWindow() == nullptr)
        return fail("the main window did not come up", program);
    HWND start = program.control("启动");
    // The start button comes on only once the settings are applied and the AI file exists.
    if (!waitUntil([&] { return IsWindowEnabled(start) != FALSE; }, 10s))
        return fail("the start button was never enabled (settings not applied?)", program);

    // Pinging starts only once the window is up, so the program's start-up is not measured.
    Pinger pinger(program.mainWindow());
    pinger.phase("idle, 1 s");
    std::this_thread::sleep_for(1s);

    pinger.phase("start (Tessel, 9,999 ms wait, AI)");
    program.clickButton("启动");
    if (!waitForLogCount(program, "后台服务启动完成", 1))
        return fail("the services did not start", program);

    pinger.phase("show and hide the AI console");
    HWND aiButton = program.control("显示 AI 后台");
    // If the button is not found, this phase records idle pings only.
    if (aiButton != nullptr) {
        click(aiButton);
        std::this_thread::sleep_for(1s);
        click(aiButton);
        std::this_thread::sleep_for(1s);
    }

    pinger.phase("stop");
    program.clickButton("停止");
    if (!waitForLogCount(program, "后台服务停止完成", 1))
        return fail("the services did not stop", program);

    pinger.phase("start again");
    // The start button comes back after the stop's delayed refresh.
    waitUntil([&] { return IsWindowEnabled(start) != FALSE; }, 10s);
    program.clickButton("启动");
    // A count of 2 is needed because the log still holds the line from the first start.
    if (!waitForLogCount(program, "后台服务启动完成", 2))
        return fail("the services did not start a second time", program);

    pinger.phase("exit (stop on the window's thread)");
    const auto exitStart = Clock::now();
    if (!program.requestExit(60s))
        return fail("the program did not end", program);
    const double exitSeconds = std::chrono::duration<double>(Clock::now() - exitStart).count();

    // Printed after the program has ended. The pinger's thread is joined when main returns.
    pinger.print();
    std::printf("exit took %.2f s; target p99 <= 50 ms in every phase\n", exitSeconds);
    return 0;
}
