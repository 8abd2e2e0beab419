// The daily log file of the real program under Wine: its bytes (byte-order mark, CRLF, the full
// date before each line, Chinese intact), one file across two runs, the exit line, and the menu
// item that shows the log folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cwctype>
#include <set>

#include "support/e2e.h"

namespace e2e {
namespace {

constexpr char kBom[] = "\xEF\xBB\xBF";

std::wstring logsFolder(const TempDir& dir) {
    return dir.file(L"logs");
}

// The program's log files in the folder (names exactly of the daily pattern).
std::vector<std::wstring> logFiles(const TempDir& dir) {
    std::vector<std::wstring> found;
    for (const auto& name : listDir(logsFolder(dir))) {
        if (name.size() == 26 && name.rfind(L"TesselAIRun-", 0) == 0 && name.substr(22) == L".log")
            found.push_back(name);
    }
    return found;
}

std::string fileBytes(const TempDir& dir) {
    const auto files = logFiles(dir);
    if (files.size() != 1)
        return {};
    return readBytes(logsFolder(dir) + L"\\" + files[0]).value_or("");
}

// Lines split at CRLF; the text after the last CRLF (none in a good file) is dropped.
std::vector<std::string> splitCrLf(std::string_view text) {
    std::vector<std::string> lines;
    for (std::size_t at = 0;;) {
        const auto end = text.find("\r\n", at);
        if (end == std::string_view::npos)
            return lines;
        lines.emplace_back(text.substr(at, end - at));
        at = end + 2;
    }
}

// The window's lines (the rich edit gives its line ends as CR or CRLF).
std::vector<std::string> windowLines(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    for (char c : text) {
        if (c == '\r' || c == '\n') {
            if (!line.empty())
                lines.push_back(line);
            line.clear();
        } else {
            line += c;
        }
    }
    if (!line.empty())
        lines.push_back(line);
    return lines;
}

bool isDigits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "yyyy-mm-dd hh:mm:ss " at the start of a line.
bool hasDateAndTime(std::string_view line) {
    return line.size() > 20 && isDigits(line.substr(0, 4)) && line[4] == '-' &&
           isDigits(line.substr(5, 2)) && line[7] == '-' && isDigits(line.substr(8, 2)) &&
           line[10] == ' ' && isDigits(line.substr(11, 2)) && line[13] == ':' &&
           isDigits(line.substr(14, 2)) && line[16] == ':' && isDigits(line.substr(17, 2)) &&
           line[19] == ' ';
}

// "[成功] 07:48:08  text" in the window is "2026-12-13 07:48:08 [成功] text" in the file.
std::string fileFormOf(const std::string& windowLine, const std::string& date) {
    const auto close = windowLine.find("] ");
    return date + " " + windowLine.substr(close + 2, 8) + " " + windowLine.substr(0, close + 1) +
           " " + windowLine.substr(close + 2 + 8 + 2);
}

std::string todayText() {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    char text[16];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u", now.wYear, now.wMonth, now.wDay);
    return text;
}

class LogFileOnDisk : public ::testing::Test {
  protected:
    void startAndWaitForSettings(Program& program) {
        ASSERT_TRUE(program.start());
        ASSERT_NE(program.waitForMainWindow(), nullptr) << "exit code " << program.exitCode();
        ASSERT_TRUE(program.waitForLog("软件设置已更新")) << program.logText();
    }

    TempDir dir{L"日志 R&D"};
};

TEST_F(LogFileOnDisk, HoldsEveryWindowLineWithItsDateAsUtf8WithBomAndCrLf) {
    Program program{dir};
    startAndWaitForSettings(program);
    const std::string window = program.logText();
    const auto shown = windowLines(window);
    ASSERT_GE(shown.size(), 6u) << window;

    // Within a moment the file holds the same lines.
    ASSERT_TRUE(waitUntil([&] { return splitCrLf(fileBytes(dir)).size() >= shown.size(); }, 5s))
        << "files: " << logFiles(dir).size() << "\n"
        << fileBytes(dir);
    const auto files = logFiles(dir);
    ASSERT_EQ(files.size(), 1u);
    const std::string date = narrow(files[0].substr(12, 10));
    // The day the program read from its clock, which is this machine's today (or, just after
    // midnight, yesterday).
    const std::string today = todayText();
    EXPECT_TRUE(date == today || date < today) << date << " vs " << today;

    const std::string bytes = fileBytes(dir);
    ASSERT_EQ(bytes.compare(0, 3, kBom), 0) << "no byte-order mark";
    // Every line break is CRLF.
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\n') {
            ASSERT_TRUE(i > 0 && bytes[i - 1] == '\r') << "a bare LF at byte " << i;
        }
        if (bytes[i] == '\r') {
            ASSERT_TRUE(i + 1 < bytes.size() && bytes[i + 1] == '\n') << "a bare CR at byte " << i;
        }
    }
    ASSERT_EQ(bytes.substr(bytes.size() - 2), "\r\n");
    const auto lines = splitCrLf(std::string_view(bytes).substr(3));
    ASSERT_EQ(lines.size(), shown.size()) << bytes;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        ASSERT_TRUE(hasDateAndTime(lines[i])) << lines[i];
        EXPECT_EQ(lines[i].substr(0, 10), date) << lines[i];
        if (shown[i][0] == '[') {
            // A levelled line: the same clock reading as the window's, tag after the time.
            EXPECT_EQ(lines[i], fileFormOf(shown[i], date));
        } else {
            // A banner line: unchanged after the date and time.
            EXPECT_EQ(lines[i].substr(20), shown[i]);
        }
    }
    EXPECT_EQ(lines[0].substr(20), "～★　欢迎使用 Tessel AI 后台管理　★～");
    EXPECT_EQ(lines[1].substr(20, std::string("　　当前版本：").size()), "　　当前版本：");
    EXPECT_NE(bytes.find(" [成功] ～★　软件设置已更新　★～\r\n"), std::string::npos) << bytes;

    // At the end of the program (which stops the services, saying so), the exit line comes
    // last; nothing written before changes.
    ASSERT_TRUE(program.requestExit());
    const std::string afterExit = fileBytes(dir);
    EXPECT_EQ(afterExit.compare(0, bytes.size(), bytes), 0);
    const auto last = splitCrLf(afterExit).back();
    EXPECT_TRUE(hasDateAndTime(last)) << last;
    EXPECT_EQ(last.substr(19), " [提示] ～★　后台管理已退出　★～");
}

