/*
 * Tests the activity log against a fake clock and a fake main view: how each level turns into a
 * tag, a time and a colour; the style kept with each line; the welcome banner; and the line order
 * when many threads write at once. They also check the order in which lines are handed to a
 * recorder, including lines that must stay together while another thread writes. The fixture
 * connects log and view in both directions before any test writes. `drainLog` lines keep their
 * trailing "\r\n", and `logTexts` returns the texts without it.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "app/startup.h"
#include "fakes/fake_clock.h"
#include "fakes/fake_main_view.h"
#include "fakes/fake_threads.h"
#include "log/activity_log.h"

namespace tar {
namespace {

// The members are constructed in the order they are declared, so `clock` exists before `log` takes
// a reference to it.
struct LogFixture : ::testing::Test {
    LogFixture() {
        log.setView(&view);
        view.setLogSource(&log);
    }
    test::FakeClock clock;
    ActivityLog log{clock};
    test::FakeMainView view;
};

// One row of the level table: the level passed in, the clock time, the whole line expected without
// "\r\n", and its colour.
struct LineCase {
    int level;
    LocalDateTime time;
    const char* expected;
    Colour colour;
};

class LineFormat : public LogFixture, public ::testing::WithParamInterface<LineCase> {};

TEST_P(LineFormat, TagTimeAndColourFollowTheLevel) {
    const auto& c = GetParam();
    clock.set(c.time);
    log.appendLog("abc", c.level);
    auto& lines = view.drainLog();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, std::string(c.expected) + "\r\n");
    EXPECT_EQ(lines[0].style.colour, c.colour);
}

// Levels 0 and 1 both get the info tag, and any level above 4 (here 9) is shown as an error.
// Hours, minutes and seconds are padded to two digits, and two spaces separate the time from the
// message.
INSTANTIATE_TEST_SUITE_P(
    Levels, LineFormat,
    ::testing::Values(LineCase{0, {2026, 1, 1, 0, 0, 0}, "[提示] 00:00:00  abc", kInfoColour},
                      LineCase{1, {2026, 1, 1, 8, 5, 3}, "[提示] 08:05:03  abc", kInfoColour},
                      LineCase{2, {2026, 1, 1, 23, 59, 7}, "[成功] 23:59:07  abc", kSuccessColour},
                      LineCase{3, {2026, 1, 1, 8, 5, 3}, "[警告] 08:05:03  abc", kWarningColour},
                      LineCase{4, {2026, 1, 1, 8, 5, 3}, "[错误] 08:05:03  abc", kErrorColour},
                      LineCase{9, {2026, 1, 1, 23, 59, 7}, "[错误] 23:59:07  abc", kErrorColour}));

// A line with an empty text is dropped before it reaches the view, whatever its level.
TEST_F(LogFixture, EmptyMessageWritesNothing) {
    log.appendLog("", Error);
    EXPECT_TRUE(view.drainLog().empty());
}

TEST_F(LogFixture, EveryLineCarriesItsFullStyle) {
    // The extra 0x100 bit in the flags does not reach the stored style, which keeps only `kBold |
    // kUnderline`. The second call shows the defaults: "Microsoft Yahei", size 10, and zero for
    // the third and fourth fields.
    log.appendColouredLine("bold", 0x123456, 14, "SimSun", kBold | kUnderline | 0x100, 2);
    log.appendColouredLine("plain", kAutoColour);
    auto& lines = view.drainLog();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].style, (TextStyle{"SimSun", 14, 2, kBold | kUnderline, 0x123456}));
    EXPECT_EQ(lines[1].style, (TextStyle{"Microsoft Yahei", 10, 0, 0, kAutoColour}));
    EXPECT_EQ(lines[1].text, "plain\r\n");
}

// Pads on the left up to the width and never cuts a longer text, so "123" stays as it is at width
// 2.
TEST(PadZero, PadsOnlyShortTexts) {
    EXPECT_EQ(padZero("7", 2), "07");
    EXPECT_EQ(padZero("", 2), "00");
    EXPECT_EQ(padZero("59", 2), "59");
    EXPECT_EQ(padZero("123", 2), "123");
}

TEST_F(LogFixture, BannerHasFiveLinesWithCaptionAndVersion) {
    log.writeWelcomeBanner("Tessel AI 后台管理", "1.2.3.4");
    auto lines = view.drainLog();
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0].text, "～★　欢迎使用 Tessel AI 后台管理　★～\r\n");
    EXPECT_EQ(lines[1].text, "　　当前版本：1.2.3.4\r\n");
    EXPECT_EQ(lines[4].text, "～★～～～～～～～～～～～～～～～～～～★～\r\n");
    // Each of the five banner lines has its own colour, and the first and last lines share one.
    const Colour colours[] = {0xFFFF64, 0x32FF78, 0x64FFFF, 0xB496FF, 0xFFFF64};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(lines[i].style.colour, colours[i]) << i;
    }
}

// 8 threads each write 500 lines, so the view must hold exactly 4000 texts. None is lost, and none
// is split or merged with another.
TEST_F(LogFixture, ManyThreadsKeepWholeLinesInLockOrder) {
    constexpr int kThreads = 8, kLines = 500;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([this, t] {
            for (int i = 0; i < kLines; ++i) {
                log.appendLog("thread " + std::to_string(t) + " line " + std::to_string(i), Info);
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    auto texts = view.logTexts();
    ASSERT_EQ(texts.size(), static_cast<std::size_t>(kThreads * kLines));
    // Each thread's lines are whole and in its own call order.
    std::vector<int> next(kThreads, 0);
    for (const auto& text : texts) {
        int t = -1, i = -1;
        // The clock is never set in this test, so the pattern relies on the fake clock's starting
        // time printing as 08:05:03. `sscanf` returns 2 only when both numbers parse, which proves
        // the line is whole.
        ASSERT_EQ(std::sscanf(text.c_str(), "[提示] 08:05:03  thread %d line %d", &t, &i), 2)
            << text;
        // `next` holds, for each thread, the index of the line it should write next. Lines from
        // different threads may interleave freely, but each thread's own lines must keep their
        // order.
        EXPECT_EQ(i, next[t]++);
    }
}

TEST_F(LogFixture, StartupWritesTheBannerFirst) {
    AppState state;
    test::FakeThreads threads;
    Startup startup(state, log, threads, view);
    startup.onMainWindowCreated("9.8.7.6");
    // Startup writes through background threads, so the test joins them before it reads the log.
    // The second banner line carries the version passed to `onMainWindowCreated`.
    threads.joinAll();
    auto texts = view.logTexts();
    ASSERT_GE(texts.size(), 5u);
    EXPECT_EQ(texts[1], "　　当前版本：9.8.7.6");
    EXPECT_EQ(state.versionText, "9.8.7.6");
}

// Keeps what the log hands over; can hold the thread in the hand-over of one text.
class HoldingRecorder : public LogRecorder {
  public:
    // The text is stored before the hold, so a held text already counts in `texts()`. `wait` gives
    // up the mutex while it blocks, so `waitHeld` and `release` can still lock it.
    void record(const LocalDateTime&, std::string text) override {
        std::unique_lock lock(mutex_);
        texts_.push_back(text);
        if (text == holdAt) {
            held_ = true;
            changed_.notify_all();
            changed_.wait(lock, [&] { return released_; });
        }
    }
    void waitHeld() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return held_; });
    }
    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }
    std::vector<std::string> texts() {
        std::lock_guard lock(mutex_);
        return texts_;
    }
    std::string holdAt;

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> texts_;
    bool held_ = false;
    bool released_ = false;
};

TEST_F(LogFixture, LinesThatBelongTogetherGoToWindowAndFileInOrder) {
    HoldingRecorder recorder;
    log.setRecorder(&recorder);
    clock.set({2026, 3, 4, 5, 6, 7});
    // The empty middle line reaches neither the view nor the recorder. The recorder gets the tag
    // and the message without the time.
    log.appendLogLines({{"stopped", Warning}, {"", Info}, {"code 1", Info}});
    EXPECT_EQ(view.logTexts(),
              (std::vector<std::string>{"[警告] 05:06:07  stopped", "[提示] 05:06:07  code 1"}));
    EXPECT_EQ(recorder.texts(), (std::vector<std::string>{"[警告] stopped", "[提示] code 1"}));
}

// Another thread's line that comes while the first of two lines is handed over waits for both.
TEST_F(LogFixture, NoOtherLineComesBetweenLinesThatBelongTogether) {
    HoldingRecorder recorder;
    recorder.holdAt = "[警告] stopped";
    log.setRecorder(&recorder);
    std::thread pair([&] { log.appendLogLines({{"stopped", Warning}, {"code 1", Info}}); });
    recorder.waitHeld();
    std::thread other([&] { log.appendLog("other", Error); });
    // Room for the other line to slip in, were it able to (it is not, so this only waits).
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
    // The loop ends early only if a second text reaches the recorder while the first is held,
    // which would mean the other thread's line slipped in. Otherwise it gives up after 200 ms.
    while (recorder.texts().size() < 2 && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    recorder.release();
    pair.join();
    other.join();
    EXPECT_EQ(recorder.texts(),
              (std::vector<std::string>{"[警告] stopped", "[提示] code 1", "[错误] other"}));
}

} // namespace
} // namespace tar
