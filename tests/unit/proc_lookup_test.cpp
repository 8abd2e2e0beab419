#include <gtest/gtest.h>

#include "proc_fixture.h"

namespace tar {
namespace {

using test::ToolkitFixture;

TEST_F(ToolkitFixture, RunningIsReadFromTheHeldProcessNeverFromItsIdentifier) {
    const ProcessRef service = processes.spawn();
    EXPECT_TRUE(toolkit.isProcessRunning(service));
    // Known by identifier and creation time alone, not held: nothing says it is ours.
    EXPECT_FALSE(toolkit.isProcessRunning({service.pid, service.createdAt, nullptr}));

    // The service ends and an unrelated, newer process is given its identifier.
    const ProcessRef stranger = processes.reuse(service.pid);
    EXPECT_EQ(stranger.pid, service.pid);
    EXPECT_FALSE(toolkit.isProcessRunning(service));
    EXPECT_TRUE(toolkit.isProcessRunning(stranger));
    EXPECT_EQ(toolkit.identify(service.pid), stranger);

    processes.kill(stranger.pid);
    EXPECT_FALSE(toolkit.isProcessRunning(stranger));
    EXPECT_EQ(toolkit.identify(stranger.pid), ProcessRef{});
}

TEST_F(ToolkitFixture, NothingRunsUnderIdentifierZero) {
    processes.spawn();
    EXPECT_FALSE(toolkit.isProcessRunning({}));
    EXPECT_EQ(toolkit.identify(0), ProcessRef{});
}

// One handle per recorded process, shared by every copy of the record (a thread may still use
// its copy), closed after the last one.
TEST_F(ToolkitFixture, HeldProcessIsClosedAfterItsLastUser) {
    ServiceSlot slot;
    slot.set({processes.spawn(), 0});
    EXPECT_EQ(processes.openHandles(), 1);
    {
        const ServiceRecord copy = slot.get();
        slot.clear();
        EXPECT_EQ(processes.openHandles(), 1);
        EXPECT_TRUE(toolkit.isProcessRunning(copy.process));
    }
    EXPECT_EQ(processes.openHandles(), 0);

    const ProcessRef identified = toolkit.identify(processes.spawn().pid);
    EXPECT_TRUE(toolkit.isProcessRunning(identified));
    EXPECT_EQ(processes.openHandles(), 1);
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
