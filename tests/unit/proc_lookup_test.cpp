#include <gtest/gtest.h>

#include "proc_fixture.h"

namespace tar {
namespace {

using test::ToolkitFixture;

TEST_F(ToolkitFixture, ProcessIsKnownByIdentifierAndCreationTime) {
    const ProcessRef service = processes.spawn();
    EXPECT_TRUE(toolkit.isProcessRunning(service));
    EXPECT_TRUE(toolkit.isProcessRunning({service.pid, 0})); // creation time not known

    // The service ends and the system hands its identifier to an unrelated, newer process.
    const ProcessRef stranger = processes.reuse(service.pid);
    EXPECT_EQ(stranger.pid, service.pid);
    EXPECT_FALSE(toolkit.isProcessRunning(service));
    EXPECT_TRUE(toolkit.isProcessRunning(stranger));
    EXPECT_EQ(toolkit.identify(service.pid), stranger);

    processes.kill(stranger.pid);
    EXPECT_FALSE(toolkit.isProcessRunning(stranger));
    EXPECT_EQ(toolkit.identify(stranger.pid), ProcessRef{});
}

TEST_F(ToolkitFixture, NothingRunsUnderIdentifierZeroOrAnUnreadableList) {
    processes.spawn();
    EXPECT_FALSE(toolkit.isProcessRunning({}));
    EXPECT_EQ(toolkit.identify(0), ProcessRef{});

    const ProcessRef service = processes.spawn();
    processes.listFails = true;
    EXPECT_FALSE(toolkit.isProcessRunning(service));
}

TEST_F(ToolkitFixture, UnreadableCreationTimeIsNotTheRecordedProcess) {
    // An ended process still listed (a handle keeps it), or a stranger out of our reach.
    const ProcessRef service = processes.spawn();
    processes.creationTimeUnreadable = true;
    EXPECT_FALSE(toolkit.isProcessRunning(service));
    // Known by identifier only: the list decides.
    EXPECT_TRUE(toolkit.isProcessRunning({service.pid, 0}));
    EXPECT_EQ(toolkit.identify(service.pid), (ProcessRef{service.pid, 0}));
}

TEST_F(ToolkitFixture, ProcessListedAfterTheFirst1024IsStillRunning) {
    ProcessRef last;
    for (int i = 0; i < 3000; ++i) {
        last = processes.spawn();
    }
    EXPECT_TRUE(toolkit.isProcessRunning(last));
}

TEST_F(ToolkitFixture, MainWindowIsTheRootOwnerOfTheProcessesFrontmostWindow) {
    // Z order, front first: another process's window, the service's dialog owned by its main
    // window, then the main window itself and a second top-level window.
    windows.add({0x10, 7, true, 0});
    windows.add({0x20, 8, true, 0x30});
    windows.add({0x30, 8, true, 0});
    windows.add({0x40, 8, true, 0});
    EXPECT_EQ(toolkit.findMainWindow(8), 0x30u);

    // The order at the time of the call decides, not the age of the window.
    windows.add({0x50, 8, false, 0}, /*atFront=*/true);
    EXPECT_EQ(toolkit.findMainWindow(8), 0x50u);
}

TEST_F(ToolkitFixture, MainWindowFallsBackToTheConsoleAndElseIsNone) {
    windows.add({0x10, 7, true, 0});
    EXPECT_EQ(toolkit.findMainWindow(9), 0u);
    EXPECT_EQ(toolkit.findMainWindow(0), 0u);

    windows.addConsoleOfHost(/*service=*/9, 0x60, /*host=*/3);
    EXPECT_EQ(toolkit.findMainWindow(9), 0x60u);
}

TEST_F(ToolkitFixture, WindowCallsIgnoreTheNullWindow) {
    windows.add({0x10, 7, true, 0});
    toolkit.showWindow(0, true);
    toolkit.bringToFront(0);
    EXPECT_FALSE(toolkit.isWindow(0));
    EXPECT_FALSE(toolkit.isWindowVisible(0));
    EXPECT_TRUE(journal.entries().empty());

    toolkit.showWindow(0x10, false);
    EXPECT_FALSE(toolkit.isWindowVisible(0x10));
    toolkit.showWindow(0x10, true);
    EXPECT_TRUE(toolkit.isWindowVisible(0x10));
}

} // namespace
} // namespace tar
