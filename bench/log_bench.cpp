// How the cost of a log line grows with the log: 100,000 coloured lines go through the
// program's own ActivityLog into its real main window, and each is timed until the visible
// rich edit holds it (not until appendLog returns). A line should cost as much at 99,000 lines
// as at the start: ratio last/first <= 1.2. The costs of single messages and of a repaint at
// both ends show where a growing cost comes from.
#include <windows.h>

#include <commctrl.h>
#include <psapi.h>
#include <richedit.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "log/activity_log.h"
#include "platform/win32/win32_clock.h"
#include "platform/win32/win32_main_window.h"

namespace {

using Clock = std::chrono::steady_clock;

// 100,000 unless the first argument names another count (a quick look: log_bench 20000).
int totalLines = 100000;
constexpr int kTimedLines = 1000;
constexpr int kChunk = 1000;

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

long textLength(HWND box) {
    DWORD_PTR length = 0;
    SendMessageTimeoutW(box, WM_GETTEXTLENGTH, 0, 0, SMTO_NORMAL, 60000, &length);
    return static_cast<long>(length);
}

// Every line has the same length (fixed-width number, same-length tags and times), so the box's
// text length tells how many lines it shows.
std::string lineText(int n) {
    char number[16];
    std::snprintf(number, sizeof number, "%06d", n);
    return std::string("基准测试第 ") + number + " 行：彩色日志行，检查追加是否保持平稳";
}

// The cost of single messages to the box at its current size: shows which of them grows with
// the log when the line cost does.
void printMessageCosts(HWND box, int lines) {
    CHARFORMAT2W probeFormat{};
    probeFormat.cbSize = sizeof probeFormat;
    probeFormat.dwMask = CFM_COLOR;
    probeFormat.crTextColor = 0x00FFFF;
    struct Probe {
        const char* name;
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
    };
    const Probe probes[] = {
        {"WM_GETTEXTLENGTH", WM_GETTEXTLENGTH, 0, 0},
        {"EM_GETLINECOUNT", EM_GETLINECOUNT, 0, 0},
        {"EM_SETSEL(end)", EM_SETSEL, static_cast<WPARAM>(-1), -1},
        {"EM_SETCHARFORMAT(sel)", EM_SETCHARFORMAT, SCF_SELECTION,
         reinterpret_cast<LPARAM>(&probeFormat)},
        {"EM_LINESCROLL(0)", EM_LINESCROLL, 0, 0},
    };
    constexpr int kCalls = 200;
    // A repaint still pending from the last line would be charged to the first probe.
    RedrawWindow(box, nullptr, nullptr, RDW_UPDATENOW);
    SendMessageW(box, WM_NULL, 0, 0);
    std::printf("message costs at %6d lines:", lines);
    for (const auto& probe : probes) {
        auto start = Clock::now();
        for (int i = 0; i < kCalls; ++i)
            SendMessageW(box, probe.message, probe.wParam, probe.lParam);
        std::printf("  %s %.1f us", probe.name, millisecondsSince(start) * 1000.0 / kCalls);
    }
    // A repaint of the whole box and the redraw switch the log box flips for every batch.
    constexpr int kRepaints = 20;
    auto start = Clock::now();
    for (int i = 0; i < kRepaints; ++i)
        RedrawWindow(box, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    std::printf("  repaint %.1f us", millisecondsSince(start) * 1000.0 / kRepaints);
    start = Clock::now();
    for (int i = 0; i < kRepaints; ++i) {
        SendMessageW(box, WM_SETREDRAW, FALSE, 0);
        SendMessageW(box, WM_SETREDRAW, TRUE, 0);
    }
    std::printf("  WM_SETREDRAW off+on %.1f us\n", millisecondsSince(start) * 1000.0 / kRepaints);
    std::fflush(stdout);
}

// The two steps of an append that change the box, with the redraw off as in a batch: the
// insert at the end and a one-line scroll. Returns the length the probe lines added.
long printAppendCosts(HWND box) {
    constexpr int kCalls = 100;
    long before = textLength(box);
    SendMessageW(box, WM_SETREDRAW, FALSE, 0);
    double insertMs = 0, scrollMs = 0;
    for (int i = 0; i < kCalls; ++i) {
        SendMessageW(box, EM_SETSEL, static_cast<WPARAM>(-1), -1);
        auto start = Clock::now();
        SendMessageW(box, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(L"probe\r\n"));
        insertMs += millisecondsSince(start);
        start = Clock::now();
        SendMessageW(box, EM_LINESCROLL, 0, 1);
        scrollMs += millisecondsSince(start);
    }
    SendMessageW(box, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(box, nullptr, TRUE);
    std::printf("  with the redraw off: EM_REPLACESEL(end) %.1f us  EM_LINESCROLL(1) %.1f us\n",
                insertMs * 1000.0 / kCalls, scrollMs * 1000.0 / kCalls);
    std::fflush(stdout);
    return textLength(box) - before;
}

constexpr double kMb = 1024.0 * 1024.0;

struct Memory {
    double workingSet, peakWorkingSet, privateBytes, peakPrivateBytes;
};

Memory memoryNow() {
    PROCESS_MEMORY_COUNTERS_EX memory{};
    memory.cb = sizeof memory;
    GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&memory),
                         sizeof memory);
    return {
        static_cast<double>(memory.WorkingSetSize), static_cast<double>(memory.PeakWorkingSetSize),
        // Private bytes; Wine leaves PrivateUsage at 0 and fills the (same) commit charge.
        static_cast<double>(memory.PrivateUsage != 0 ? memory.PrivateUsage : memory.PagefileUsage),
        static_cast<double>(memory.PeakPagefileUsage)};
}

class Producer {
  public:
    Producer(tar::ActivityLog& log, HWND box) : log_(log), box_(box) {}