TEST_F(LogFileOnDisk, ASecondRunAppendsItsBannerToTheSameDaysFile) {
    {
        Program first{dir};
        startAndWaitForSettings(first);
        ASSERT_TRUE(first.requestExit());
    }
    const std::size_t firstRun = splitCrLf(fileBytes(dir)).size();
    ASSERT_GT(firstRun, 6u);

    Program second{dir};
    startAndWaitForSettings(second);
    const auto settingsLines = [&] {
        const std::string bytes = fileBytes(dir);
        std::size_t count = 0;
        for (auto at = bytes.find("软件设置已更新"); at != std::string::npos;
             at = bytes.find("软件设置已更新", at + 1))
            ++count;
        return count;
    };
    ASSERT_TRUE(waitUntil([&] { return settingsLines() == 2; }, 5s)) << fileBytes(dir);
    const std::string bytes = fileBytes(dir);
    const auto lines = splitCrLf(bytes);
    // One byte-order mark, at the start; the second run opens with its banner (the version).
    EXPECT_EQ(bytes.find(kBom), 0u);
    EXPECT_EQ(bytes.find(kBom, 1), std::string::npos);
    ASSERT_GT(lines.size(), firstRun + 1);
    EXPECT_EQ(lines[firstRun - 1].substr(19), " [提示] ～★　后台管理已退出　★～");
    EXPECT_EQ(lines[firstRun].substr(20), "～★　欢迎使用 Tessel AI 后台管理　★～");
    EXPECT_NE(lines[firstRun + 1].find("当前版本："), std::string::npos);
}

// Processes that show a folder under Wine (a file manager window), started by the menu item.
std::set<DWORD> fileManagerProcesses() {
    std::set<DWORD> pids;
    for (const auto& process : listProcesses()) {
        std::wstring name = process.exeName;
        for (auto& c : name)
            c = static_cast<wchar_t>(std::towlower(c));
        if (name == L"explorer.exe" || name == L"winefile.exe" || name == L"winebrowser.exe")
            pids.insert(process.pid);
    }
    return pids;
}

TEST_F(LogFileOnDisk, OpenLogFolderMakesTheFolderAndShowsItWithoutAnError) {
    Program program{dir};
    startAndWaitForSettings(program);
    // The start wrote its lines; once they are in the file nothing more comes while idle.
    ASSERT_TRUE(
        waitUntil([&] { return fileBytes(dir).find("软件设置已更新") != std::string::npos; }, 5s));
    removeTree(logsFolder(dir));
    ASSERT_FALSE(fileExists(logsFolder(dir)));
    const auto before = fileManagerProcesses();

    for (int time = 1; time <= 2; ++time) {
        // From the tray menu the first time, from the log's menu the second (folder there).
        HWND menu = time == 1 ? program.openTrayMenu() : program.openLogMenu();
        ASSERT_NE(menu, nullptr);
        // "打开日志文件夹" stands just above "退出后台管理", the last item.
        if (!chooseMenuItem(menu, L"打开日志文件夹"))
            chooseMenuItemAt(menu, 2, true);
        EXPECT_TRUE(waitUntil([&] { return fileExists(logsFolder(dir)); }, 5s)) << "run " << time;
        EXPECT_TRUE(waitUntil([&] { return findOpenMenu(program.pid()) == nullptr; }, 3s));
        // No message box, and the program runs on.
        EXPECT_FALSE(waitUntil([&] { return findDialog(program.pid(), L"") != nullptr; }, 1s));
        EXPECT_TRUE(program.isRunning());
    }
    // The shell shows the folder: a file manager window named after it.
    EXPECT_TRUE(waitUntil([] { return FindWindowW(nullptr, L"logs") != nullptr; }, 10s));
    saveScreen(L"log-folder-opened");

    // Whatever file manager the shell started goes again; the desktop's own stays.
    for (DWORD pid : fileManagerProcesses()) {
        if (!before.count(pid))
            killProcess(pid);
    }
}

} // namespace
} // namespace e2e
