/*
 * Drives requestFolderExit, the path of the exit switch, against a fake folder instance with a
 * virtual clock. The cases cover no holder, a running copy that is asked once and waited for, a
 * copy whose process outlives its lock, a channel not yet open or refused, and the 60 s limit.
 * exitRequestExitCode maps the results to codes: 0 for ended or none running, 2 for timed out and
 * 3 for denied.
 */
#include <gtest/gtest.h>

#include "fakes/fake_folder_instance.h"
#include "instance/exit_request.h"

namespace tar {
namespace {

using test::FakeFolderInstance;

TEST(ExitRequest, WithNoCopyRunningItEndsAtOnceWithZero) {
    FakeFolderInstance folder;
    const ExitRequestResult result = requestFolderExit(folder);
    EXPECT_EQ(result, ExitRequestResult::NoneRunning);
    EXPECT_EQ(exitRequestExitCode(result), 0);
    EXPECT_EQ(folder.exitRequests, 0);
    // It is no copy: the folder is free again for the next launch.
    EXPECT_TRUE(folder.released);
    EXPECT_FALSE(folder.held);
    // The virtual clock never moved, so nothing was waited for.
    EXPECT_EQ(folder.nowMs(), 0);
}

TEST(ExitRequest, AsksTheRunningCopyOnceAndWaitsForItsEnd) {
    FakeFolderInstance folder;
    folder.held = true;
    folder.published = RunningCopy{11, 1, CopyState::Running, 0x1234};
    // The holder ends 21 s after it is asked, so only the request's own wait can move the clock to
    // 21000.
    folder.onExitRequest = [&] { folder.endHolderAt(folder.nowMs() + 21000); };
    const ExitRequestResult result = requestFolderExit(folder);
    EXPECT_EQ(result, ExitRequestResult::Ended);
    EXPECT_EQ(exitRequestExitCode(result), 0);
    EXPECT_EQ(folder.exitRequests, 1);
    EXPECT_EQ(folder.nowMs(), 21000);
    EXPECT_TRUE(folder.released);
    // An exit request never asks the copy to show itself.
    EXPECT_EQ(folder.activations, 0);
}

TEST(ExitRequest, WaitsForTheCopysProcessAfterItsLockHasGone) {
    struct Case {
        const char* name;
        std::int64_t processEndsAt; // -1: never
        ExitRequestResult result;
        std::int64_t endsAt;
    };
    const Case cases[] = {
        {"ends a moment after the lock", 2600, ExitRequestResult::Ended, 2600},
        {"never ends", -1, ExitRequestResult::TimedOut, 60000},
    };
    for (const Case& c : cases) {
        FakeFolderInstance folder;
        folder.held = true;
        folder.published = RunningCopy{11, 1, CopyState::Running, 0x1234};
        // The lock goes at 2 s. The request then watches the published pid 11 until its process
        // ends, or until the 60 s limit if it never does.
        folder.onExitRequest = [&] { folder.releaseLockAt(2000); };
        if (c.processEndsAt >= 0) {
            folder.at(c.processEndsAt, [&] { folder.processRunning = false; });
        }
        EXPECT_EQ(requestFolderExit(folder), c.result) << c.name;
        EXPECT_EQ(folder.watchedPid, std::optional<std::uint32_t>(11)) << c.name;
        EXPECT_EQ(folder.nowMs(), c.endsAt) << c.name;
    }
}

TEST(ExitRequest, ACopyWhoseProcessCannotBeWatchedEndsWithItsLock) {
    FakeFolderInstance folder;
    folder.held = true;
    folder.published = RunningCopy{11, 1, CopyState::Running, 0x1234};
    // With no process to watch, the release of the lock at 2 s counts as the end.
    folder.processWatchable = false;
    folder.onExitRequest = [&] { folder.releaseLockAt(2000); };
    EXPECT_EQ(requestFolderExit(folder), ExitRequestResult::Ended);
    EXPECT_EQ(folder.nowMs(), 2000);
}

TEST(ExitRequest, ACopyThatDoesNotEndInTimeGivesTheTimeOutCode) {
    FakeFolderInstance folder;
    folder.held = true;
    // Nothing here ends the holder, so the wait runs to 60000 ms and the folder is never released.
    folder.published = RunningCopy{11, 1, CopyState::Exiting, 0x1234};
    const ExitRequestResult result = requestFolderExit(folder);
    EXPECT_EQ(result, ExitRequestResult::TimedOut);
    EXPECT_EQ(exitRequestExitCode(result), 2);
    EXPECT_EQ(folder.nowMs(), 60000);
    EXPECT_FALSE(folder.released);
}

TEST(ExitRequest, ACopyStillComingUpIsAskedOnceItsChannelExists) {
    FakeFolderInstance folder;
    folder.held = true;
    folder.exitChannel = ExitSend::NotYet;
    // The channel opens at 500 ms. The single request goes then, and the holder ends 3 s later, so
    // the end lies at 3500 ms plus at most one retry step.
    folder.at(500, [&] { folder.exitChannel = ExitSend::Sent; });
    folder.onExitRequest = [&] { folder.endHolderAt(folder.nowMs() + 3000); };
    EXPECT_EQ(requestFolderExit(folder), ExitRequestResult::Ended);
    EXPECT_EQ(folder.exitRequests, 1);
    EXPECT_GE(folder.nowMs(), 3500);
    EXPECT_LT(folder.nowMs(), 3700);
}

TEST(ExitRequest, ACallerWithoutTheProgramsRightsIsRefusedAtOnce) {
    FakeFolderInstance folder;
    folder.held = true;
    // A refused send returns Denied at once, with no wait.
    folder.exitChannel = ExitSend::Denied;
    const ExitRequestResult result = requestFolderExit(folder);
    EXPECT_EQ(result, ExitRequestResult::Denied);
    EXPECT_EQ(exitRequestExitCode(result), 3);
    EXPECT_EQ(folder.nowMs(), 0);
}

TEST(ExitRequest, ACopyWhoseChannelNeverOpensTimesOut) {
    FakeFolderInstance folder;
    folder.held = true;
    folder.exitChannel = ExitSend::NotYet;
    EXPECT_EQ(requestFolderExit(folder), ExitRequestResult::TimedOut);
    // No request is ever sent, yet the wait still stops at the limit.
    EXPECT_EQ(folder.exitRequests, 0);
    EXPECT_EQ(folder.nowMs(), 60000);
}

} // namespace
} // namespace tar
