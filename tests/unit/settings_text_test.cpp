/*
 * Tests the settings text helpers: blank trimming, line-break removal, file-name extraction from
 * paths, and fileExists against FakeFiles, including wildcard patterns. Each test is a table of
 * inputs and expected outputs.
 */
#include <gtest/gtest.h>

#include <string>

#include "fakes/fake_files.h"
#include "settings/settings_text.h"

namespace tar {
namespace {

// Only ASCII spaces are trimmed; tabs and ideographic spaces stay. The string ends at its first
// zero byte, so the 7-byte " ab\0 cd" gives "ab".
TEST(TrimBlanks, RemovesSpacesOnlyAndEndsAtAZeroByte) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"  D:\\srv\\start.bat  ", "D:\\srv\\start.bat"},
        {"\tD:\\x ", "\tD:\\x"},
        {"a b", "a b"},
        {"   ", ""},
        {"", ""},
        {"\xe3\x80\x80中\xe3\x80\x80", "\xe3\x80\x80中\xe3\x80\x80"}, // ideographic spaces stay
        {std::string(" ab\0 cd", 7), "ab"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(trimBlanks(c.in), c.out) << '[' << c.in << ']';
    }
}

TEST(WithoutLineBreaks, TakesOutEveryKindOfBreak) {
    EXPECT_EQ(withoutLineBreaks("a\r\nb\nc\rd\n\r"), "abcd");
    EXPECT_EQ(withoutLineBreaks("\r\n\r\n"), "");
    EXPECT_EQ(withoutLineBreaks("\tD:\\服务 x"), "\tD:\\服务 x");
}

// Without the extension, only the part after the last dot goes, so "my file.tar.gz" gives "my
// file.tar". A name that starts with its only dot, like ".env", becomes empty.
TEST(FileNameOf, FollowsThePathParsingRules) {
    struct Case {
        const char* path;
        bool keepExtension;
        const char* name;
    } cases[] = {
        {"C:\\ai\\main.py", true, "main.py"},
        {"C:\\ai\\main.py", false, "main"},
        {"C:\\ai\\", true, ""},
        {"C:\\dir\\", false, ""},
        {"", true, ""},
        {"main.py", true, "main.py"},
        {"C:/ai/main.py", true, "main.py"},
        {"C:main.py", true, "main.py"},
        {"C:", true, "C:"},
        {"C:\\ai\\\\x.py", true, "x.py"},
        {"C:\\ai/", true, "ai/"},
        {"\\\\server\\share\\", true, ""},
        {"C:\\a.b\\run", false, "run"},
        {"C:\\ai\\my file.tar.gz", false, "my file.tar"},
        {"C:\\ai\\v1.0 final", false, "v1.0 final"},
        {"C:\\ai\\.env", false, ""},
        {"D:\\服务\\人工智能.py", false, "人工智能"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fileNameOf(c.path, c.keepExtension), c.name)
            << c.path << " keepExtension=" << c.keepExtension;
    }
}

// A directory counts as false even though the path exists, and an empty path is false.
TEST(FileExists, OnlyAFileFoundByThePathOrPatternCounts) {
    test::FakeFiles files;
    files.putFile("C:\\srv\\start.bat", "");
    files.putFile("C:\\srv\\zz.bat", "");
    files.putDirectory("C:\\srv");
    files.putDirectory("C:\\srv\\a.bat");
    files.putFile("D:\\R&D (x86)\\人工智能.py", "");
    struct Case {
        const char* path;
        bool exists;
    } cases[] = {
        {"C:\\srv\\start.bat", true}, {"", false},
        {"C:\\srv", false},           {"C:\\srv\\missing.bat", false},
        {"C:\\srv\\s*.bat", true},    {"C:\\srv\\start.ba?", true},
        {"C:\\srv\\*.bat", false}, // the first match is the directory a.bat
        {"C:\\srv\\*.cmd", false},    {"D:\\R&D (x86)\\人工智能.py", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fileExists(files, c.path), c.exists) << c.path;
    }
}

} // namespace
} // namespace tar
