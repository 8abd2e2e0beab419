/*
 * Checks how a program folder becomes a machine-wide identity. normaliseFolder turns any spelling
 * of a path into one upper-case form with backslashes and no trailing separator. folderObjectNames
 * builds the lock, record and exit names from it with a 64-bit FNV-1a hash. parseLaunchArguments
 * picks the launch mode from the arguments.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "instance/folder_identity.h"
#include "instance/launch_arguments.h"

namespace tar {
namespace {

// Only ASCII case is folded. Forward slashes become backslashes, doubled separators collapse, and
// the trailing one goes even after a bare drive, so "C:\" gives "C:".
TEST(FolderIdentity, EverySpellingOfOneFolderGivesOneText) {
    const struct {
        const char* folder;
        const char* normalised;
    } cases[] = {
        {"C:\\Program Files\\TesselAIRun", "C:\\PROGRAM FILES\\TESSELAIRUN"},
        {"c:\\program files\\tesselairun\\", "C:\\PROGRAM FILES\\TESSELAIRUN"},
        {"C:/Program Files//TesselAIRun/", "C:\\PROGRAM FILES\\TESSELAIRUN"},
        {"C:\\", "C:"},
        {"\\\\server\\share\\run\\", "\\\\SERVER\\SHARE\\RUN"},
        // Not ASCII: the system has already folded it; the bytes pass through.
        {"D:\\服务\\运行\\", "D:\\服务\\运行"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(normaliseFolder(c.folder), c.normalised) << c.folder;
    }
}

TEST(FolderIdentity, NamesAreMachineWideAndTellFoldersApart) {
    const FolderObjectNames a = folderObjectNames("C:\\Tools\\TesselAIRun");
    const FolderObjectNames sameA = folderObjectNames("c:/tools/tesselairun/");
    const FolderObjectNames b = folderObjectNames("C:\\Tools\\TesselAIRun2");
    EXPECT_EQ(a.lock, sameA.lock);
    EXPECT_EQ(a.record, sameA.record);
    EXPECT_EQ(a.exit, sameA.exit);
    EXPECT_NE(a.lock, b.lock);
    EXPECT_NE(a.lock, a.record);
    EXPECT_NE(a.record, a.exit);
    const std::string prefix = "Global\\TesselAIRun-";
    ASSERT_EQ(a.lock.rfind(prefix, 0), 0u) << a.lock;
    // The name is the prefix, then the hash as exactly 16 lower-case hex digits, then "-lock".
    EXPECT_EQ(a.lock.size(), prefix.size() + 16 + std::string("-lock").size());
    EXPECT_EQ(a.lock.find_first_not_of("0123456789abcdef", prefix.size()), prefix.size() + 16);
}

TEST(FolderIdentity, HashIsFnv1a) {
    // An empty text hashes to the 64-bit FNV offset basis, because no byte is mixed in.
    EXPECT_EQ(folderHash(""), 14695981039346656037ULL);
    EXPECT_EQ(folderHash("a"), 0xaf63dc4c8601ec8cULL);
}

// The word exit after a single "/" or "-", in any case, selects ExitRequest wherever it stands. A
// longer word, a missing prefix or other switches leave Normal.
TEST(LaunchArguments, OnlyTheExitSwitchChangesWhatTheProgramDoes) {
    const struct {
        std::vector<std::string> arguments;
        LaunchMode mode;
    } cases[] = {
        {{}, LaunchMode::Normal},
        {{"/exit"}, LaunchMode::ExitRequest},
        {{"/EXIT"}, LaunchMode::ExitRequest},
        {{"-Exit"}, LaunchMode::ExitRequest},
        {{"--stray", "/exit"}, LaunchMode::ExitRequest},
        {{"/exitnow"}, LaunchMode::Normal},
        {{"exit"}, LaunchMode::Normal},
        {{"/S", "C:\\x y"}, LaunchMode::Normal},
        {{""}, LaunchMode::Normal},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parseLaunchArguments(c.arguments), c.mode)
            << (c.arguments.empty() ? "(none)" : c.arguments.back());
    }
}

} // namespace
} // namespace tar
