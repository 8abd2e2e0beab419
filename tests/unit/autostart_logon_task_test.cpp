/*
 * Tests the pure helpers that describe a per-user logon task for the program. They cover the
 * definition's settings and the task name, which holds the user's name and a 16-digit hex hash of
 * the account and install folder. They also cover replacing characters a name cannot hold, and
 * comparing paths regardless of case, separator style and surrounding quotes.
 */
#include <gtest/gtest.h>

#include "autostart/logon_task.h"

namespace tar {
namespace {

// `kAlice` and `kOtherAlice` share the final 1001 and the user name "alice" but differ in domain
// and SID, so the name alone cannot tell them apart.
const Account kAlice{"S-1-5-21-1-2-3-1001", "PC\\alice"};
const Account kBob{"S-1-5-21-1-2-3-1002", "PC\\bob"};
const Account kOtherAlice{"S-1-5-21-9-9-9-1001", "CORP\\alice"};
constexpr const char* kInstalled = "C:\\Program Files\\TesselAIRun\\TesselAIRun.exe";

TEST(LogonTask, StartsThisExeInItsFolderAtTheUsersLogonWithHighestPrivileges) {
    // The task runs as the account's name rather than its SID. Its working folder is the exe's
    // folder, and "PT0S" is the zero-length ISO 8601 duration.
    const LogonTaskDefinition task = logonTaskFor(kAlice, kInstalled);
    EXPECT_EQ(task.userId, "PC\\alice");
    EXPECT_TRUE(task.highestPrivileges);
    EXPECT_EQ(task.programPath, kInstalled);
    EXPECT_EQ(task.workingFolder, "C:\\Program Files\\TesselAIRun");
    EXPECT_EQ(task.executionTimeLimit, "PT0S");
    EXPECT_FALSE(task.disallowStartIfOnBatteries);
    EXPECT_FALSE(task.stopIfGoingOnBatteries);
    EXPECT_EQ(task.instances, TaskInstances::IgnoreNew);
    EXPECT_EQ(task.priority, 4);
    EXPECT_EQ(task.name, logonTaskName(kAlice, kInstalled));
    EXPECT_NE(task.description.find(kInstalled), std::string::npos);
}

TEST(LogonTask, NameShowsTheUserAndAHashOfAccountAndFolder) {
    const std::string name = logonTaskName(kAlice, kInstalled);
    // `rfind(prefix, 0) == 0` checks that the name starts with the prefix. The user part is the
    // account name after its backslash, without the "PC" domain.
    ASSERT_EQ(name.rfind("TesselAIRun alice ", 0), 0u) << name;
    const std::string hash = name.substr(std::string("TesselAIRun alice ").size());
    EXPECT_EQ(hash.size(), 16u);
    EXPECT_EQ(hash.find_first_not_of("0123456789abcdef"), std::string::npos) << hash;
}

// Changing the exe file name, the letter case or the separator style keeps the name. Another
// folder, another user or another account with the same user name changes it, so the hash follows
// the folder and the account rather than the whole path.
TEST(LogonTask, NamesTellApartUsersAndFoldersButNotSpellingsOfOneFolder) {
    struct Case {
        Account user;
        const char* path;
        bool sameAsInstalledForAlice;
    } cases[] = {
        {kAlice, kInstalled, true},
        {kAlice, "c:\\program files\\tesselairun\\TesselAIRun.exe", true},
        {kAlice, "C:/Program Files/TesselAIRun/TesselAIRun.exe", true},
        {kAlice, "C:\\Program Files\\TesselAIRun\\renamed.exe", true},
        {kAlice, "D:\\Tools\\TesselAIRun\\TesselAIRun.exe", false},
        {kAlice, "C:\\Program Files\\TesselAIRun2\\TesselAIRun.exe", false},
        {kBob, kInstalled, false},
        {kOtherAlice, kInstalled, false}, // same name, another account
    };
    const std::string installed = logonTaskName(kAlice, kInstalled);
    for (const auto& c : cases) {
        EXPECT_EQ(logonTaskName(c.user, c.path) == installed, c.sameAsInstalledForAlice)
            << c.user.name << " " << c.path;
    }
}

TEST(LogonTask, CharactersATaskNameCannotHoldAreReplaced) {
    // Each of `: * ? " < > | /` in the user part becomes "_". For example, "a:b*c?\"<>|/d" becomes
    // "a_b_c______d", with the six characters from `?` to `/` giving six underscores.
    const std::string name = logonTaskName({"S-1-5-21-7", "PC\\a:b*c?\"<>|/d"}, kInstalled);
    EXPECT_EQ(name.rfind("TesselAIRun a_b_c______d ", 0), 0u) << name;
}

// Surrounding quotes are ignored, ASCII letters compare without regard to case, and / equals \. An
// empty path matches nothing, and non-ASCII characters such as "软件" must be identical.
TEST(LogonTask, PathsCompareAsWindowsDoes) {
    struct Case {
        const char* a;
        const char* b;
        bool same;
    } cases[] = {
        {kInstalled, kInstalled, true},
        {"\"C:\\Program Files\\TesselAIRun\\TesselAIRun.exe\"", kInstalled, true},
        {"C:\\PROGRAM FILES\\TESSELAIRUN\\TESSELAIRUN.EXE", kInstalled, true},
        {"C:/Program Files/TesselAIRun/TesselAIRun.exe", kInstalled, true},
        {"D:\\TesselAIRun\\TesselAIRun.exe", kInstalled, false},
        {"", kInstalled, false},
        {"C:\\软件\\TesselAIRun.exe", "c:\\软件\\tesselairun.exe", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(samePath(c.a, c.b), c.same) << c.a << " | " << c.b;
    }
}

// Quoting an already quoted path adds no second pair of quotes, and the quoted path still compares
// equal to the bare one.
TEST(LogonTask, TheActionsProgramIsQuotedOnce) {
    EXPECT_EQ(quotedProgramPath(kInstalled), "\"C:\\Program Files\\TesselAIRun\\TesselAIRun.exe\"");
    EXPECT_EQ(quotedProgramPath(quotedProgramPath(kInstalled)), quotedProgramPath(kInstalled));
    EXPECT_TRUE(samePath(quotedProgramPath(kInstalled), kInstalled));
}

// Either separator ends the folder. A path with no separator has an empty folder.
TEST(LogonTask, FolderOfAPathEndsBeforeItsLastSeparator) {
    EXPECT_EQ(folderOfPath(kInstalled), "C:\\Program Files\\TesselAIRun");
    EXPECT_EQ(folderOfPath("C:/a/b.exe"), "C:/a");
    EXPECT_EQ(folderOfPath("b.exe"), "");
}

} // namespace
} // namespace tar
