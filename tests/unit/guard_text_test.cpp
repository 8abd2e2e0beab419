/*
 * Checks the text helpers the guard uses to recognise a command line, and the rule that counts
 * quick Tessel stops. findText returns a one-based position or -1 and folds only ASCII letters.
 * fileExtension and trimClosingQuotes work on the end of a command line. countStopAndCheckGiveUp
 * updates a count in place and reports when to give up.
 */
#include <gtest/gtest.h>

#include "guard/ai_match.h"
#include "guard/guard_text.h"
#include "guard/restart_count.h"

namespace tar {
namespace {

TEST(GuardText, FindTextIgnoresOnlyAsciiCase) {
    // Positions are one-based, so the M of "C:\AI\MAIN.PY" is at 7, not 6; an empty haystack or an
    // empty needle both give -1.
    struct Case {
        const char* haystack;
        const char* needle;
        int expected;
    } cases[] = {
        {"C:\\AI\\MAIN.PY", "main.py", 7},
        {"main.py", "main.py", 1},
        {"", "main.py", -1},
        {"main.py", "", -1},
        {"python.exe", "py.exe", -1},
        {"pY.ExE", "py.exe", 1},
        // Non-ASCII bytes are compared as they are; UTF-8 has no bytes that fold onto ASCII.
        {"D:\\服务\\主程序.py", "主程序.PY", 11},
        {"D:\\ÄI\\x.py", "äi", -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(findText(c.haystack, c.needle), c.expected) << c.haystack << " / " << c.needle;
    }
    // Only ASCII letters are lowered; the multi-byte Ä and Ü pass through as they are.
    EXPECT_EQ(lowerText("ÄBC Ü.PY"), "Äbc Ü.py");
}

// The extension runs from the last dot after the final path separator or blank, so a trailing
// "--port 8000" leaves none, a dot in a folder name does not count, and a closing quote stays part
// of it.
TEST(GuardText, ExtensionIsTakenAfterTheLastSeparatorOrBlank) {
    struct Case {
        const char* text;
        const char* expected;
    } cases[] = {
        {"C:\\ai\\main.py", ".py"},
        {"python.exe C:\\ai\\main.py --port 8000", ""},
        {"python.exe C:\\ai\\main.py", ".py"},
        {"C:\\a.b\\noext", ""},
        {"C:\\a\\archive.tar.gz", ".gz"},
        {"python.exe \"C:\\a b\\main.py\"", ".py\""},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fileExtension(c.text), c.expected) << c.text;
    }
}

TEST(GuardText, ClosingQuotesAndBlanksAreRemovedOnlyAtTheEnd) {
    // Quotes, blanks and tabs at the end go together in any mix, while a quote followed by other
    // text is kept.
    EXPECT_EQ(trimClosingQuotes("py \"C:\\a b\\main.py\" \t\"  "), "py \"C:\\a b\\main.py");
    EXPECT_EQ(trimClosingQuotes("\"\" "), "");
    EXPECT_EQ(trimClosingQuotes("\"x\" y"), "\"x\" y");
}

struct CountCase {
    int countBefore;
    std::int64_t secondsSinceRestart;
    int countAfter;
    bool givesUp;
};

void PrintTo(const CountCase& c, std::ostream* os) {
    *os << "count " << c.countBefore << ", " << c.secondsSinceRestart << " s";
}

class QuickStopCount : public ::testing::TestWithParam<CountCase> {};

// The stop comes secondsSinceRestart after a restart at one million. A gap of at most 20 s raises
// the count, and a longer one resets it to 0. Count 6 at 20 s would reach 7, so it gives up and
// leaves 0.
TEST_P(QuickStopCount, TwentyWholeSecondsIsQuickAndTheSeventhGivesUp) {
    const auto& c = GetParam();
    int count = c.countBefore;
    const std::int64_t last = 1'000'000;
    EXPECT_EQ(countStopAndCheckGiveUp(count, last, last + c.secondsSinceRestart), c.givesUp);
    EXPECT_EQ(count, c.countAfter);
}

INSTANTIATE_TEST_SUITE_P(Rule, QuickStopCount,
                         ::testing::Values(CountCase{0, 0, 1, false}, CountCase{0, 20, 1, false},
                                           CountCase{0, 21, 0, false}, CountCase{5, 20, 6, false},
                                           CountCase{6, 20, 0, true}, CountCase{6, 21, 0, false},
                                           CountCase{3, 3600, 0, false}));

} // namespace
} // namespace tar
