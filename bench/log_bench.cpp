// The log box's cap: 100,000 coloured lines go through the program's own ActivityLog (with its
// log file attached, writing into a temporary folder) into its real main window, and the
// private bytes and the time a line costs until it shows are read at 1,000 lines, at the cap,
// at 10,000 and at 100,000 lines. Each is printed with its ratio to the value at the cap: the
// memory at 100,000 lines should stay within 1.2 times that at the cap, and the time a line
// should stay flat. The log file, which keeps everything, is counted at the end.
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
#include <vector>

#include "log/activity_log.h"
#include "log/log_box_lines.h"
#include "log/log_file.h"
#include "platform/win32/win32_clock.h"
#include "platform/win32/win32_log_files.h"
#include "platform/win32/win32_main_window.h"
#include "platform/win32/win32_ui_text.h"

namespace {

using Clock = std::chrono::steady_clock;

// 100,000 unless the first argument names another count (a quick look: log_bench 20000).
int totalLines = 100000;
// At each checkpoint the lines before it are timed: up to one whole round of the box (the lines
// between two rebuilds, cap - kept) in batches of 500, as bursts of log lines arrive, so the
// rebuild's cost is spread over the lines that cause it; then the last 200 one by one, each
// waiting until it shows.
constexpr int kBatch = 500;
constexpr int kTimedSingles = 200;
constexpr int kChunk = 1000;

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::string lineText(int n) {
    char number[16];
    std::snprintf(number, sizeof number, "%06d", n);
    return std::string("基准测试第 ") + number + " 行：彩色日志行，检查追加是否保持平稳";
}

// The number of the benchmark line at the start (`last` false) or the end of the box's text,
// 0 when none shows there yet. Reads a short range only, so the cost does not grow with the box.
int lineNumberAt(HWND window, bool last) {
    // The box is found afresh: a new one takes the old one's place when a block leaves.
    HWND box = FindWindowExW(window, nullptr, L"RICHEDIT50W", nullptr);
    CHARRANGE caret{};
    SendMessageW(box, EM_EXGETSEL, 0, reinterpret_cast<LPARAM>(&caret));
    const LONG end = last ? caret.cpMax : std::min<LONG>(caret.cpMax, 400);
    const LONG start = last ? std::max<LONG>(0, end - 200) : 0;
    std::wstring text(static_cast<std::size_t>(end - start) + 1, L'\0');
    TEXTRANGEW range{{start, end}, text.data()};
    SendMessageW(box, EM_GETTEXTRANGE, 0, reinterpret_cast<LPARAM>(&range));
    text.resize(wcslen(text.c_str()));
    const std::wstring marker = L"基准测试第 ";
    const auto at = last ? text.rfind(marker) : text.find(marker);
    if (at == std::wstring::npos || at + marker.size() + 6 > text.size()) {
        return 0;
    }
    return std::stoi(text.substr(at + marker.size(), 6));
}

struct Memory {
    double workingSet, privateBytes;
};

Memory memoryNow() {
    PROCESS_MEMORY_COUNTERS_EX memory{};
    memory.cb = sizeof memory;
    GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&memory),
                         sizeof memory);
    // Private bytes; Wine leaves PrivateUsage at 0 and fills the (same) commit charge.
    return {
        static_cast<double>(memory.WorkingSetSize),
        static_cast<double>(memory.PrivateUsage != 0 ? memory.PrivateUsage : memory.PagefileUsage)};
}

class Producer {
  public:
    Producer(tar::ActivityLog& log, HWND window) : log_(log), window_(window) {}

