// The program's file access on the real file system: a save replaces the settings file whole or
// not at all, whatever holds or protects the old one.
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>

#include "platform/win32/win32_code_page.h"
#include "platform/win32/win32_files.h"
#include "support/e2e.h"

namespace e2e {
namespace {

const std::string kOld = "[TesselAIRun]\r\nGuard=1\r\n";
const std::string kNew = "[TesselAIRun]\r\nGuard=0\r\nAIPath=D:\\\xb7\xfe\xce\xf1\\ai.py\r\n";

struct FilesFixture : ::testing::Test {
    TempDir dir{L"保存 R&D (x86)"};
    std::wstring path = dir.file(L"TesselAIRun.ini");
    tar::Win32Files files;
    // Nothing but the settings file may be left in the folder: no half-written temporary file.
    bool onlyTheSettingsFileLeft() {
        return listDir(dir.path()) == std::vector<std::wstring>{L"TesselAIRun.ini"};
    }
};

TEST_F(FilesFixture, SaveReplacesTheWholeFile) {
    ASSERT_TRUE(writeBytes(path, kOld + std::string(5000, 'x')));
    EXPECT_TRUE(files.replaceBytes(narrow(path), kNew));
    EXPECT_EQ(readBytes(path), kNew);
    EXPECT_TRUE(onlyTheSettingsFileLeft());
    EXPECT_EQ(files.readBytes(narrow(path)), kNew);
}

TEST_F(FilesFixture, SaveThatCannotReplaceKeepsTheOldFile) {
    struct Case {
        const char* name;
        std::function<std::function<void()>()> hold; // returns the release
    } cases[] = {
        {"read-only file",
         [&]() -> std::function<void()> {
             SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY);
             return [&] { SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL); };
         }},
        {"held open without sharing",
         [&]() -> std::function<void()> {
             HANDLE held =
                 CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
             return [held] { CloseHandle(held); };
         }},
        {"held open by an editor that shares reading and writing",
         [&]() -> std::function<void()> {
             HANDLE held = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                       0, nullptr);
             return [held] { CloseHandle(held); };
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(writeBytes(path, kOld));
        auto release = c.hold();
        EXPECT_FALSE(files.replaceBytes(narrow(path), kNew));
        release();
        EXPECT_EQ(readBytes(path), kOld);
        EXPECT_TRUE(onlyTheSettingsFileLeft());
    }
}

TEST_F(FilesFixture, ReadsAFileThatAnotherProgramHasOpen) {
    ASSERT_TRUE(writeBytes(path, kOld));
    HANDLE held =
        CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(files.readBytes(narrow(path)), kOld);
    CloseHandle(held);
    HANDLE locked = CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(files.readBytes(narrow(path)), std::nullopt);
    CloseHandle(locked);
}

TEST_F(FilesFixture, SaveIntoAMissingFolderOrOverAFolderFails) {
    EXPECT_FALSE(files.replaceBytes(narrow(dir.file(L"缺少\\TesselAIRun.ini")), kNew));
    ASSERT_TRUE(CreateDirectoryW(path.c_str(), nullptr));
    EXPECT_FALSE(files.replaceBytes(narrow(path), kNew));
    EXPECT_EQ(files.findFirst(narrow(path)), tar::PathKind::Directory);
    EXPECT_EQ(files.readBytes(narrow(path)), std::nullopt);
}

TEST_F(FilesFixture, FindFirstTakesWildcardsAndChinesePaths) {
    ASSERT_TRUE(writeBytes(dir.file(L"启动 服务.bat"), ""));
    EXPECT_EQ(files.findFirst(narrow(dir.file(L"启动 服务.bat"))), tar::PathKind::File);
    EXPECT_EQ(files.findFirst(narrow(dir.file(L"启动*.bat"))), tar::PathKind::File);
    EXPECT_EQ(files.findFirst(narrow(dir.file(L"*.cmd"))), tar::PathKind::Missing);
    EXPECT_EQ(files.findFirst(""), tar::PathKind::Missing);
    EXPECT_TRUE(files.isDirectory(narrow(dir.path())));
}

TEST(CodePage936, ConvertsBothWaysAndReportsWhatItCannotHold) {
    tar::Win32CodePage codePage;
    bool lossless = false;
    EXPECT_EQ(codePage.utf8ToCp936("D:\\服务\\启动.bat", &lossless),
              "D:\\\xb7\xfe\xce\xf1\\\xc6\xf4\xb6\xaf.bat");
    EXPECT_TRUE(lossless);
    EXPECT_EQ(codePage.cp936ToUtf8("D:\\\xb7\xfe\xce\xf1\\\xc6\xf4\xb6\xaf.bat"),
              "D:\\服务\\启动.bat");
    EXPECT_EQ(codePage.utf8ToCp936("D:\\한국\\a.py", &lossless), "D:\\??\\a.py");
    EXPECT_FALSE(lossless);
    EXPECT_EQ(codePage.utf8ToCp936("", &lossless), "");
    EXPECT_TRUE(lossless);
}

TEST(CodePage936, ALookAlikeIsNoLosslessConversion) {
    tar::Win32CodePage codePage;
    // Characters the code page lacks but would write as a look-alike by best fit (the yen sign
    // as the full-width yen, an accented capital as its small letter, a superscript as its
    // digit), Korean and an emoji: none of them is held, each becomes '?'.
    struct Case {
        const char* text;
        const char* bytes;
    } cases[] = {
        {"D:\\¥\\a.py", "D:\\?\\a.py"}, // best fit: ￥
        {"D:\\À\\a.py", "D:\\?\\a.py"}, // best fit: à
        {"x²", "x?"},                   // best fit: 2
        {"D:\\한국\\a.py", "D:\\??\\a.py"},
        {"http://😀", nullptr}, // two UTF-16 units: one '?' or two, as the system counts
    };
    for (const Case& c : cases) {
        bool lossless = true;
        const std::string bytes = codePage.utf8ToCp936(c.text, &lossless);
        if (c.bytes != nullptr) {
            EXPECT_EQ(bytes, c.bytes) << c.text;
        } else {
            EXPECT_TRUE(bytes == "http://?" || bytes == "http://??") << bytes;
        }
        EXPECT_FALSE(lossless) << c.text;
    }
    // What the code page holds comes back unchanged and counts as held: the full-width yen,
    // the small accented letter, the middle dot, the ideographic space.
    for (const char* text : {"￥", "à", "·", "　", "D:\\服务 R&D\\启动.bat"}) {
        bool lossless = false;
        EXPECT_EQ(codePage.cp936ToUtf8(codePage.utf8ToCp936(text, &lossless)), text) << text;
        EXPECT_TRUE(lossless) << text;
    }
}

TEST(ProgramDirectory, IsTheFolderOfTheRunningExe) {
    tar::Win32Files files;
    wchar_t exe[MAX_PATH];
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    std::wstring folder(exe);
    folder.resize(folder.find_last_of(L'\\'));
    EXPECT_EQ(files.programDirectory(), narrow(folder));
}

} // namespace
} // namespace e2e
