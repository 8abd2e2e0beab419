/*
 * Tests ProfileFile, which holds ini text as bytes: read finds a key's value in a section and
 * returns nothing when the section or key is absent, write changes only that key's line or adds
 * it, and bytes gives the content back. Read cases cover blanks, quotes, case, duplicates,
 * line-break styles, byte-order marks, code page 936 bytes and a length cap that never splits a
 * character. Write cases check that every other byte of the file is kept and that the written
 * value reads back the same. A last test feeds binary bytes and expects the file to survive and
 * take a new key.
 */
#include <gtest/gtest.h>

#include <string>

#include "settings/profile.h"

namespace tar {
namespace {

// Every case reads and writes this one section name; names match regardless of case, as a case
// below shows.
constexpr const char* kSection = "TesselAIRun";

struct ReadCase {
    const char* name;
    std::string file;
    const char* key;
    std::optional<std::string> expected;
};

class ProfileRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ProfileRead, DeliversWhatTheProfileFunctionsDeliver) {
    const auto& c = GetParam();
    // Only the first matching section and the first matching key count; a bare name or a commented
    // line yields nullopt, not an empty string.
    EXPECT_EQ(ProfileFile(c.file).read(kSection, c.key), c.expected) << c.name;
}

// Passes the bytes through untouched; it only marks a literal as code page 936 bytes rather than
// UTF-8.
std::string cp936(const char* bytes) {
    return bytes;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProfileRead,
    ::testing::Values(
        ReadCase{"plain", "[TesselAIRun]\r\nAIPath=C:\\ai\\main.py\r\n", "AIPath",
                 "C:\\ai\\main.py"},
        ReadCase{"blanks around name and value, spaces and tabs",
                 "[TesselAIRun]\r\n \t TesselPath \t=  \tD:\\srv\\start.bat \t \r\n", "TesselPath",
                 "D:\\srv\\start.bat"},
        ReadCase{"blanks inside the value stay", "[TesselAIRun]\r\nAIPath= C:\\a b\\x.py \r\n",
                 "AIPath", "C:\\a b\\x.py"},
        ReadCase{"double quotes dropped", "[TesselAIRun]\r\nAIPath=\"C:\\a b\\x.py\"\r\n", "AIPath",
                 "C:\\a b\\x.py"},
        ReadCase{"single quotes dropped", "[TesselAIRun]\r\nAIPath='x'\r\n", "AIPath", "x"},
        ReadCase{"unmatched quote kept", "[TesselAIRun]\r\nAIPath=\"x'\r\n", "AIPath", "\"x'"},
        ReadCase{"a lone quote kept", "[TesselAIRun]\r\nAIPath=\"\r\n", "AIPath", "\""},
        ReadCase{"empty value", "[TesselAIRun]\r\nCloudUrl=\r\n", "CloudUrl", ""},
        ReadCase{"names in another case", "[tesselairun]\r\nguard=1\r\n", "Guard", "1"},
        ReadCase{"first of duplicate keys", "[TesselAIRun]\r\nGuard=1\r\nGuard=0\r\n", "Guard",
                 "1"},
        ReadCase{"only the first of duplicate sections",
                 "[TesselAIRun]\r\nGuard=1\r\n[TesselAIRun]\r\nAIPath=x\r\n", "AIPath",
                 std::nullopt},
        ReadCase{"key in another section", "[Other]\r\nAIPath=x\r\n[TesselAIRun]\r\n", "AIPath",
                 std::nullopt},
        ReadCase{"key before any section", "AIPath=x\r\n[TesselAIRun]\r\n", "AIPath", std::nullopt},
        ReadCase{"missing section", "[Other]\r\nAIPath=x\r\n", "AIPath", std::nullopt},
        ReadCase{"a bare name reads as missing", "[TesselAIRun]\r\nAIPath\r\n", "AIPath",
                 std::nullopt},
        ReadCase{"commented out", "[TesselAIRun]\r\n;AIPath=x\r\n", "AIPath", std::nullopt},
        ReadCase{"LF-only lines", "[TesselAIRun]\nGuard=1\nAIPath=x\n", "AIPath", "x"},
        ReadCase{"CR-only lines", "[TesselAIRun]\rGuard=1\rAIPath=x\r", "AIPath", "x"},
        ReadCase{"no final line break", "[TesselAIRun]\r\nAIPath=x", "AIPath", "x"},
        ReadCase{"blanks in the section header", "  [ TesselAIRun ]  \r\nAIPath=x\r\n", "AIPath",
                 "x"},
        ReadCase{"'=' inside the value", "[TesselAIRun]\r\nCloudUrl=http://h/?a=1&b=2\r\n",
                 "CloudUrl", "http://h/?a=1&b=2"},
        ReadCase{"value ends at a zero byte", std::string("[TesselAIRun]\r\nAIPath=ab\0cd\r\n", 24),
                 "AIPath", "ab"},
        ReadCase{"code page 936 value with ']' and '\\' trail bytes",
                 cp936("[TesselAIRun]\r\nAIPath=D:\\\xb7\x5d\\\xd5\x5c.py\r\n"), "AIPath",
                 cp936("D:\\\xb7\x5d\\\xd5\x5c.py")},
        ReadCase{"UTF-8 file with a byte-order mark", "\xEF\xBB\xBF[TesselAIRun]\r\nAIPath=x\r\n",
                 "AIPath", "x"},
        ReadCase{"empty file", "", "AIPath", std::nullopt}));

// The value is longer than the cap; the read is cut to exactly kMaxProfileValueBytes, and the key
// after the long line is still found.
TEST(ProfileReadLength, ValueIsCutAtTheBufferSize) {
    std::string longValue(20000, 'a');
    ProfileFile file("[TesselAIRun]\r\nAIPath=" + longValue + "\r\nGuard=1\r\n");
    EXPECT_EQ(file.read(kSection, "AIPath"), std::string(kMaxProfileValueBytes, 'a'));
    EXPECT_EQ(file.read(kSection, "Guard"), "1");
}

TEST(ProfileReadLength, CutNeverSplitsACharacter) {
    // "中" is D6 D0 in code page 936 and E4 B8 AD in UTF-8: the cut at 10,239 bytes falls inside
    // it.
    std::string cp936Value = std::string(kMaxProfileValueBytes - 1, 'a') + "\xD6\xD0";
    // Code page 936 is read when there is no byte-order mark; the two-byte character starting at
    // the last allowed byte is dropped whole.
    EXPECT_EQ(
        ProfileFile("[TesselAIRun]\r\nAIPath=" + cp936Value + "\r\n").read(kSection, "AIPath"),
        std::string(kMaxProfileValueBytes - 1, 'a'));
    // With a byte-order mark the file reads as UTF-8; the three-byte character crosses the cap, so
    // all three bytes go.
    std::string utf8Value = std::string(kMaxProfileValueBytes - 2, 'a') + "中";
    EXPECT_EQ(ProfileFile("\xEF\xBB\xBF[TesselAIRun]\r\nAIPath=" + utf8Value + "\r\n")
                  .read(kSection, "AIPath"),
              std::string(kMaxProfileValueBytes - 2, 'a'));
}

struct WriteCase {
    const char* name;
    std::string before;
    const char* key;
    const char* value;
    std::string after;
};

class ProfileWrite : public ::testing::TestWithParam<WriteCase> {};

// Each case compares the whole resulting file and also reads the value back, so a write that reads
// wrongly fails too.
TEST_P(ProfileWrite, ChangesOnlyTheKeysLine) {
    const auto& c = GetParam();
    ProfileFile file(c.before);
    file.write(kSection, c.key, c.value);
    EXPECT_EQ(file.bytes(), c.after) << c.name;
    EXPECT_EQ(file.read(kSection, c.key), c.value) << c.name;
}

// Replaced lines take the form name=value with the existing name's spelling, and new lines always
// end in CR LF whatever the file uses.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProfileWrite,
    ::testing::Values(
        WriteCase{"creates the file's content", "", "Guard", "1", "[TesselAIRun]\r\nGuard=1\r\n"},
        WriteCase{"replaces the value", "[TesselAIRun]\r\nGuard=0\r\nAIPath=x\r\n", "Guard", "1",
                  "[TesselAIRun]\r\nGuard=1\r\nAIPath=x\r\n"},
        WriteCase{"replaces a blank-padded line, keeping the name's spelling",
                  "[TesselAIRun]\r\n  guard  =  0  \r\nAIPath=x\r\n", "Guard", "1",
                  "[TesselAIRun]\r\nguard=1\r\nAIPath=x\r\n"},
        WriteCase{"appends at the end of the section, before the blank lines and the next one",
                  "[TesselAIRun]\r\nAIPath=x\r\n\r\n[Other]\r\nk=v\r\n", "Guard", "1",
                  "[TesselAIRun]\r\nAIPath=x\r\nGuard=1\r\n\r\n[Other]\r\nk=v\r\n"},
        WriteCase{"appends to an empty section", "[TesselAIRun]\r\n[Other]\r\n", "Guard", "0",
                  "[TesselAIRun]\r\nGuard=0\r\n[Other]\r\n"},
        WriteCase{"appends after a last line without a break", "[TesselAIRun]\r\nAIPath=x", "Guard",
                  "1", "[TesselAIRun]\r\nAIPath=x\r\nGuard=1\r\n"},
        WriteCase{"appends after a last line ending in a lone CR", "[TesselAIRun]\rAIPath=x\r",
                  "Guard", "1", "[TesselAIRun]\rAIPath=x\rGuard=1\r\n"},
        WriteCase{"adds the section after the others", "[Other]\r\nk=v", "Guard", "1",
                  "[Other]\r\nk=v\r\n[TesselAIRun]\r\nGuard=1\r\n"},
        WriteCase{"replaces only the first of duplicate keys",
                  "[TesselAIRun]\r\nGuard=0\r\nGuard=0\r\n", "Guard", "1",
                  "[TesselAIRun]\r\nGuard=1\r\nGuard=0\r\n"},
        WriteCase{"leaves LF-only lines and comments alone",
                  ";note\n[Other]\nk = v \n[TesselAIRun]\n; keep\nGuard=0\nAIPath=x\n", "Guard",
                  "1", ";note\n[Other]\nk = v \n[TesselAIRun]\n; keep\nGuard=1\r\nAIPath=x\n"},
        WriteCase{"writes an empty value", "[TesselAIRun]\r\nCloudUrl=http://h\r\n", "CloudUrl", "",
                  "[TesselAIRun]\r\nCloudUrl=\r\n"},
        WriteCase{"gives a bare name its value", "[TesselAIRun]\r\nGuard\r\n", "Guard", "1",
                  "[TesselAIRun]\r\nGuard=1\r\n"},
        WriteCase{"keeps a UTF-8 byte-order mark", "\xEF\xBB\xBF", "Guard", "1",
                  "\xEF\xBB\xBF[TesselAIRun]\r\nGuard=1\r\n"}));

