/*
 * Checks LogBoxLines, a bounded store of styled log lines. add appends a batch, and once the count
 * passes the cap it cuts the store down to the newest kept lines and returns true. A full rebuild
 * therefore happens once a block instead of once a line.
 */
#include <gtest/gtest.h>

#include "log/log_box_lines.h"

namespace tar {
namespace {

std::vector<LogLine> numbered(int first, int last) {
    std::vector<LogLine> lines;
    for (int n = first; n <= last; ++n) {
        lines.push_back({std::to_string(n) + "\r\n", TextStyle{}});
    }
    return lines;
}

TEST(LogBoxLines, TheCapIsAFewThousandLinesAndABlockLeavesAtOnce) {
    EXPECT_GE(kLogBoxLineCap, 3000u);
    EXPECT_GE(kLogBoxLinesKept, 1000u);
    EXPECT_LE(kLogBoxLinesKept, kLogBoxLineCap / 2);
}

TEST(LogBoxLines, UpToTheCapEveryLineStays) {
    // Cap 10, keep 4: ten lines are still within the cap, so nothing is cut.
    LogBoxLines lines(10, 4);
    EXPECT_FALSE(lines.add(numbered(1, 6)));
    EXPECT_FALSE(lines.add(numbered(7, 10)));
    EXPECT_EQ(lines.count(), 10u);
    EXPECT_EQ(lines.held().front().text, "1\r\n");
}

TEST(LogBoxLines, PastTheCapOnlyTheNewestKeptLinesStayInTheirOrderAndStyles) {
    LogBoxLines lines(10, 4);
    EXPECT_FALSE(lines.add(numbered(1, 10)));
    auto batch = numbered(11, 12);
    batch[1].style.colour = 0x123456;
    batch[1].style.effects = kBold;
    EXPECT_TRUE(lines.add(batch));
    ASSERT_EQ(lines.count(), 4u);
    EXPECT_EQ(lines.held()[0].text, "9\r\n");
    EXPECT_EQ(lines.held()[3], batch[1]);
    // Filling up again takes cap - kept more lines.
    EXPECT_FALSE(lines.add(numbered(13, 18)));
    EXPECT_TRUE(lines.add(numbered(19, 19)));
    EXPECT_EQ(lines.held().front().text, "16\r\n");
}

TEST(LogBoxLines, ABatchLargerThanTheCapLeavesItsNewestLines) {
    LogBoxLines lines(10, 4);
    EXPECT_TRUE(lines.add(numbered(1, 25)));
    ASSERT_EQ(lines.count(), 4u);
    EXPECT_EQ(lines.held().front().text, "22\r\n");
    EXPECT_EQ(lines.held().back().text, "25\r\n");
}

TEST(LogBoxLines, ManyTimesTheCapNeverHoldsMoreAndRebuildsOnceABlock) {
    LogBoxLines lines(50, 20);
    int rebuilds = 0;
    for (int n = 1; n <= 1000; ++n) {
        rebuilds += lines.add(numbered(n, n)) ? 1 : 0;
        ASSERT_LE(lines.count(), 50u);
        ASSERT_EQ(lines.held().back().text, std::to_string(n) + "\r\n");
    }
    // The first past 50 lines, then every 31 lines: a flat cost a line.
    EXPECT_EQ(rebuilds, 1 + (1000 - 51) / 31);
}

} // namespace
} // namespace tar