    // Appends lines [first, last] in one go and waits until the box shows the last of them.
    void appendAndWait(int first, int last) {
        for (int n = first; n <= last; ++n)
            log_.appendLog(lineText(n), 1 + n % 4);
        waitForLines(last);
    }

    // Appends lines one by one, each waiting until it shows; the cost per line in ms.
    double timedOneByOne(int first, int count) {
        auto start = Clock::now();
        for (int n = first; n < first + count; ++n)
            appendAndWait(n, n);
        return millisecondsSince(start) / count;
    }

    // Appends `count` lines at once and waits until the box shows the last; ms a line.
    double timedBatch(int first, int count) {
        auto start = Clock::now();
        appendAndWait(first, first + count - 1);
        return millisecondsSince(start) / count;
    }

    // Lines written around the log (probes) move where the log's lines end.
    void shift(long length) { base_ += length; }

    // Learns the length of the empty box and of one line from the first two lines.
    void calibrate() {
        long empty = textLength(box_);
        log_.appendLog(lineText(1), 2);
        waitForLength([&](long l) { return l > empty; });
        long one = textLength(box_);
        log_.appendLog(lineText(2), 3);
        waitForLength([&](long l) { return l > one; });
        perLine_ = textLength(box_) - one;
        base_ = one - perLine_;
    }

  private:
    template <class Done> void waitForLength(Done done) {
        while (!done(textLength(box_)))
            std::this_thread::yield();
    }
    // Until the box holds the lines and has painted them: the paint is part of what a line
    // costs before the user sees it.
    void waitForLines(int lines) {
        long wanted = base_ + static_cast<long>(lines) * perLine_;
        waitForLength([&](long l) { return l >= wanted; });
        UpdateWindow(box_);
    }

