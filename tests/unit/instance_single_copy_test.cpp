#include <gtest/gtest.h>

#include "fakes/fake_folder_instance.h"
#include "instance/single_copy.h"

namespace tar {
namespace {

using test::FakeFolderInstance;

RunningCopy copyOf(std::uint32_t pid, std::uint32_t session, CopyState state, bool hasWindow) {
    return RunningCopy{pid, session, state, hasWindow ? 0x10000u + pid : 0u};
}

TEST(SingleCopy, FirstLaunchOfAFolderTakesItAndStarts) {
    FakeFolderInstance folder;
    EXPECT_EQ(decideLaunch(folder), LaunchDecision::FirstCopy);
    EXPECT_TRUE(folder.taken);
    EXPECT_EQ(folder.activations, 0);
    EXPECT_EQ(folder.nowMs(), 0);
}

TEST(SingleCopy, SecondLaunchInTheSameSessionShowsTheRunningCopyAndEndsAtOnce) {
    FakeFolderInstance folder;
    folder.held = true;
    folder.published = copyOf(4242, 1, CopyState::Running, true);
    EXPECT_EQ(decideLaunch(folder), LaunchDecision::ActivatedRunning);
    EXPECT_EQ(launchExitCode(LaunchDecision::ActivatedRunning), 0);
    ASSERT_TRUE(folder.activated);
    EXPECT_EQ(folder.activated->pid, 4242u);
    EXPECT_EQ(folder.activations, 1);
    EXPECT_FALSE(folder.taken);
    EXPECT_EQ(folder.nowMs(), 0);
}

TEST(SingleCopy, ACopyStillComingUpIsShownOnceItsWindowExists) {
    FakeFolderInstance folder;
    folder.held = true;
    folder.published = copyOf(7, 1, CopyState::Starting, false);
    folder.at(350, [&] { folder.published = copyOf(7, 1, CopyState::Running, true); });
    EXPECT_EQ(decideLaunch(folder), LaunchDecision::ActivatedRunning);
    EXPECT_EQ(folder.activations, 1);
    EXPECT_GE(folder.nowMs(), 350);
    EXPECT_LT(folder.nowMs(), 500);
}

TEST(SingleCopy, ACopyStillExitingDoesNotSwallowTheLaunch) {
    FakeFolderInstance folder;
    folder.held = true;
    // Its window still exists while it stops its services.
    folder.published = copyOf(9, 1, CopyState::Exiting, true);
    folder.endHolderAt(12000);
    EXPECT_EQ(decideLaunch(folder), LaunchDecision::FirstCopy);
    EXPECT_TRUE(folder.taken);
    EXPECT_EQ(folder.activations, 0);
    EXPECT_EQ(folder.nowMs(), 12000);
}

TEST(SingleCopy, ACopyThatNeverFinishesExitingEndsTheWaitAtTheTimeLimit) {
    FakeFolderInstance folder;
    folder.held = true;
    folder.published = copyOf(9, 1, CopyState::Exiting, true);
    folder.endHolderAt(60001);
    EXPECT_EQ(decideLaunch(folder), LaunchDecision::TimedOut);
    EXPECT_EQ(launchExitCode(LaunchDecision::TimedOut), 1);
    EXPECT_FALSE(folder.taken);
    EXPECT_EQ(folder.activations, 0);
    EXPECT_EQ(folder.nowMs(), 60000);
}

TEST(SingleCopy, ACopyOfAnotherSessionIsReportedAndNotTouched) {
    for (CopyState state : {CopyState::Starting, CopyState::Running}) {
        FakeFolderInstance folder;
        folder.held = true;
        folder.session = 1;
        folder.published = copyOf(5, 2, state, state == CopyState::Running);
        EXPECT_EQ(decideLaunch(folder), LaunchDecision::OtherSession);
        EXPECT_EQ(launchExitCode(LaunchDecision::OtherSession), 1);
        EXPECT_EQ(folder.activations, 0);
        EXPECT_FALSE(folder.taken);
    }
}

TEST(SingleCopy, ACopyOfAnotherSessionThatIsExitingIsWaitedFor) {
    FakeFolderInstance folder;
    folder.held = true;
    folder.published = copyOf(5, 2, CopyState::Exiting, true);
    folder.endHolderAt(4000);
    EXPECT_EQ(decideLaunch(folder), LaunchDecision::FirstCopy);
    EXPECT_EQ(folder.nowMs(), 4000);
}

TEST(SingleCopy, AHolderThatPublishedNothingIsWaitedFor) {
    // An exit request that found no copy holds the folder for a moment.
    FakeFolderInstance folder;
    folder.held = true;
    folder.endHolderAt(40);
    EXPECT_EQ(decideLaunch(folder), LaunchDecision::FirstCopy);
    EXPECT_EQ(folder.nowMs(), 40);
}

TEST(SingleCopy, AWindowThatCannotBeSignalledIsNotTakenForAnAnswer) {
    // The record still says running while the copy is going: the launch waits for it.
    FakeFolderInstance folder;
    folder.held = true;
    folder.activationDelivered = false;
    folder.published = copyOf(3, 1, CopyState::Running, true);
    folder.at(200, [&] { folder.published = copyOf(3, 1, CopyState::Exiting, true); });
    folder.endHolderAt(5000);
    EXPECT_EQ(decideLaunch(folder), LaunchDecision::FirstCopy);
    EXPECT_EQ(folder.nowMs(), 5000);
    EXPECT_EQ(folder.activations, 2);
}

} // namespace
} // namespace tar
