// Starting run files for real: hidden, in their own folder, with the console window recorded.
#include <gtest/gtest.h>

#include "toolkit_e2e_support.h"

namespace tar::toolkit_e2e {
namespace {

// Both strings are taken by value, so dropping one trailing backslash from each leaves the
// caller's copies alone. The comparison then ignores case on the UTF-16 forms: "C:\T\svc\" and
// "c:\t\svc" compare equal.
bool samePath(std::string a, std::string b) {
    for (std::string* path : {&a, &b}) {
        if (!path->empty() && path->back() == '\\') {
            path->pop_back();
        }
    }
    return _wcsicmp(ui::widen(a).c_str(), ui::widen(b).c_str()) == 0;
}

// One start scenario: the kind of run file and the name of the folder it lives in. PrintTo makes a
// failing case show the kind's name and the quoted folder, for example the Cmd case in "R&D".
struct StartCase {
    RunKind kind;
    const char* folder;
    friend void PrintTo(const StartCase& c, std::ostream* out) {
        *out << nameOf(c.kind) << " in \"" << c.folder << "\"";
    }
};

// Each test gets its own RealToolkit and an empty ServiceSlot, so no recorded service carries over
// between cases.
class StartRunFile : public ::testing::TestWithParam<StartCase> {
  protected:
    RealToolkit real;
    ServiceSlot slot;
};

TEST_P(StartRunFile, StartsHiddenInItsFolderAndRecordsItsConsole) {
    const auto& c = GetParam();
    TestFolder folder(c.folder);
    const RunFile run = makeRunFile(folder.path(), c.kind, "mode=ctrl-c\n");

    ASSERT_TRUE(real.toolkit.startProgram(run.path, slot));
    // startProgram returning true is not enough to read the log. This waits until the service has
    // written its cmdline= line, so the values read next are present.
    ASSERT_TRUE(logShows(run.logPath, "cmdline=")) << readText(run.logPath);
    const std::string log = readText(run.logPath);
    const ServiceRecord record = slot.get();

    // The recorded window is the console the service itself sees, and it is hidden.
    ASSERT_NE(record.window, 0u);
    // The service logs its own console handle in hexadecimal, hence base 16. It must equal the
    // window the toolkit recorded.
    EXPECT_EQ(record.window, std::strtoull(logValue(log, "console").c_str(), nullptr, 16)) << log;
    EXPECT_FALSE(IsWindowVisible(reinterpret_cast<HWND>(record.window)));
    EXPECT_EQ(logValue(log, "visible"), "0");
    // samePath is used because the logged folder may differ from folder.path() in a trailing
    // backslash or in letter case.
    EXPECT_TRUE(samePath(logValue(log, "cwd", true), folder.path())) << log;
    EXPECT_NE(record.process.createdAt, 0u);
    EXPECT_TRUE(real.toolkit.isProcessRunning(record.process));

    const auto servicePid = std::strtoul(logValue(log, "pid").c_str(), nullptr, 10);
    const auto parentPid = std::strtoul(logValue(log, "parent").c_str(), nullptr, 10);
    // Which identifier matches the recorded process depends on the kind. For Exe it is the service
    // itself. For Cmd it is the service's parent. For Py it is neither, and the log must contain
    // the quoted script path.
    switch (c.kind) {
    case RunKind::Exe:
        EXPECT_EQ(servicePid, record.process.pid);
        break;
    case RunKind::Cmd:
        EXPECT_EQ(parentPid, record.process.pid); // the command interpreter runs the batch file
        break;
    case RunKind::Py:
        // cmd → py → python, and the script path arrives whole.
        EXPECT_NE(servicePid, record.process.pid);
        EXPECT_TRUE(contains(log, "\"" + run.path + "\"")) << log;
        break;
    }

    // A second start while it runs starts nothing.
    ASSERT_TRUE(real.toolkit.startProgram(run.path, slot));
    // The slot must be unchanged. The log must hold "start pid=" once: the search from just past
    // the first match finds nothing.
    EXPECT_EQ(slot.get(), record);
    const std::string after = readText(run.logPath);
    EXPECT_EQ(after.find("start pid=", after.find("start pid=") + 1), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, StartRunFile,
    ::testing::Values(StartCase{RunKind::Exe, "svc"}, StartCase{RunKind::Exe, "a b"},
                      StartCase{RunKind::Cmd, "svc"}, StartCase{RunKind::Cmd, "R&D"},
                      StartCase{RunKind::Cmd, "Program Files (x86)"}, StartCase{RunKind::Py, "svc"},
                      StartCase{RunKind::Py, "a b & c"}, StartCase{RunKind::Py, "数据 服务"}),
    [](const ::testing::TestParamInfo<StartCase>& p) {
        // Tests are named by kind and index, such as "Py_6". Folder names with spaces, '&' or CJK
        // characters cannot be part of a gtest name.
        return std::string(nameOf(p.param.kind)) + "_" + std::to_string(p.index);
    });

class StartFailure : public ::testing::Test {
  protected:
    RealToolkit real;
    ServiceSlot slot;
};

TEST_F(StartFailure, CapitalPyIsNotAScriptAndFails) {
    TestFolder folder("svc");
    writeText(folder.path() + "MAIN.PY", "mode=ctrl-c\n");
    // An upper-case ".PY" is not run as a script. The start fails, the slot stays empty, and no
    // MAIN.log shows anything ran.
    EXPECT_FALSE(real.toolkit.startProgram(folder.path() + "MAIN.PY", slot));
    EXPECT_EQ(slot.get(), ServiceRecord{});
    EXPECT_FALSE(exists(folder.path() + "MAIN.log"));
}

TEST_F(StartFailure, MissingRunFileFails) {
    TestFolder folder("svc");
    EXPECT_FALSE(real.toolkit.startProgram(folder.path() + "nothing.exe", slot));
    EXPECT_EQ(slot.get(), ServiceRecord{});
}

TEST_F(StartFailure, ServiceThatDiesWithinTheFirstSecondFails) {
    TestFolder folder("svc");
    const RunFile run = makeRunFile(folder.path(), RunKind::Exe, "crash-after=100\n");
    // The behaviour line makes the service crash soon after it starts, so startProgram reports
    // failure even though a process was created.
    EXPECT_FALSE(real.toolkit.startProgram(run.path, slot));
    EXPECT_TRUE(contains(readText(run.logPath), "crash")) << readText(run.logPath);
    // The identifier stays recorded so the caller can report it; it names no running process.
    EXPECT_NE(slot.get().process.pid, 0u);
    EXPECT_FALSE(real.toolkit.isProcessRunning(slot.get().process));
}

TEST_F(StartFailure, AmpersandInAScriptPathRunsNothingElse) {
    // Unquoted, "py <folder>\q & mark & x\main.py" would also run mark.cmd from the folder.
    TestFolder folder("q & mark & x");
    // The file mark.cmd writes marked.txt next to itself. The file exists only if the folder name
    // were split at an '&' into separate commands.
    writeText(folder.path() + "mark.cmd", "@echo marked> \"%~dp0marked.txt\"\r\n");
    const RunFile run = makeRunFile(folder.path(), RunKind::Py, "mode=ctrl-c\n");

    EXPECT_TRUE(real.toolkit.startProgram(run.path, slot));
    // Waiting for the script's log line means the launch chain has already run when marked.txt is
    // checked.
    ASSERT_TRUE(logShows(run.logPath, "cmdline="));
    EXPECT_FALSE(exists(folder.path() + "marked.txt"));
}

} // namespace
} // namespace tar::toolkit_e2e
