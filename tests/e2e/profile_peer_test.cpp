// Our profile reader and writer beside the system's own profile functions, on a table of files.
// Runs on Windows or under Wine with the ANSI code page 936, where the narrow profile functions
// take and give code page 936 bytes, as the settings file holds them.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/win32/win32_code_page.h"
#include "platform/win32/win32_files.h"
#include "settings/profile.h"

namespace tar {
namespace {

// Every read and write names this section. kMissing is both the default handed to the system read
// and what ourRead returns for an absent value, so an absent key reads the same on both sides.
constexpr const char* kSection = "TesselAIRun";
constexpr const char* kMissing = "<missing>";
// The write loop pairs these keys with its values by index, so both lists must keep this order.
const char* const kKeys[] = {"TesselPath", "AIPath", "CloudUrl", "AutoRunAI", "Guard"};

// One row of the comparison table. Its name is printed in the report and matched against kAllowed,
// so renaming a case also means renaming its entry there. With fileExists false, no file is
// written and our reader gets the empty bytes.
struct PeerCase {
    const char* name;
    std::string bytes;
    bool fileExists = true;
};

// Deterministic bytes from a seed, so the garbage cases are the same on every run. Each step is a
// linear congruential update that wraps modulo 2^32, and the byte kept is bits 16 to 23 of the new
// seed.
std::string garbage(std::size_t size, unsigned seed) {
    std::string bytes;
    for (std::size_t i = 0; i < size; ++i) {
        seed = seed * 1103515245u + 12345u;
        bytes += static_cast<char>(seed >> 16);
    }
    return bytes;
}

// "D:\服务\人工智能.py" and "D:\R&D (x86)\启动.bat" in code page 936.
const std::string kAIPath936 = "D:\\\xb7\xfe\xce\xf1\\\xc8\xcb\xb9\xa4\xd6\xc7\xc4\xdc.py";
const std::string kTesselPath936 = "D:\\R&D (x86)\\\xc6\xf4\xb6\xaf.bat";

std::vector<PeerCase> peerCases() {
    const std::string ordinary =
        "[TesselAIRun]\r\nTesselPath=D:\\srv\\start.bat\r\nAIPath=" + kAIPath936 +
        "\r\nCloudUrl=http://cloud.example.com/\r\nAutoRunAI=1\r\nGuard=1\r\n";
    // Each case's bytes go to a fresh file for the system's functions and straight into
    // ProfileFile for ours. The zero-byte case passes its length explicitly, because a string
    // built from a char pointer alone stops at the first zero byte.
    return {
        {"ordinary", ordinary},
        {"no file", "", false},
        {"examples: true, blanks, no CloudUrl",
         "[TesselAIRun]\r\nTesselPath=  D:\\srv\\start.bat  \r\nAIPath=C:\\ai\\\r\n"
         "AutoRunAI=true\r\nGuard= 1\r\n"},
        {"blanks around keys and values",
         "[TesselAIRun]\r\n  TesselPath  =  D:\\a b\\x.bat  \r\n\tAIPath\t=\tC:\\ai\\main.py\t\r\n"
         " Guard = 1 \r\n"},
        {"quoted values",
         "[TesselAIRun]\r\nTesselPath=\"D:\\a b\\x.bat\"\r\nAIPath='C:\\ai\\main.py'\r\n"
         "CloudUrl=\"http://x\r\nAutoRunAI=\"\"\r\nGuard=\"1\"\r\n"},
        {"duplicate keys",
         "[TesselAIRun]\r\nGuard=0\r\nAIPath=first\r\nGuard=1\r\nAIPath=second\r\n"},
        {"duplicate sections",
         "[TesselAIRun]\r\nGuard=1\r\n\r\n[Other]\r\nk=v\r\n\r\n[TesselAIRun]\r\nAIPath=second\r\n"
         "Guard=0\r\n"},
        {"comments", "; settings\r\n[TesselAIRun]\r\n;AIPath=commented\r\n# Guard=1\r\n"
                     "CloudUrl=http://x ; not a comment\r\nGuard=1\r\n"},
        {"no final line break", "[TesselAIRun]\r\nAIPath=C:\\ai\\main.py\r\nGuard=1"},
        {"LF-only lines", "[Other]\nk = v \n\n[TesselAIRun]\nAIPath=C:\\ai\\main.py\nGuard=1\n"},
        {"UTF-8 byte-order mark",
         "\xEF\xBB\xBF[TesselAIRun]\r\nAIPath=D:\\\xe6\x9c\x8d\xe5\x8a\xa1\\ai.py\r\nGuard=1\r\n"},
        {"keys in another case",
         "[TESSELAIRUN]\r\ntesselpath=D:\\a.bat\r\nAIPATH=C:\\ai.py\r\ncloudURL=x\r\n"},
        {"20,000-byte value",
         "[TesselAIRun]\r\nAIPath=" + std::string(20000, 'x') + "\r\nGuard=1\r\n"},
        {"sections around ours",
         "[Before]\r\nGuard=0\r\n\r\n[TesselAIRun]\r\nAIPath=C:\\ai.py\r\n\r\n[After]\r\nx=1\r\n"},
        {"ideographic space around a value", "[TesselAIRun]\r\nAIPath=\xa1\xa1"
                                             "C:\\ai.py\xa1\xa1\r\n"},
        {"blanks in the section header", "  [ TesselAIRun ]  \r\nAIPath=C:\\ai.py\r\n"},
        {"bare name and a zero byte",
         std::string("[TesselAIRun]\r\nGuard\r\nAIPath=ab\0cd\r\nCloudUrl= \x1a\r\n", 49)},
        {"CR-only lines", "[TesselAIRun]\rAIPath=C:\\ai.py\rGuard=1\r"},
        {"empty file", ""},
        {"binary garbage", garbage(3000, 1)},
        {"garbage around our section", garbage(500, 2) +
                                           "\r\n[TesselAIRun]\r\nGuard=1\r\nAIPath=C:\\ai.py\r\n" +
                                           garbage(500, 3)},
    };
}

// Where we knowingly differ from the system's functions, and why. An entry names a case and
// either "read <key>" or "write".
struct AllowedDifference {
    // caseName and what must equal a case's name and the report's label exactly; reason is printed
    // under an allowed row.
    const char* caseName;
    const char* what;
    const char* reason;
};

// Every entry here is a write, so any read that differs always counts as a failure.
const AllowedDifference kAllowed[] = {
    {"duplicate sections", "write",
     "Wine rewrites the whole file from what it parsed: blank lines and blanks around names go, "
     "and every line ends in CR LF. We change only the lines of the keys we write and keep every "
     "other byte, as the settings file's rules ask and as an edit in place does"},
    {"LF-only lines", "write",
     "Wine rewrites the whole file from what it parsed: blank lines and blanks around names go, "
     "and every line ends in CR LF. We change only the lines of the keys we write and keep every "
     "other byte, as the settings file's rules ask and as an edit in place does"},
    {"sections around ours", "write",
     "Wine rewrites the whole file from what it parsed: blank lines and blanks around names go, "
     "and every line ends in CR LF. We change only the lines of the keys we write and keep every "
     "other byte, as the settings file's rules ask and as an edit in place does"},
    {"blanks in the section header", "write",
     "Wine rewrites the whole file from what it parsed: blank lines and blanks around names go, "
     "and every line ends in CR LF. We change only the lines of the keys we write and keep every "
     "other byte, as the settings file's rules ask and as an edit in place does"},
    {"CR-only lines", "write",
     "Wine rewrites the whole file from what it parsed: blank lines and blanks around names go, "
     "and every line ends in CR LF. We change only the lines of the keys we write and keep every "
     "other byte, as the settings file's rules ask and as an edit in place does"},
    {"binary garbage", "write",
     "Wine rewrites the whole file: bytes that are not code page 936 become '?' and lines are cut "
     "at zero bytes, so the user's bytes are lost. We keep every byte we do not write"},
    {"garbage around our section", "write",
     "Wine rewrites the whole file: bytes that are not code page 936 become '?' and lines are cut "
     "at zero bytes, so the user's bytes are lost. We keep every byte we do not write"},
};

// Returns the first entry that matches both the case name and the label exactly, or nullptr, which
// report counts as an unexplained difference.
const AllowedDifference* allowed(const std::string& caseName, const std::string& what) {
    for (const auto& entry : kAllowed) {
        if (caseName == entry.caseName && what == entry.what) {
            return &entry;
        }
    }
    return nullptr;
}

// Printable form of bytes: ASCII as is, everything else as \xNN, cut in the middle when long.
std::string shown(const std::string& bytes, std::size_t limit = 60) {
    std::string text;
    for (unsigned char c : bytes) {
        // Printable ASCII passes through, and CR and LF get escapes so line endings stay visible.
        // Every other byte, zero included, becomes \xNN.
        if (c >= 0x20 && c < 0x7F) {
            text += static_cast<char>(c);
        } else if (c == '\r') {
            text += "\\r";
        } else if (c == '\n') {
            text += "\\n";
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            text += hex;
        }
    }
    // Keeps limit/2 characters from each end of the escaped text and adds the original byte count.
    // For example, a 20,000-byte value of 'x' at limit 44 shows 22 x's, "...", 22 x's and " (20000
    // bytes)".
    if (text.size() > limit) {
        text = text.substr(0, limit / 2) + "..." + text.substr(text.size() - limit / 2) + " (" +
               std::to_string(bytes.size()) + " bytes)";
    }
    return text;
}

class ProfilePeer : public ::testing::Test {
  protected:
    // Each process gets its own folder, whose name has Chinese characters, a space and '&', so
    // every path goes through the code page 936 conversion the narrow functions need.
    void SetUp() override {
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        folder_ = std::wstring(temp) + L"配置 R&D " + std::to_wstring(GetCurrentProcessId());
        CreateDirectoryW(folder_.c_str(), nullptr);
    }

