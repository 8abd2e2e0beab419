// Looking processes up for real: identity by identifier and creation time.
#include <gtest/gtest.h>

#include "toolkit_e2e_support.h"

namespace tar::toolkit_e2e {
namespace {

TEST(ProcessLookup, ServiceIsKnownUntilItEndsEvenWhileAnotherHandleHoldsIt) {
    RealToolkit real;
    TestFolder folder("svc");
    ServiceSlot slot;
    const RunFile run = makeRunFile(folder.path(), RunKind::Exe, "mode=ignore\n");
    ASSERT_TRUE(real.toolkit.startProgram(run.path, slot));
    const ProcessRef service = slot.get().process;
    EXPECT_EQ(real.toolkit.identify(service.pid), service);

    // Someone else holds the ended process open (a handle keeps its identifier in use).
    HANDLE held = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, service.pid);
    ASSERT_NE(held, nullptr);
    ASSERT_TRUE(real.toolkit.terminateProcessById(service));
    ASSERT_EQ(WaitForSingleObject(held, 5000), WAIT_OBJECT_0);

    EXPECT_FALSE(real.toolkit.isProcessRunning(service));
    EXPECT_FALSE(real.toolkit.terminateProcessById(service));
    CloseHandle(held);
    EXPECT_FALSE(real.toolkit.isProcessRunning(service));
    EXPECT_NE(real.toolkit.identify(service.pid), service);
}

} // namespace
} // namespace tar::toolkit_e2e
