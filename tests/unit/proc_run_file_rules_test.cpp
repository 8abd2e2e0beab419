/*
 * Checks the string rules that decide how a run file is launched (its extension, whether it counts
 * as a Python script, the command line and the folder kept as working directory), and how the
 * environment helper reads COMSPEC through the fake processes and caps its length.
 */
#include <gtest/gtest.h>

#include "proc/environment_helper.h"
#include "proc/run_file_rules.h"
#include "proc_fixture.h"

namespace tar {
namespace {

// The extension starts at the last dot that follows the last backslash, so a dot in a folder name
// never counts, and a forward slash is kept as part of it.
TEST(FileExtension, FollowsTheLastDotOfTheFileName) {
    const std::pair<const char*, const char*> cases[] = {
        {"C:\\svc\\main.py", ".py"},
        {"C:\\svc\\MAIN.PY", ".PY"},
        {"C:\\svc\\archive.tar.gz", ".gz"},
        {"C:\\svc.d\\run", ""}, // a dot in a folder name is no extension
        {"C:\\svc\\run.", "."},
        {"C:\\svc\\.profile", ".profile"},
        {"C:\\svc\\main.py x", ""}, // a space ends the extension
        {"C:\\my svc\\main.py", ".py"},
        {"C:\\数据\\启动.cmd", ".cmd"},
        {"main.py", ".py"},
        {"a/b.c/d", ".c/d"}, // only a backslash separates folders here
        {"", ""},
    };
    for (const auto& [path, extension] : cases) {
        EXPECT_EQ(fileExtension(path), extension) << path;
    }
}

// Case matters here although fileExtension keeps case: MAIN.PY has the extension .PY yet is not a
// script.
TEST(PythonRule, OnlyAnExactLowerCaseDotPyCounts) {
    EXPECT_TRUE(isPythonScript("C:\\svc\\main.py"));
    EXPECT_FALSE(isPythonScript("C:\\svc\\MAIN.PY"));
    EXPECT_FALSE(isPythonScript("C:\\svc\\main.Py"));
    EXPECT_FALSE(isPythonScript("C:\\svc\\main.pyw"));
    EXPECT_FALSE(isPythonScript("C:\\svc.py\\main"));
}

// The path goes inside double quotes unchanged; spaces and & are not escaped.
TEST(PythonRule, ScriptPathIsQuotedAfterThePythonLauncher) {
    EXPECT_EQ(pythonCommandLine("C:\\svc\\main.py"), "/c py \"C:\\svc\\main.py\"");
    EXPECT_EQ(pythonCommandLine("C:\\R&D\\a b\\main.py"), "/c py \"C:\\R&D\\a b\\main.py\"");
}

// An empty result means no folder at all.
TEST(FolderPart, KeepsTheTrailingBackslash) {
    EXPECT_EQ(folderPart("D:\\apps\\run.cmd"), "D:\\apps\\");
    EXPECT_EQ(folderPart("D:\\run.cmd"), "D:\\");
    EXPECT_EQ(folderPart("run.cmd"), "");
}

TEST(EnvironmentHelper, ReadsComspecAndTreatsAnOverlongValueAsUnset) {
    test::FakeProcesses processes;
    EnvironmentHelper helper(processes);
    EXPECT_EQ(helper.readComspec(), "");

    processes.environment["COMSPEC"] = "C:\\windows\\system32\\cmd.exe";
    EXPECT_EQ(helper.readComspec(), "C:\\windows\\system32\\cmd.exe");

    // Three characters of drive prefix plus 252 make 255, the longest value kept; one more gives
    // an empty string, not a cut-off path.
    processes.environment["COMSPEC"] = "C:\\" + std::string(252, 'x'); // 255 characters
    EXPECT_EQ(helper.readComspec().size(), 255u);
    processes.environment["COMSPEC"] += "y"; // 256: does not fit
    EXPECT_EQ(helper.readComspec(), "");

    // Characters, not bytes: 100 Chinese characters are 300 bytes but fit.
    std::string chinese;
    for (int i = 0; i < 100; ++i) {
        chinese += "命";
    }
    processes.environment["COMSPEC"] = "C:\\" + chinese + "\\cmd.exe";
    EXPECT_EQ(helper.readComspec(), processes.environment["COMSPEC"]);
}

} // namespace
} // namespace tar
