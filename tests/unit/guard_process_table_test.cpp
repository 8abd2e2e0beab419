#include <gtest/gtest.h>

#include <map>

#include "guard/process_table.h"

namespace tar {
namespace {

using K = ProcessEventKind;

// Command lines as the system would give them now; a process that has ended reads as absent.
struct FakeReader {
    std::map<ProcessId, std::string> commandLines;
    int reads = 0;
    ProcessDetails operator()(ProcessId pid) {
        ++reads;
        auto it = commandLines.find(pid);
        if (it == commandLines.end()) {
            return {};
        }
        return {it->second, "C:\\bin\\" + std::to_string(pid) + ".exe", pid * 10ull};
    }
};

struct ProcessTableTest : ::testing::Test {
    std::vector<ProcessEvent> update(const std::vector<SnapshotEntry>& snapshot) {
        return table.update(snapshot, [this](ProcessId pid) { return reader(pid); });
    }
    ProcessTable table;
    FakeReader reader;
};

TEST_F(ProcessTableTest, FirstSnapshotIsOnlyRecordedButItsProcessesEndWithTheirFirstDetails) {
    reader.commandLines = {{100, "cmd.exe /c py \"C:\\a b\\main.py\""}, {200, "x.exe"}};
    EXPECT_TRUE(update({{100, 4, "cmd.exe"}, {200, 4, "x.exe"}}).empty());

    reader.commandLines.clear(); // an ended process cannot be read any more
    const auto events = update({{200, 4, "x.exe"}});
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0],
              (ProcessEvent{K::Deleted, "cmd.exe", 100, "cmd.exe /c py \"C:\\a b\\main.py\"",
                            "C:\\bin\\100.exe", 1000}));
    EXPECT_EQ(reader.reads, 2); // each process read once, when first seen
}

TEST_F(ProcessTableTest, NewProcessesAreReportedOnceWithWhatCouldBeRead) {
    update({{100, 4, "a.exe"}});
    reader.commandLines = {{300, "python.exe C:\\ai\\main.py"}};
    const auto events = update({{100, 4, "a.exe"}, {300, 100, "python.exe"}, {400, 100, "b.exe"}});
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0], (ProcessEvent{K::Created, "python.exe", 300, "python.exe C:\\ai\\main.py",
                                       "C:\\bin\\300.exe", 3000}));
    // A process whose command line cannot be read is still delivered, the texts absent.
    EXPECT_EQ(events[1], (ProcessEvent{K::Created, "b.exe", 400, std::nullopt, std::nullopt}));
    EXPECT_TRUE(update({{100, 4, "a.exe"}, {300, 100, "python.exe"}, {400, 100, "b.exe"}}).empty());
}

TEST_F(ProcessTableTest, ReusedIdentifierIsTheOldProcessEndingAndANewOneStarting) {
    reader.commandLines = {{500, "old.exe --serve"}};
    update({{500, 4, "old.exe"}, {600, 4, "p.exe"}});
    reader.commandLines = {{500, "new.exe"}};
    const auto events = update({{500, 600, "new.exe"}, {600, 4, "p.exe"}});
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].kind, K::Deleted);
    EXPECT_EQ(events[0].commandLine, "old.exe --serve");
    EXPECT_EQ(events[0].createdAt, 5000u); // the old process's, read when it was first seen
    EXPECT_EQ(events[1].kind, K::Created);
    EXPECT_EQ(events[1].commandLine, "new.exe");
}

TEST_F(ProcessTableTest, EndsComeBeforeStartsAndIdentifierZeroIsNeverAProcess) {
    update({{0, 0, "[System Process]"}, {100, 4, "ai.exe"}});
    const auto events = update({{0, 0, "[System Process]"}, {104, 4, "ai.exe"}});
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].kind, K::Deleted);
    EXPECT_EQ(events[0].processId, 100u);
    EXPECT_EQ(events[1].kind, K::Created);
    EXPECT_EQ(events[1].processId, 104u);
    EXPECT_EQ(table.size(), 1u);
}

// A process still being set up can be listed without its name (and without details): it is
// one new process once its name shows, never an end and a start.
TEST_F(ProcessTableTest, ProcessListedBeforeItHasANameStartsOnceItHasOne) {
    update({{100, 4, "a.exe"}});
    EXPECT_TRUE(update({{100, 4, "a.exe"}, {300, 100, ""}}).empty());
    reader.commandLines = {{300, "tessel.exe"}};
    const auto events = update({{100, 4, "a.exe"}, {300, 100, "tessel.exe"}});
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], (ProcessEvent{K::Created, "tessel.exe", 300, "tessel.exe",
                                       "C:\\bin\\300.exe", 3000}));
    EXPECT_TRUE(update({{100, 4, "a.exe"}, {300, 100, "tessel.exe"}}).empty());
}

} // namespace
} // namespace tar