// Writing five keys into an empty file creates the section once and appends each key in call
// order.
TEST(ProfileWriteAll, FiveKeysInOrderGiveTheSettingsFile) {
    ProfileFile file;
    file.write(kSection, "TesselPath", "D:\\srv\\start.bat");
    file.write(kSection, "AIPath", "");
    file.write(kSection, "CloudUrl", "");
    file.write(kSection, "AutoRunAI", "0");
    file.write(kSection, "Guard", "1");
    EXPECT_EQ(file.bytes(), "[TesselAIRun]\r\nTesselPath=D:\\srv\\start.bat\r\nAIPath=\r\n"
                            "CloudUrl=\r\nAutoRunAI=0\r\nGuard=1\r\n");
}

// Each case writes a value with breaks; every CR and LF is removed so the value stays on one line.
TEST(ProfileWriteLineBreaks, AValueIsAlwaysOneLine) {
    struct Case {
        std::string before;
        const char* value;
        std::string after;
    } cases[] = {
        {"", "C:\\a.py\r\nC:\\b.py\r\n", "[TesselAIRun]\r\nAIPath=C:\\a.pyC:\\b.py\r\n"},
        {"[TesselAIRun]\r\nAIPath=old\r\nGuard=1\r\n", "a\nb\rc",
         "[TesselAIRun]\r\nAIPath=abc\r\nGuard=1\r\n"},
        {"[TesselAIRun]\r\nGuard=1\r\n", "\r\n", "[TesselAIRun]\r\nGuard=1\r\nAIPath=\r\n"},
        // A code page 936 character keeps its bytes around the break.
        {"", "\xc6\xf4\n\xb6\xaf", "[TesselAIRun]\r\nAIPath=\xc6\xf4\xb6\xaf\r\n"},
    };
    // Each case starts from its own bytes, then writes a second broken value to check the same
    // line is replaced.
    for (const auto& c : cases) {
        ProfileFile file(c.before);
        file.write(kSection, "AIPath", c.value);
        EXPECT_EQ(file.bytes(), c.after);
        // Written again, the same line is replaced: no stray line is ever left behind.
        file.write(kSection, "AIPath", "x\r\ny");
        // A fresh parse of the written bytes, not the same object, must read the joined value.
        ProfileFile again(file.bytes());
        EXPECT_EQ(again.read(kSection, "AIPath"), "xy");
        EXPECT_EQ(file.bytes().find("\ny"), std::string::npos);
    }
}

// Since 131 is odd, i * 131 + 7 modulo 256 goes through every byte value once per 256 steps (0
// gives 7, 1 gives 138), so the 4096 bytes hold each value sixteen times.
TEST(ProfileGarbage, BinaryBytesNeitherCrashNorLoseTheRest) {
    std::string garbage;
    for (int i = 0; i < 4096; ++i) {
        garbage += static_cast<char>((i * 131 + 7) % 256);
    }
    ProfileFile file(garbage);
    file.write(kSection, "Guard", "1");
    // Appending must leave every original byte in place at the start of the file.
    EXPECT_TRUE(file.bytes().starts_with(garbage));
    EXPECT_EQ(file.read(kSection, "Guard"), "1");
}

} // namespace
} // namespace tar
