#include <gtest/gtest.h>

#include <optional>

#include "proc/pause_units.h"
#include "proc_fixture.h"

namespace tar {
namespace {

struct PauseCase {
    std::optional<std::int32_t> amount;
    std::optional<std::int64_t> unit;
    std::int64_t expectedMs;
    friend void PrintTo(const PauseCase& c, std::ostream* out) {
        *out << (c.amount ? std::to_string(*c.amount) : "none") << " x "
             << (c.unit ? std::to_string(*c.unit) : "none");
    }
};

class PauseUnits : public ::testing::TestWithParam<PauseCase> {};

TEST_P(PauseUnits, AmountTimesTheUnitsMultiplier) {
    const auto& c = GetParam();
    EXPECT_EQ(pauseMilliseconds(c.amount, c.unit), c.expectedMs);
}

INSTANTIATE_TEST_SUITE_P(
    Table, PauseUnits,
    ::testing::Values(
        // Milliseconds, with the unit absent or 0: every wait the program makes.
        PauseCase{9999, std::nullopt, 9999}, PauseCase{2000, 0, 2000},
        PauseCase{10, std::nullopt, 10},
        // Seconds, minutes, hours.
        PauseCase{3, 1, 3000}, PauseCase{1, 2, 60000}, PauseCase{2, 3, 7200000},
        // Any other unit is milliseconds per amount.
        PauseCase{4, 250, 1000}, PauseCase{1, 4, 4}, PauseCase{3, -1, 0},
        // Nothing to wait for.
        PauseCase{0, std::nullopt, 0}, PauseCase{-5, std::nullopt, 0}, PauseCase{-1, 1, 0},
        // An absent amount with a unit other than 0 is no wait, not the endless one.
        PauseCase{std::nullopt, 1, 0},
        // The endless wait: 18,000,000 × 18,000,000 ms.
        PauseCase{std::nullopt, std::nullopt, 324000000000000},
        PauseCase{std::nullopt, 0, 324000000000000},
        // Too long for the timer: capped instead of wrapping round to a negative (instant) wait.
        PauseCase{INT32_MAX, INT64_MAX, kLongestPauseMs},
        PauseCase{-2, INT64_MIN, kLongestPauseMs}));

using test::ToolkitFixture;

TEST_F(ToolkitFixture, PauseWithEventsWaitsOnceThroughTheWaiterAndSkipsEmptyWaits) {
    EXPECT_TRUE(toolkit.pauseWithEvents(3, 1));
    EXPECT_TRUE(toolkit.pauseWithEvents(0));
    EXPECT_TRUE(toolkit.pauseWithEvents(-7));
    EXPECT_TRUE(toolkit.pauseWithEvents(9999));
    EXPECT_EQ(waiter.waits(), (std::vector<std::int64_t>{3000, 9999}));
}

TEST_F(ToolkitFixture, PauseUnlessStoppedReportsAStopBeforeOrDuringTheWait) {
    std::stop_source source;
    EXPECT_TRUE(toolkit.pauseUnlessStopped(2000, source.get_token()));

    waiter.onWait = [&](std::int64_t) { source.request_stop(); };
    EXPECT_FALSE(toolkit.pauseUnlessStopped(10000, source.get_token()));

    // Already stopped: no wait at all.
    EXPECT_FALSE(toolkit.pauseUnlessStopped(10000, source.get_token()));
    EXPECT_EQ(waiter.waits(), (std::vector<std::int64_t>{2000, 10000}));
}

} // namespace
} // namespace tar
