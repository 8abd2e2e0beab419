/*
 * Checks that after an unexpected stop of a watched service the guard writes that service's exit
 * code on the line right after its warning, both for single stops and for the give-up after
 * repeated stops, and writes nothing while the guard is off. Each test sets the code on the fake
 * toolkit before the kill. The fixture starts the guard and clears the log first, so comparisons
 * see only the lines the test's own kills cause.
 */
#include "guard/exit_code_text.h"
#include "guard/guard_messages.h"
#include "guard_fixture.h"

namespace tar::test {
namespace {

struct ExitCodeGuard : GuardFixture {
    ExitCodeGuard() {
        guard.startGuard();
        view.drainLog().clear();
    }
};

// Each unexpected stop is followed by why the service ended, where that can be read.
class ExitCodeAfterAStop : public ExitCodeGuard,
                           public ::testing::WithParamInterface<std::optional<std::uint32_t>> {
  protected:
    std::vector<std::string> expectedAfter(const char* warning) {
        std::vector<std::string> lines{warning};
        // An empty parameter means no code was set, so the warning stands alone; zero is an
        // engaged value and still expects its own line.
        if (GetParam()) {
            lines.push_back(exitCodeLine(*GetParam()));
        }
        return lines;
    }
};

TEST_P(ExitCodeAfterAStop, OfTheTesselFollowsItsWarning) {
    if (GetParam()) {
        toolkit.setExitCode(tesselProcess().pid, *GetParam());
    }
    killTessel();
    EXPECT_EQ(logTexts(), expectedAfter(guard_text::kTesselStopped));
    const auto lines = view.logTexts();
    if (GetParam()) {
        // Checked on the unstripped lines: the exit-code line carries a level tag of its own.
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_TRUE(lines[1].starts_with("[提示] ")) << lines[1];
    }
}

TEST_P(ExitCodeAfterAStop, OfTheAIFollowsItsWarningAtOnce) {
    // Held in the ten-second wait: the line comes when the end is seen, not after the wait.
    PauseGate& wait = gateOn(10000);
    if (GetParam()) {
        toolkit.setExitCode(aiProcess().pid, *GetParam());
    }
    killAI();
    // Once the guard is inside the ten-second pause, both lines must already be in the log.
    wait.waitEntered();
    EXPECT_EQ(logTexts(), expectedAfter(guard_text::kAIStopped));
}

INSTANTIATE_TEST_SUITE_P(Codes, ExitCodeAfterAStop,
                         ::testing::Values(std::optional<std::uint32_t>{0xC0000005u},
                                           std::optional<std::uint32_t>{1u},
                                           std::optional<std::uint32_t>{0u},
                                           std::optional<std::uint32_t>{}));

// Seven kills with codes 101 to 107; the seventh ends in the give-up, so 107 follows both its stop
// warning and the give-up line, before the line from stopGuard, which runs on the detached thread
// that joinAll waits for.
TEST_F(ExitCodeGuard, TheTesselGiveUpIsFollowedByTheLastStopsCode) {
    stopCommandStopsGuard();
    for (std::uint32_t stop = 1; stop <= 7; ++stop) {
        toolkit.setExitCode(tesselProcess().pid, 100 + stop);
        killTessel();
    }
    threads.joinAll();
    const auto texts = logTexts();
    ASSERT_GE(texts.size(), 5u);
    EXPECT_EQ(texts[texts.size() - 5], guard_text::kTesselStopped);
    EXPECT_EQ(texts[texts.size() - 4], exitCodeLine(107));
    EXPECT_EQ(texts[texts.size() - 3], guard_text::kTesselGivesUp);
    EXPECT_EQ(texts[texts.size() - 2], exitCodeLine(107));
    EXPECT_EQ(texts.back(), guard_text::kGuardStopped);
}

TEST_F(ExitCodeGuard, TheAIGiveUpIsFollowedByTheLastStopsCode) {
    stopCommandStopsGuard();
    for (int stop = 1; stop <= 6; ++stop) {
        killAI();
        // The fixture already started the AI once, so the nth kill leads to n + 1 starts; waiting
        // for no pending restart also lets each kill hit a settled process.
        ASSERT_TRUE(eventually([&] { return startsOf(kAIPath) == stop + 1; })) << stop;
        ASSERT_TRUE(eventually([&] { return !guard.snapshot().aiRestartPending; }));
    }
    toolkit.setExitCode(aiProcess().pid, 0xC00000FDu);
    killAI();
    threads.joinAll();
    const auto texts = logTexts();
    ASSERT_GE(texts.size(), 3u);
    EXPECT_EQ(texts[texts.size() - 3], guard_text::kAIGivesUp);
    EXPECT_EQ(texts[texts.size() - 2], exitCodeLine(0xC00000FDu));
    EXPECT_EQ(texts.back(), guard_text::kGuardStopped);
}

// The guard is never started here, so the codes set below must not reach the log.
TEST_F(GuardFixture, WithTheGuardOffAnEndWritesNothing) {
    toolkit.setExitCode(tesselProcess().pid, 3);
    toolkit.setExitCode(aiProcess().pid, 3);
    view.drainLog().clear();
    killTessel();
    killAI();
    threads.joinAll();
    EXPECT_TRUE(logTexts().empty());
}

} // namespace
} // namespace tar::test
