#include <gtest/gtest.h>

#include <deque>

#include "log/log_box_lines.h"

namespace tar {
namespace {

TEST(LogBoxLines, TheCapIsAFewThousandLinesLeavingInBlocks) {
    EXPECT_GE(kLogBoxLineCap, 3000u);
    EXPECT_GT(kLogBoxTrimBlock, 1u);
    EXPECT_LE(kLogBoxTrimBlock, kLogBoxLineCap / 2);
}

TEST(LogBoxLines, NothingLeavesUpToTheCap) {
    LogBoxLines lines(10, 4);
    for (int i = 1; i <= 10; ++i) {
        lines.appended(i * 7);
    }
    EXPECT_EQ(lines.count(), 10u);
    EXPECT_EQ(lines.charactersToTrim(), 0);
    lines.trimmed();
    EXPECT_EQ(lines.count(), 10u);
}

TEST(LogBoxLines, PastTheCapTheOldestBlockLeavesAsWholeLines) {
    LogBoxLines lines(10, 4);
    std::int64_t end = 0;
    for (int i = 1; i <= 11; ++i) {
        end += i; // line i is i characters long
        lines.appended(end);
    }
    // Eleven lines: back to cap - block = 6, so lines 1 to 5 go (15 characters).
    EXPECT_EQ(lines.charactersToTrim(), 15);
    lines.trimmed();
    EXPECT_EQ(lines.count(), 6u);
    EXPECT_EQ(lines.charactersToTrim(), 0);
}

TEST(LogBoxLines, AModelBoxNeverHoldsMoreThanTheCapAndLosesOnlyItsOldestLines) {
    // A box as a list of numbered lines of varied lengths; every cut must fall on a line's end.
    constexpr std::size_t kCap = 50, kBlock = 7;
    LogBoxLines lines(kCap, kBlock);
    std::deque<std::pair<int, std::int64_t>> box; // line number, length
    std::int64_t length = 0;
    int trims = 0;
    for (int n = 1; n <= 1000; ++n) {
        const std::int64_t lineLength = 1 + (n * 37) % 23;
        box.push_back({n, lineLength});
        length += lineLength;
        lines.appended(length);
        if (std::int64_t cut = lines.charactersToTrim(); cut > 0) {
            ++trims;
            while (cut > 0) {
                ASSERT_FALSE(box.empty());
                cut -= box.front().second;
                length -= box.front().second;
                box.pop_front();
            }
            ASSERT_EQ(cut, 0) << "a cut inside a line at line " << n;
            lines.trimmed();
            EXPECT_EQ(box.size(), kCap - kBlock);
        }
        ASSERT_LE(box.size(), kCap);
        ASSERT_EQ(lines.count(), box.size());
        EXPECT_EQ(box.back().first, n);
    }
    // Every block of 8 lines past the first 50 costs one cut: a flat cost a line.
    EXPECT_EQ(trims, (1000 - 43) / 8);
}

} // namespace
} // namespace tar
