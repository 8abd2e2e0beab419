#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "fakes/fake_folder_instance.h"
#include "instance/single_copy.h"

namespace tar {
namespace {

using test::FakeFolderInstance;

RunningCopy copyOf(std::uint32_t pid, std::uint32_t session, CopyState state, bool hasWindow) {
    return RunningCopy{pid, session, state, hasWindow ? 0x10000u + pid : 0u};
}

// A launch (in session 1) against the copy that holds the program folder, on the folder's virtual
// clock, and what the launch comes to.
struct LaunchCase {
    const char* name = "";
    // The holder: none when the folder is free.
    bool held = true;
    std::optional<RunningCopy> published{};
    // At `changeAtMs` the holder's record becomes `changeTo`.
    std::int64_t changeAtMs = 0;
    std::optional<RunningCopy> changeTo{};
    // When the holder ends; none: it does not end.
    std::optional<std::int64_t> endsAtMs{};
    bool activationDelivered = true;

    LaunchDecision decision = LaunchDecision::FirstCopy;
    int exitCode = 0;
    bool taken = false; // the launch took the folder
    int activations = 0;
    std::uint32_t activatedPid = 0; // the copy last asked to show itself; 0: none
    // The virtual time the decision took, `fromMs` to `toMs`.
    std::int64_t fromMs = 0;
    std::int64_t toMs = 0;
};
void PrintTo(const LaunchCase& c, std::ostream* os) {
    *os << c.name;
}

class SingleCopy : public ::testing::TestWithParam<LaunchCase> {};

TEST_P(SingleCopy, TheLaunchComesToItsDecision) {
    const LaunchCase& c = GetParam();
    FakeFolderInstance folder;
    folder.held = c.held;
    folder.published = c.published;
    if (c.changeTo) {
        folder.at(c.changeAtMs, [&folder, &c] { folder.published = c.changeTo; });
    }
    if (c.endsAtMs) {
        folder.endHolderAt(*c.endsAtMs);
    }
    folder.activationDelivered = c.activationDelivered;

    EXPECT_EQ(decideLaunch(folder), c.decision);
    EXPECT_EQ(launchExitCode(c.decision), c.exitCode);
    EXPECT_EQ(folder.taken, c.taken);
    EXPECT_EQ(folder.activations, c.activations);
    EXPECT_EQ(folder.activated ? folder.activated->pid : 0u, c.activatedPid);
    EXPECT_GE(folder.nowMs(), c.fromMs);
    EXPECT_LE(folder.nowMs(), c.toMs);
}

INSTANTIATE_TEST_SUITE_P(
    Holders, SingleCopy,
    ::testing::Values(
        LaunchCase{.name = "FirstLaunchOfAFolderTakesItAndStarts",
                   .held = false,
                   .decision = LaunchDecision::FirstCopy,
                   .taken = true},
        LaunchCase{.name = "SecondLaunchInTheSameSessionShowsTheRunningCopyAndEndsAtOnce",
                   .published = copyOf(4242, 1, CopyState::Running, true),
                   .decision = LaunchDecision::ActivatedRunning,
                   .activations = 1,
                   .activatedPid = 4242},
        LaunchCase{.name = "ACopyStillComingUpIsShownOnceItsWindowExists",
                   .published = copyOf(7, 1, CopyState::Starting, false),
                   .changeAtMs = 350,
                   .changeTo = copyOf(7, 1, CopyState::Running, true),
                   .decision = LaunchDecision::ActivatedRunning,
                   .activations = 1,
                   .activatedPid = 7,
                   .fromMs = 350,
                   .toMs = 499},
        // Its window still exists while it stops its services.
        LaunchCase{.name = "ACopyStillExitingDoesNotSwallowTheLaunch",
                   .published = copyOf(9, 1, CopyState::Exiting, true),
                   .endsAtMs = 12000,
                   .decision = LaunchDecision::FirstCopy,
                   .taken = true,
                   .fromMs = 12000,
                   .toMs = 12000},
        LaunchCase{.name = "ACopyThatNeverFinishesExitingEndsTheWaitAtTheTimeLimit",
                   .published = copyOf(9, 1, CopyState::Exiting, true),
                   .endsAtMs = 60001,
                   .decision = LaunchDecision::TimedOut,
                   .exitCode = 1,
                   .fromMs = 60000,
                   .toMs = 60000},
        LaunchCase{.name = "ACopyOfAnotherSessionStartingIsReportedAndNotTouched",
                   .published = copyOf(5, 2, CopyState::Starting, false),
                   .decision = LaunchDecision::OtherSession,
                   .exitCode = 1},
        LaunchCase{.name = "ACopyOfAnotherSessionRunningIsReportedAndNotTouched",
                   .published = copyOf(5, 2, CopyState::Running, true),
                   .decision = LaunchDecision::OtherSession,
                   .exitCode = 1},
        LaunchCase{.name = "ACopyOfAnotherSessionThatIsExitingIsWaitedFor",
                   .published = copyOf(5, 2, CopyState::Exiting, true),
                   .endsAtMs = 4000,
                   .decision = LaunchDecision::FirstCopy,
                   .taken = true,
                   .fromMs = 4000,
                   .toMs = 4000},
        // An exit request that found no copy holds the folder for a moment.
        LaunchCase{.name = "AHolderThatPublishedNothingIsWaitedFor",
                   .endsAtMs = 40,
                   .decision = LaunchDecision::FirstCopy,
                   .taken = true,
                   .fromMs = 40,
                   .toMs = 40},
        // The record still says running while the copy is going: the launch waits for it.
        LaunchCase{.name = "AWindowThatCannotBeSignalledIsNotTakenForAnAnswer",
                   .published = copyOf(3, 1, CopyState::Running, true),
                   .changeAtMs = 200,
                   .changeTo = copyOf(3, 1, CopyState::Exiting, true),
                   .endsAtMs = 5000,
                   .activationDelivered = false,
                   .decision = LaunchDecision::FirstCopy,
                   .taken = true,
                   .activations = 2,
                   .activatedPid = 3,
                   .fromMs = 5000,
                   .toMs = 5000}),
    [](const auto& param) { return std::string(param.param.name); });

} // namespace
} // namespace tar