    // Appends lines [first, last] in one go and waits until the box shows the last of them,
    // painted: the paint is part of what a line costs before the user sees it.
    void appendAndWait(int first, int last) {
        for (int n = first; n <= last; ++n)
            log_.appendLog(lineText(n), 1 + n % 4);
        // Polled gently: every look is a message the interface thread has to answer.
        while (lineNumberAt(window_, true) < last)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        RedrawWindow(window_, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
    }

    // Lines [first, first + count) in batches of kBatch; ms a line.
    double timedBatches(int first, int count) {
        auto start = Clock::now();
        for (int n = first; n < first + count; n += kBatch)
            appendAndWait(n, std::min(n + kBatch, first + count) - 1);
        return millisecondsSince(start) / count;
    }

    double timedOneByOne(int first, int count) {
        auto start = Clock::now();
        for (int n = first; n < first + count; ++n)
            appendAndWait(n, n);
        return millisecondsSince(start) / count;
    }

  private:
    tar::ActivityLog& log_;
    HWND window_;
};

struct Checkpoint {
    int lines;
    double batchMs, singleMs;
    Memory memory;
    int firstShown, lastShown;
};

void printRow(const Checkpoint& row, const Checkpoint& cap) {
    constexpr double kMb = 1024.0 * 1024.0;
    std::printf("%7d  %9.1f MB  %5.2f   %8.3f ms  %5.2f   %8.3f ms  %5.2f   %6d - %6d (%d)\n",
                row.lines, row.memory.privateBytes / kMb,
                row.memory.privateBytes / cap.memory.privateBytes, row.batchMs,
                row.batchMs / cap.batchMs, row.singleMs, row.singleMs / cap.singleMs,
                row.firstShown, row.lastShown, row.lastShown - row.firstShown + 1);
}

std::size_t countFileLines(const std::wstring& folder) {
    std::size_t lines = 0;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((folder + L"\\*.log").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return 0;
    do {
        HANDLE file =
            CreateFileW((folder + L"\\" + found.cFileName).c_str(), GENERIC_READ,
                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
        std::vector<char> buffer(1 << 20);
        DWORD read = 0;
        while (ReadFile(file, buffer.data(), static_cast<DWORD>(buffer.size()), &read, nullptr) &&
               read > 0)
            lines +=
                static_cast<std::size_t>(std::count(buffer.begin(), buffer.begin() + read, '\n'));
        CloseHandle(file);
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return lines;
}

void run(tar::ActivityLog& log, tar::LogFile& logFile, const std::wstring& folder, HWND window) {
    HWND box = FindWindowExW(window, nullptr, L"RICHEDIT50W", nullptr);
    if (box == nullptr) {
        std::printf("log_bench: the main window has no log box\n");
        PostMessageW(window, WM_CLOSE, 0, 0);
        return;
    }
    Producer producer(log, window);
    const int cap = static_cast<int>(tar::kLogBoxLineCap);
    std::vector<int> marks{1000, cap, 10000, totalLines};
    std::sort(marks.begin(), marks.end());
    marks.erase(std::unique(marks.begin(), marks.end()), marks.end());

    std::printf("log box cap %d lines; past it the newest %d stay\n", cap,
                static_cast<int>(tar::kLogBoxLinesKept));
    auto all = Clock::now();
    std::vector<Checkpoint> rows;
    int done = 0;
    for (int mark : marks) {
        const int round = static_cast<int>(tar::kLogBoxLineCap - tar::kLogBoxLinesKept);
        const int timedFrom = std::max(done + 1, mark - kTimedSingles - round + 1);
        for (int n = done + 1; n < timedFrom; n += kChunk) {
            producer.appendAndWait(n, std::min(n + kChunk - 1, timedFrom - 1));
            if (n % 10000 == 1 && n > 1) {
                std::printf("  ... %d lines, %.1f s\n", n - 1, millisecondsSince(all) / 1000.0);
                std::fflush(stdout);
            }
        }
        Checkpoint row{mark, 0, 0, {}, 0, 0};
        row.batchMs = producer.timedBatches(timedFrom, mark - kTimedSingles - timedFrom + 1);
        row.singleMs = producer.timedOneByOne(mark - kTimedSingles + 1, kTimedSingles);
        row.memory = memoryNow();
        row.firstShown = lineNumberAt(window, false);
        row.lastShown = lineNumberAt(window, true);
        rows.push_back(row);
        done = mark;
        std::printf("  at %d lines: %.1f MB private, %.3f ms a line in a batch, %.3f ms one by "
                    "one, box holds lines %d - %d (%.1f s)\n",
                    mark, row.memory.privateBytes / (1024.0 * 1024.0), row.batchMs, row.singleMs,
                    row.firstShown, row.lastShown, millisecondsSince(all) / 1000.0);
        std::fflush(stdout);
    }
    const double totalSeconds = millisecondsSince(all) / 1000.0;

    const Checkpoint& atCap = *std::find_if(
        rows.begin(), rows.end(), [&](const Checkpoint& row) { return row.lines == cap; });
    std::printf("\nafter a line shows in the log box; ratios to the value at the cap (%d lines)\n",
                cap);
    std::printf("  lines  private bytes  ratio  in batches    ratio  one by one    ratio   "
                "lines in the box\n");
    for (const auto& row : rows)
        printRow(row, atCap);
    std::printf("goal: private bytes at %d lines <= 1.2 x at the cap; time a line flat\n",
                totalLines);
    std::printf("total %.1f s for %d lines\n", totalSeconds, totalLines);

    logFile.finish();
    std::printf("log file: %zu lines for %d logged (it keeps everything)\n", countFileLines(folder),
                totalLines);
    std::fflush(stdout);
    PostMessageW(window, WM_CLOSE, 0, 0);
}

std::wstring makeTempFolder() {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    std::wstring folder =
        std::wstring(temp) + L"log_bench_" + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(folder.c_str(), nullptr);
    return folder;
}

void removeFolder(const std::wstring& folder) {
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
                DeleteFileW((folder + L"\\" + found.cFileName).c_str());
        } while (FindNextFileW(search, &found));
        FindClose(search);
    }
    RemoveDirectoryW(folder.c_str());
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1) {
        totalLines = std::max(12000, std::atoi(argv[1]));
    }
    INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES};
    InitCommonControlsEx(&controls);

    const std::wstring folder = makeTempFolder();
    tar::Win32Clock clock;
    tar::Win32LogFiles files;
    tar::ActivityLog log(clock);
    tar::LogFile logFile(files, clock, log, tar::ui::narrow(folder));
    log.setRecorder(&logFile);
    logFile.start();
    tar::Win32MainWindow window(GetModuleHandleW(nullptr), log);
    log.setView(&window);
    if (!window.create(SW_SHOWNORMAL)) {
        std::printf("log_bench: cannot create the main window\n");
        return 1;
    }

    std::thread producer(run, std::ref(log), std::ref(logFile), folder, window.handle());
    MSG message{};
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    producer.join();
    log.setRecorder(nullptr);
    removeFolder(folder);
    return 0;
}