    tar::ActivityLog& log_;
    HWND box_;
    long base_ = 0;
    long perLine_ = 0;
};

// Lines 1-1,000 and the last 1,000 each one by one (every line waits until shown, so every line
// also pays a repaint); the 1,000 lines after the first and before the last in one batch each
// (the log box's batching: one repaint for the lot); the rest in batches, untimed.
void run(tar::ActivityLog& log, HWND window) {
    HWND box = FindWindowExW(window, nullptr, L"RICHEDIT50W", nullptr);
    if (box == nullptr) {
        std::printf("log_bench: the main window has no log box\n");
        PostMessageW(window, WM_CLOSE, 0, 0);
        return;
    }
    Producer producer(log, box);
    producer.calibrate();
    auto all = Clock::now();

    double firstSingle = producer.timedOneByOne(3, kTimedLines - 2);
    std::printf("lines %6d - %6d: %8.3f ms a line, one by one\n", 1, kTimedLines, firstSingle);
    double firstBatch = producer.timedBatch(kTimedLines + 1, kTimedLines);
    std::printf("lines %6d - %6d: %8.3f ms a line, one batch\n", kTimedLines + 1, 2 * kTimedLines,
                firstBatch);
    const Memory atStart = memoryNow();
    printMessageCosts(box, 2 * kTimedLines);
    producer.shift(printAppendCosts(box));

    const int lastBatchFirst = totalLines - 2 * kTimedLines + 1;
    for (int n = 2 * kTimedLines + 1; n < lastBatchFirst; n += kChunk) {
        producer.appendAndWait(n, std::min(n + kChunk - 1, lastBatchFirst - 1));
        if ((n - 1) % 20000 == 0) {
            std::printf("  ... %d lines\n", n - 1);
            std::fflush(stdout);
        }
    }

    double lastBatch = producer.timedBatch(lastBatchFirst, kTimedLines);
    std::printf("lines %6d - %6d: %8.3f ms a line, one batch\n", lastBatchFirst,
                lastBatchFirst + kTimedLines - 1, lastBatch);
    double lastSingle = producer.timedOneByOne(totalLines - kTimedLines + 1, kTimedLines);
    std::printf("lines %6d - %6d: %8.3f ms a line, one by one\n", totalLines - kTimedLines + 1,
                totalLines, lastSingle);
    const Memory atEnd = memoryNow();
    printMessageCosts(box, totalLines);
    printAppendCosts(box);

    std::printf("\nfirst/last 1,000 lines, until shown in the log box (target ratio <= 1.2):\n");
    std::printf("  one by one: %8.3f / %8.3f ms a line, ratio %.2f\n", firstSingle, lastSingle,
                lastSingle / firstSingle);
    std::printf("  one batch:  %8.3f / %8.3f ms a line, ratio %.2f\n", firstBatch, lastBatch,
                lastBatch / firstBatch);
    std::printf("total %.1f s for %d lines\n", millisecondsSince(all) / 1000.0, totalLines);
    const double perLineKb = (atEnd.privateBytes - atStart.privateBytes) / 1024.0 /
                             std::max(1, totalLines - 2 * kTimedLines);
    std::printf("memory at %d lines: working set %.1f MB, private bytes %.1f MB\n", 2 * kTimedLines,
                atStart.workingSet / kMb, atStart.privateBytes / kMb);
    std::printf("memory at %d lines: working set %.1f MB (peak %.1f MB), private bytes %.1f MB "
                "(peak %.1f MB); %.2f KB of private bytes a line\n",
                totalLines, atEnd.workingSet / kMb, atEnd.peakWorkingSet / kMb,
                atEnd.privateBytes / kMb, atEnd.peakPrivateBytes / kMb, perLineKb);
    std::fflush(stdout);
    PostMessageW(window, WM_CLOSE, 0, 0);
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1) {
        totalLines = std::max(3 * kTimedLines, std::atoi(argv[1]));
    }
    INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES};
    InitCommonControlsEx(&controls);

    tar::Win32Clock clock;
    tar::ActivityLog log(clock);
    tar::Win32MainWindow window(GetModuleHandleW(nullptr), log);
    log.setView(&window);
    if (!window.create(SW_SHOWNORMAL)) {
        std::printf("log_bench: cannot create the main window\n");
        return 1;
    }

    std::thread producer(run, std::ref(log), window.handle());
    MSG message{};
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    producer.join();
    return 0;
}