    // Deletes every file pathFor named, whether created or not, and then the folder, which can
    // only be removed once it is empty.
    void TearDown() override {
        for (const auto& path : created_) {
            DeleteFileW(path.c_str());
        }
        RemoveDirectoryW(folder_.c_str());
    }

    // A fresh file name for each use, so no cached copy of an earlier file can answer.
    std::wstring pathFor(const char* suffix) {
        // The running count makes each name unique within the test, e.g. case0_read, case1_write
        // and case2_ours for the first case.
        created_.push_back(folder_ + L"\\case" + std::to_wstring(created_.size()) + L"_" +
                           std::wstring(suffix, suffix + std::strlen(suffix)) + L".ini");
        return created_.back();
    }
    std::string utf8(const std::wstring& wide) {
        // The length asked for with -1 counts the terminating zero, hence a string of length - 1.
        int length =
            WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
        std::string text(static_cast<std::size_t>(length - 1), '\0');
        WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, text.data(), length, nullptr, nullptr);
        return text;
    }
    // The path in the ANSI code page, for the narrow profile functions.
    std::string ansi(const std::wstring& wide) { return codePage_.utf8ToCp936(utf8(wide)); }

    // Reads through the system's narrow function with the path in code page 936. A missing file,
    // section or key yields kMissing, a value longer than the buffer comes back cut, and the
    // result stops at the first zero byte.
    std::string systemRead(const std::wstring& path, const char* key) {
        std::vector<char> buffer(10240);
        GetPrivateProfileStringA(kSection, key, kMissing, buffer.data(),
                                 static_cast<DWORD>(buffer.size()), ansi(path).c_str());
        return buffer.data();
    }
    // An absent value maps to kMissing, as the system's default does.
    std::string ourRead(const ProfileFile& file, const char* key) {
        auto value = file.read(kSection, key);
        if (!value) {
            return kMissing;
        }
        // The narrow functions give the ANSI code page's bytes whatever the file's encoding.
        return file.encoding() == ProfileEncoding::Utf8 ? codePage_.utf8ToCp936(*value) : *value;
    }

