/*
 * Sets up the real process Toolkit over fake processes, windows and waiter that all write into one
 * CallJournal, so a test reads their calls as a single ordered list. The fixture also supplies a
 * Files fake whose only configurable answer is isDirectory.
 */
#pragma once

#include <set>
#include <string>

#include "fakes/call_journal.h"
#include "fakes/fake_processes.h"
#include "fakes/fake_waiter.h"
#include "fakes/fake_window_system.h"
#include "platform/files.h"
#include "proc/platform_toolkit.h"

namespace tar::test {

// Only the directory question matters to the toolkit.
class DirectoryFiles : public Files {
  public:
    std::set<std::string> directories;

    PathKind findFirst(const std::string&) override { return PathKind::Missing; }
    // A path is a directory only if the test added it to directories.
    bool isDirectory(const std::string& path) override { return directories.count(path) != 0; }
    std::optional<std::string> readBytes(const std::string&) override { return std::nullopt; }
    bool replaceBytes(const std::string&, const std::string&) override { return false; }
    std::string programDirectory() override { return "C:\\prog"; }
};

// The real toolkit over fakes that share one journal.
struct ToolkitFixture : ::testing::Test {
    // Declared first, so it is built before the fakes that take its address and outlives them.
    CallJournal journal;
    FakeProcesses processes{&journal};
    FakeWindowSystem windows{&journal};
    FakeWaiter waiter{&journal};
    DirectoryFiles files;
    Toolkit toolkit{processes, windows, waiter, files};
};

} // namespace tar::test
