// The settings as the program reads them when it starts: a code page 936 file with Chinese paths,
// and settings files a user could break.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "support/e2e.h"

namespace e2e {
namespace {

const char* const kSettingsUpdated = "～★　软件设置已更新　★～";

// The log's levelled lines (the banner has none) as "[tag] text", once start-up has written them.
std::vector<std::string> startupLines(const Program& program) {
    // Polls every 400 ms until two reads in a row match and the text holds the settings-updated
    // line, so later start-up lines are in; after the 10 s time-out it parses whatever the last
    // poll read.
    std::string last;
    waitUntil(
        [&] {
            std::string now = program.logText();
            bool settled = now == last && now.find(kSettingsUpdated) != std::string::npos;
            last = now;
            return settled;
        },
        10s, 400ms);
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < last.size()) {
        std::size_t end = last.find_first_of("\r\n", at);
        // When no break follows, npos as the length takes the rest of the text.
        std::string line = last.substr(at, end == std::string::npos ? end : end - at);
        // Keeps only lines that open with '[' and run past 19 bytes. The first 8 bytes are the
        // tag: '[', two Chinese characters of 3 UTF-8 bytes each, and ']'. Bytes 8 to 18 are
        // dropped, and the text from byte 19 on is joined to the tag by one blank.
        if (line.starts_with("[") && line.size() > 19) {
            lines.push_back(line.substr(0, 8) + " " + line.substr(19));
        }
        // A "\r\n" pair leaves an empty line between its two bytes, which the '[' check drops.
        at = end == std::string::npos ? last.size() : end + 1;
    }
    return lines;
}

TEST(SettingsAtStartup, ReadsChinesePathsAndWarnsWhenOnlyTheAIRunFileExists) {
    TempDir dir(L"设置 R&D");
    const std::wstring aiFile = dir.file(L"人工智能 服务.py");
    ASSERT_TRUE(writeBytes(aiFile, "print('ai')\n"));
    // The Tessel path names a file never written, which brings the two warnings. The AI path has
    // blanks around it, and the expected lines show it still counts as existing.
    const std::string settings =
        "[TesselAIRun]\r\nTesselPath=" + narrow(dir.file(L"缺少的启动.bat")) +
        "\r\nAIPath=  " + narrow(aiFile) + "  \r\nCloudUrl=\r\nAutoRunAI=0\r\nGuard=1\r\n";
    Program program(dir, settings);
    // A copy taken before the start, to show that reading the settings leaves the file as it was.
    const auto before = readBytes(dir.file(kSettingsFileName));
    ASSERT_TRUE(program.start());
    ASSERT_NE(program.waitForMainWindow(), nullptr);
    // The last expected warning, so start-up has got that far before the lines are gathered.
    ASSERT_TRUE(program.waitForLog("将以独立 AI 运行方式启动")) << program.logText();

    EXPECT_EQ(startupLines(program),
              (std::vector<std::string>{"[成功] ～★　软件设置已更新　★～",
                                        "[警告] —☆　Tessel DRX 运行文件不存在　☆—",
                                        "[警告] —☆　将以独立 AI 运行方式启动　☆—"}));
    // Reading never writes.
    EXPECT_EQ(readBytes(dir.file(kSettingsFileName)), before);
    saveScreenshot(program.mainWindow(), L"settings_startup_ai_only");
}

struct BrokenSettingsCase {
    const char* name;
    // Prepares the settings file in the folder; returns what must stay true afterwards.
    std::function<std::function<bool()>(const TempDir&)> prepare;
    std::vector<std::string> expectedLines;
};

// A fixed seed makes every call return the same 5000 bytes, so the garbage case can check the file
// against a fresh call.
std::string garbageBytes() {
    std::string bytes;
    unsigned seed = 7;
    for (int i = 0; i < 5000; ++i) {
        seed = seed * 1103515245u + 12345u;
        // The char keeps bits 16 to 23 of the seed.
        bytes += static_cast<char>(seed >> 16);
    }
    return bytes;
}

class BrokenSettingsFile : public ::testing::TestWithParam<BrokenSettingsCase> {};

TEST_P(BrokenSettingsFile, ProgramStartsWithWhatItCouldReadAndKeepsTheFile) {
    const auto& c = GetParam();
    TempDir dir(L"坏的 设置");
    Program program(dir);
    // Runs before the start, so the program meets the broken file as it comes up; the returned
    // check runs only after the lines are compared.
    auto stillIntact = c.prepare(dir);
    ASSERT_TRUE(program.start());
    ASSERT_NE(program.waitForMainWindow(), nullptr);
    ASSERT_TRUE(program.waitForLog(kSettingsUpdated)) << program.logText();
    EXPECT_EQ(startupLines(program), c.expectedLines);
    EXPECT_TRUE(program.isRunning());
    EXPECT_TRUE(stillIntact()) << c.name;
    saveScreenshot(program.mainWindow(), std::wstring(L"settings_startup_") + widen(c.name));
}

// Holds the settings file open with no sharing, as another program can.
struct Locker {
    // Left INVALID_HANDLE_VALUE once released, so the destructor never closes a handle twice.
    HANDLE handle = INVALID_HANDLE_VALUE;
    ~Locker() {
        if (handle != INVALID_HANDLE_VALUE) {
            CloseHandle(handle);
        }
    }
};

INSTANTIATE_TEST_SUITE_P(
    Cases, BrokenSettingsFile,
    ::testing::Values(
        BrokenSettingsCase{"missing",
                           [](const TempDir& dir) -> std::function<bool()> {
                               // Nothing is written, and the check asserts the program did not
                               // create the file.
                               auto path = dir.file(kSettingsFileName);
                               return [path] { return !fileExists(path); };
                           },
                           {"[成功] ～★　软件设置已更新　★～"}},
        BrokenSettingsCase{"directory",
                           [](const TempDir& dir) -> std::function<bool()> {
                               auto path = dir.file(kSettingsFileName);
                               // A folder at the settings file's path, which must still be a
                               // folder afterwards.
                               CreateDirectoryW(path.c_str(), nullptr);
                               return [path] {
                                   DWORD attributes = GetFileAttributesW(path.c_str());
                                   return attributes != INVALID_FILE_ATTRIBUTES &&
                                          (attributes & FILE_ATTRIBUTE_DIRECTORY);
                               };
                           },
                           {"[成功] ～★　软件设置已更新　★～"}},
        BrokenSettingsCase{"garbage",
                           [](const TempDir& dir) -> std::function<bool()> {
                               auto path = dir.file(kSettingsFileName);
                               writeBytes(path, garbageBytes());
                               return [path] { return readBytes(path) == garbageBytes(); };
                           },
                           {"[成功] ～★　软件设置已更新　★～"}},
        BrokenSettingsCase{"locked",
                           [](const TempDir& dir) -> std::function<bool()> {
                               auto path = dir.file(kSettingsFileName);
                               writeBytes(path, "[TesselAIRun]\r\nGuard=1\r\n");
                               // Shared so that each copy of the check and the test parameter hold
                               // one handle. The check closes it before reading, since the
                               // no-sharing open would make the read fail.
                               auto locker = std::make_shared<Locker>();
                               locker->handle = CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr,
                                                            OPEN_EXISTING, 0, nullptr);
                               return [path, locker] {
                                   CloseHandle(locker->handle);
                                   locker->handle = INVALID_HANDLE_VALUE;
                                   return readBytes(path) == "[TesselAIRun]\r\nGuard=1\r\n";
                               };
                           },
                           {"[警告] —☆　设置文件无法读取　☆—", "[成功] ～★　软件设置已更新　★～"}}),
    [](const ::testing::TestParamInfo<BrokenSettingsCase>& param) { return param.param.name; });

} // namespace
} // namespace e2e