    Win32Files files_;
    Win32CodePage codePage_;
    std::wstring folder_;
    std::vector<std::wstring> created_;
};

// Fails on its own with the reason, so a wrong prefix is named plainly rather than showing up as a
// table of differences.
TEST_F(ProfilePeer, RunsWithTheChineseAnsiCodePage) {
    ASSERT_EQ(GetACP(), 936u)
        << "the Wine prefix must run with LANG=zh_CN.UTF-8 (ANSI code page 936)";
}

TEST_F(ProfilePeer, ReadsAndWritesLikeTheSystem) {
    // Repeated so the comparison never runs under another code page.
    ASSERT_EQ(GetACP(), 936u);
    // Counts differences with no kAllowed entry. Each one already fails through ADD_FAILURE; the
    // count sums them up at the end.
    int unexplained = 0;
    std::printf("\n%-36s %-12s %-8s %-44s %s\n", "case", "what", "verdict", "system", "ours");
    auto report = [&](const PeerCase& c, const std::string& what, const std::string& system,
                      const std::string& ours) {
        // An entry is looked up only when the two sides differ, which gives the verdicts same,
        // allowed or DIFFERS.
        const AllowedDifference* entry = system == ours ? nullptr : allowed(c.name, what);
        const char* verdict = system == ours ? "same" : entry ? "allowed" : "DIFFERS";
        std::printf("%-36s %-12s %-8s %-44s %s\n", c.name, what.c_str(), verdict,
                    shown(system, 44).c_str(), shown(ours, 44).c_str());
        if (entry != nullptr) {
            // 49 blanks plus the separating space put the reason under the verdict column, which
            // starts after 36 + 1 + 12 + 1 = 50 characters.
            std::printf("%49s reason: %s\n", "", entry->reason);
        }
        if (system != ours && entry == nullptr) {
            ++unexplained;
            // The failure message shows up to 4000 escaped characters per side, far more than the
            // 44 shown in the table.
            ADD_FAILURE() << c.name << ", " << what << ":\n  system: " << shown(system, 4000)
                          << "\n  ours:   " << shown(ours, 4000);
        }
    };

    for (const auto& c : peerCases()) {
        const std::wstring readPath = pathFor("read");
        // With no file the path is never created, so the system reads its defaults while our
        // reader parses empty bytes.
        if (c.fileExists) {
            ASSERT_TRUE(files_.replaceBytes(utf8(readPath), c.bytes));
        }
        ProfileFile ours(c.bytes);
        for (const char* key : kKeys) {
            report(c, std::string("read ") + key, systemRead(readPath, key), ourRead(ours, key));
        }

        // The program's save: the five keys in order, one write each.
        const std::wstring writePath = pathFor("write");
        if (c.fileExists) {
            ASSERT_TRUE(files_.replaceBytes(utf8(writePath), c.bytes));
        }
        // In kKeys order: the two code page 936 paths, an empty CloudUrl, AutoRunAI 1 and Guard 0.
        const std::string values[] = {kTesselPath936, kAIPath936, "", "1", "0"};
        for (int i = 0; i < 5; ++i) {
            WritePrivateProfileStringA(kSection, kKeys[i], values[i].c_str(),
                                       ansi(writePath).c_str());
            // A UTF-8 file gets the values converted from code page 936, so both sides store the
            // same text in the file's own encoding.
            const bool utf8File = ours.encoding() == ProfileEncoding::Utf8;
            ours.write(kSection, kKeys[i], utf8File ? codePage_.cp936ToUtf8(values[i]) : values[i]);
        }
        // With all three names null, the system flushes its cached profile to disk, so the bytes
        // read next are what it wrote.
        WritePrivateProfileStringA(nullptr, nullptr, nullptr, ansi(writePath).c_str());
        report(c, "write", files_.readBytes(utf8(writePath)).value_or("<unreadable>"),
               ours.bytes());

        // Even where the bytes may differ, the system must read the same settings from our file
        // as from its own.
        const std::wstring oursPath = pathFor("ours");
        // Our written bytes go to a third file so the system can read them back. This checks the
        // allowed write differences too, where only the layout may differ.
        ASSERT_TRUE(files_.replaceBytes(utf8(oursPath), ours.bytes()));
        for (const char* key : kKeys) {
            EXPECT_EQ(systemRead(oursPath, key), systemRead(writePath, key))
                << c.name << ": the system reads " << key << " differently from our file";
        }
    }
    EXPECT_EQ(unexplained, 0);
}

} // namespace
} // namespace tar
