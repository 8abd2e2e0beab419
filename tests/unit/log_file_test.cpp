/*
 * Tests LogFile, which receives each line that ActivityLog passes to its recorder, queues it, and
 * appends it to that day's file under the logs folder when writeQueued runs. writeQueued runs
 * either on the calling thread or on the writer thread that start launches. Each day's file holds
 * one UTF-8 byte-order mark, then lines that begin with the date and time and end in CRLF. The
 * fake clock and fake file system drive day changes, removal of files older than thirty days,
 * failed writes, retries after a minute with a count of the missed lines, a bounded queue, and
 * finish. The log must have its view and recorder set before any line is logged.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "fakes/fake_clock.h"
#include "fakes/fake_log_files.h"
#include "fakes/fake_main_view.h"
#include "log/activity_log.h"
#include "log/log_file.h"
#include "log/log_file_format.h"

namespace tar {
namespace {

// The program folder holds a space, an ampersand and non-ASCII characters, so the paths used are
// more than plain ASCII.
const std::string kProgram = "C:\\Program Files\\R&D 工具";
const std::string kLogs = kProgram + "\\logs";
// The three bytes of the UTF-8 byte-order mark. Each day's file is expected to start with it
// exactly once.
const std::string kBom = "\xEF\xBB\xBF";

// Tests pass date-only values here, so each day maps to one file path.
std::string pathOf(const LocalDateTime& day) {
    return kLogs + "\\" + logFileName(day);
}

// Waits, in real time, until `condition` holds; false after five seconds.
template <class Condition> bool eventually(Condition condition) {
    // Uses steady_clock rather than the fake clock, because the writer thread runs in real time
    // and must be given real time to act.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        // A short sleep keeps the poll from spinning while it waits for the writer.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// A clock that moves on by a second at every reading: two readings where one is meant show.
class TickingClock : public Clock {
  public:
    // next_ counts seconds. Each now() returns the current value and then adds one, so a start at
    // 07:48:03 gives :03, :04, and so on.
    explicit TickingClock(const LocalDateTime& start) : next_(start.toSeconds()) {}
    LocalDateTime now() override { return test::FakeClock::fromSeconds(next_++); }

  private:
    std::int64_t next_;
};

// The fake clock stands still at 2026-12-13 07:48:08, so every line logged here carries that time
// unless a test moves the clock.
struct LogFileFixture : ::testing::Test {
    LogFileFixture() {
        // Only the program folder exists at first. The logs folder is left for the first write to
        // create.
        files.putDirectory(kProgram);
        clock.set({2026, 12, 13, 7, 48, 8});
        log.setView(&view);
        view.setLogSource(&log);
        // Wiring: the log shows lines in the view, the view reads back from the log, and every
        // logged line is also handed to the file.
        log.setRecorder(&file);
    }

    // The file's lines, after its byte-order mark, without their CRLF; "<missing>" when there
    // is no file, "<no BOM>" when it does not start with one.
    std::vector<std::string> fileLines(const LocalDateTime& day) {
        const auto bytes = files.file(pathOf(day));
        // An absent file maps to the single "<missing>" entry, which tests compare against
        // directly.
        if (!bytes) {
            return {"<missing>"};
        }
        // Checks the first three bytes. A file shorter than the mark also fails the compare and
        // reads as "<no BOM>".
        if (bytes->compare(0, kBom.size(), kBom) != 0) {
            return {"<no BOM>"};
        }
        std::vector<std::string> lines;
        std::size_t at = kBom.size();
        // Splits on CRLF. Text left after the last CRLF is kept with a "<no CRLF>" prefix, so an
        // unterminated line fails any equality check.
        while (at < bytes->size()) {
            const auto end = bytes->find("\r\n", at);
            if (end == std::string::npos) {
                lines.push_back("<no CRLF> " + bytes->substr(at));
                break;
            }
            lines.push_back(bytes->substr(at, end - at));
            // Skips the two bytes of the CRLF.
            at = end + 2;
        }
        return lines;
    }
    // Counts the window lines that contain text. Tests use it to check that a warning is shown
    // once and not repeated.
    std::size_t windowLinesWith(const std::string& text) {
        std::size_t count = 0;
        for (const auto& line : view.logTexts()) {
            count += line.find(text) != std::string::npos ? 1 : 0;
        }
        return count;
    }

    test::FakeClock clock;
    test::FakeLogFiles files;
    test::FakeMainView view;
    // Members are initialised in declaration order. The clock, files and view are declared first,
    // so they already exist when log and file take references to them.
    ActivityLog log{clock};
    LogFile file{files, clock, log, kLogs};
};

using Lines = std::vector<std::string>;

// Every clock reading here is one second later than the last. If the file read the clock again
// instead of using the time the window line got, its line would show a different second than the
// window.
TEST(LogFileLines, EachLineCarriesTheDateAndTimeOfTheWindowsLineFromOneReading) {
    TickingClock clock({2026, 12, 13, 7, 48, 3});
    test::FakeLogFiles files;
    files.putDirectory(kProgram);
    test::FakeMainView view;
    ActivityLog log(clock);
    log.setView(&view);
    view.setLogSource(&log);
    LogFile file(files, clock, log, kLogs);
    log.setRecorder(&file);

    log.writeWelcomeBanner("Tessel AI 后台管理", "1.0.0.1");
    log.appendLog("！ Tessel 服务意外停止...重启服务", Warning);
    // No writer thread is started, so writeQueued writes the queued lines on this thread.
    file.writeQueued();

    // Banner lines read the clock at 07:48:03 to :07, the warning at :08.
    EXPECT_EQ(view.logTexts().back(), "[警告] 07:48:08  ！ Tessel 服务意外停止...重启服务");
    // The file puts the date and time first, then the level tag, then the text. The window instead
    // puts the level, the time and two spaces before the text. Banner lines carry no level tag.
    EXPECT_EQ(files.file(pathOf({2026, 12, 13})),
              kBom + "2026-12-13 07:48:03 ～★　欢迎使用 Tessel AI 后台管理　★～\r\n"
                     "2026-12-13 07:48:04 　　当前版本：1.0.0.1\r\n"
                     "2026-12-13 07:48:05 　　出品：Tessel AI 运维团队\r\n"
                     "2026-12-13 07:48:06 　　主页：https://tessel.example/ai\r\n"
                     "2026-12-13 07:48:07 ～★～～～～～～～～～～～～～～～～～～★～\r\n"
                     "2026-12-13 07:48:08 [警告] ！ Tessel 服务意外停止...重启服务\r\n");
}

// Two writes append to the same day's file. A second byte-order mark would show up inside the
// second line and break the match.
TEST_F(LogFileFixture, LaterRunsAppendToTheDaysFileWithOneByteOrderMark) {
    log.appendLog("first run", Info);
    file.writeQueued();
    log.appendLog("second batch", Error);
    file.writeQueued();
    EXPECT_EQ(fileLines({2026, 12, 13}), (Lines{"2026-12-13 07:48:08 [提示] first run",
                                                "2026-12-13 07:48:08 [错误] second batch"}));
    // The folder was made on the first write.
    EXPECT_TRUE(files.hasDirectory(kLogs));
}

TEST_F(LogFileFixture, EmptyMessagesReachNeitherWindowNorFile) {
    // An empty message is dropped before either the window or the recorder sees it, so no file is
    // created.
    log.appendLog("", Error);
    file.writeQueued();
    EXPECT_TRUE(view.logTexts().empty());
    EXPECT_FALSE(files.file(pathOf({2026, 12, 13})));
}

// The file from the 12th is 31 days older than the 13th, so the first write removes it. The 13th's
// file is exactly 30 days old and stays until the day turns.
TEST_F(LogFileFixture, MidnightStartsTheNextDaysFileAndRemovesWhatHasAgedPastThirtyDays) {
    files.putDirectory(kLogs);
    files.putFile(pathOf({2026, 11, 12}), "31 days before the 13th");
    files.putFile(pathOf({2026, 11, 13}), "31 days before the 14th");
    files.putFile(pathOf({2026, 11, 14}), "30 days before the 14th");

    clock.set({2026, 12, 13, 23, 59, 58});
    log.appendLog("before midnight", Info);
    file.writeQueued();
    // At start: only what is older than 30 days today.
    EXPECT_FALSE(files.file(pathOf({2026, 11, 12})));
    EXPECT_TRUE(files.file(pathOf({2026, 11, 13})));

    // One batch holding both days' lines.
    log.appendLog("still the 13th", Info);
    // Adding 3000 ms moves the clock from 23:59:58 to 00:00:01 on the 14th. The one batch then
    // holds lines from two days, and each line goes to the file for its own day.
    clock.advanceMs(3000);
    log.appendLog("after midnight", Success);
    file.writeQueued();

    EXPECT_EQ(fileLines({2026, 12, 13}), (Lines{"2026-12-13 23:59:58 [提示] before midnight",
                                                "2026-12-13 23:59:58 [提示] still the 13th"}));
    EXPECT_EQ(fileLines({2026, 12, 14}), (Lines{"2026-12-14 00:00:01 [成功] after midnight"}));
    // On the 14th, the 13th of November is 31 days back and is removed. The 14th of November is
    // exactly 30 days back and is kept.
    EXPECT_FALSE(files.file(pathOf({2026, 11, 13})));
    EXPECT_TRUE(files.file(pathOf({2026, 11, 14})));
}

TEST_F(LogFileFixture, AQuietDayChangeStillRemovesOldFiles) {
    files.putDirectory(kLogs);
    files.putFile(pathOf({2026, 11, 13}), "31 days before the 14th");
    // With an empty queue on the 13th, the November 13th file is exactly 30 days old and stays.
    file.writeQueued();
    EXPECT_TRUE(files.file(pathOf({2026, 11, 13})));

    // Nothing logged all day; the writer's idle look at the clock is enough.
    clock.set({2026, 12, 14, 0, 0, 30});
    // Nothing is queued, yet the day has changed, so the write still removes files that are now
    // past thirty days.
    file.writeQueued();
    EXPECT_FALSE(files.file(pathOf({2026, 11, 13})));
}

TEST_F(LogFileFixture, AFailedWriteIsShownOnceRetriedAMinuteLaterAndTheGapIsCounted) {
    // While failWrites is on, every append to the fake file system fails.
    files.failWrites(true);
    log.appendLog("one", Info);
    log.appendLog("two", Info);
    log.appendLog("three", Info);
    file.writeQueued();
    // The window gets the warning once, stamped with the time of the failed write.
    EXPECT_EQ(windowLinesWith("[警告] 07:48:08  —☆　日志文件无法写入　☆—"), 1u);
    // The append count is noted here, so later checks can prove that no append was tried within
    // the minute.
    const int attempts = files.appendCount();

    // Within the minute: counted, not tried, not shown again.
    clock.advanceMs(30000);
    log.appendLog("four", Info);
    log.appendLog("five", Info);
    file.writeQueued();
    EXPECT_EQ(files.appendCount(), attempts);

    // A minute on it is tried again; still failing, it stays quiet.
    clock.advanceMs(30000);
    log.appendLog("six", Info);
    file.writeQueued();
    EXPECT_GT(files.appendCount(), attempts);
    EXPECT_EQ(windowLinesWith("日志文件无法写入"), 1u);

    // Writable again: the next try writes, first the count of what is missing (the six lines
    // and the warning), then the line.
    files.failWrites(false);
    // At 07:50:08 the retry succeeds. The gap count is 7: the six lost messages plus the window
    // warning, which is logged like any other line.
    clock.advanceMs(60000);
    log.appendLog("seven", Info);
    file.writeQueued();
    // The lost lines are not written back. Only the gap line and the new line appear, both at the
    // time of the successful write.
    EXPECT_EQ(fileLines({2026, 12, 13}),
              (Lines{"2026-12-13 07:50:08 [警告] —☆　日志文件缺少 7 行　☆—",
                     "2026-12-13 07:50:08 [提示] seven"}));
    EXPECT_EQ(view.logTexts().back(), "[提示] 07:50:08  seven");

    // A new failure is a new outage: shown again.
    files.failWrites(true);
    log.appendLog("eight", Info);
    file.writeQueued();
    EXPECT_EQ(windowLinesWith("日志文件无法写入"), 2u);
}

TEST_F(LogFileFixture, TheNextDaysFileIsTriedAtOnceAfterAFailure) {
    // The failure happens at 23:59:50. Fifteen seconds later it is 00:00:05 on the 14th, well
    // within the minute. The new day's file is still tried at once, and its gap count of 2 covers
    // "lost" and the warning.
    clock.set({2026, 12, 13, 23, 59, 50});
    files.failWrites(true);
    log.appendLog("lost", Info);
    file.writeQueued();
    files.failWrites(false);

    clock.advanceMs(15000);
    log.appendLog("new day", Info);
    file.writeQueued();
    EXPECT_EQ(fileLines({2026, 12, 14}),
              (Lines{"2026-12-14 00:00:05 [警告] —☆　日志文件缺少 2 行　☆—",
                     "2026-12-14 00:00:05 [提示] new day"}));
}

TEST_F(LogFileFixture, AClockSetBackDoesNotHoldUpTheRetry) {
    files.failWrites(true);
    log.appendLog("lost", Info);
    file.writeQueued();
    files.failWrites(false);
    // The clock now reads earlier than the failure. The elapsed time is negative, yet the retry is
    // not put off.
    clock.set({2026, 12, 13, 7, 40, 0});
    log.appendLog("earlier", Info);
    file.writeQueued();
    // Only the last line is checked, because a gap line comes before it.
    EXPECT_EQ(fileLines({2026, 12, 13}).back(), "2026-12-13 07:40:00 [提示] earlier");
}

TEST_F(LogFileFixture, AFolderRemovedWhileRunningIsMadeAgain) {
    log.appendLog("one", Info);
    file.writeQueued();
    // Removing the folder also removes the day's file. The next write recreates both, with a fresh
    // byte-order mark, and shows no warning.
    files.removeTree(kLogs);
    log.appendLog("two", Info);
    file.writeQueued();
    EXPECT_EQ(fileLines({2026, 12, 13}), (Lines{"2026-12-13 07:48:08 [提示] two"}));
    EXPECT_EQ(windowLinesWith("日志文件无法写入"), 0u);
}

TEST_F(LogFileFixture, AFullQueueDropsTheNewestLinesAndCountsThem) {
    // No writer runs, so everything logged here waits in the queue. The loop goes three lines past
    // the queue's limit.
    for (std::size_t i = 0; i < LogFile::kMaxQueuedLines + 3; ++i) {
        log.appendLog("line " + std::to_string(i), Info);
    }
    file.writeQueued();
    auto lines = fileLines({2026, 12, 13});
    // The oldest kMaxQueuedLines lines are kept. The three newest were dropped and counted.
    ASSERT_EQ(lines.size(), LogFile::kMaxQueuedLines);
    EXPECT_EQ(lines.back(),
              "2026-12-13 07:48:08 [提示] line " + std::to_string(LogFile::kMaxQueuedLines - 1));

    log.appendLog("after the gap", Info);
    file.writeQueued();
    lines = fileLines({2026, 12, 13});
    ASSERT_EQ(lines.size(), LogFile::kMaxQueuedLines + 2);
    // The next write starts with a gap line that counts the three dropped lines.
    EXPECT_EQ(lines[lines.size() - 2], "2026-12-13 07:48:08 [警告] —☆　日志文件缺少 3 行　☆—");
    EXPECT_EQ(lines.back(), "2026-12-13 07:48:08 [提示] after the gap");
}

TEST_F(LogFileFixture, WriterThreadWritesWithinAMomentAndFlushesOnFinish) {
    // Once start has launched the writer thread, lines reach the file with no writeQueued call.
    file.start();
    log.appendLog("soon in the file", Info);
    EXPECT_TRUE(eventually([&] {
        return fileLines({2026, 12, 13}).size() == 1;
    })) << fileLines({2026, 12, 13})[0];

    log.appendLog("the last line", Info);
    // finish writes what is still queued before it returns.
    file.finish();
    EXPECT_EQ(fileLines({2026, 12, 13}), (Lines{"2026-12-13 07:48:08 [提示] soon in the file",
                                                "2026-12-13 07:48:08 [提示] the last line"}));
    // After the end nothing more is written, and logging goes on for the window.
    log.appendLog("too late", Info);
    // After finish, neither another finish nor writeQueued writes anything. The window still
    // receives every line.
    file.finish();
    file.writeQueued();
    EXPECT_EQ(fileLines({2026, 12, 13}).size(), 2u);
    EXPECT_EQ(view.logTexts().back(), "[提示] 07:48:08  too late");
}

TEST_F(LogFileFixture, FinishWithoutAWriterThreadWritesOnTheCallersThread) {
    log.appendLog("only line", Info);
    // With no writer thread, finish writes the queued line on the calling thread.
    file.finish();
    EXPECT_EQ(fileLines({2026, 12, 13}), (Lines{"2026-12-13 07:48:08 [提示] only line"}));
}

// Once finished, the file takes no more lines: a start then runs no writer, and the file still
// ends cleanly, whether or not it had a writer before.
TEST_F(LogFileFixture, AStartAfterTheFinishLeavesNothingRunning) {
    for (const bool startedBefore : {false, true}) {
        SCOPED_TRACE(startedBefore ? "started before" : "never started before");
        {
            // late is never set as the log's recorder, so only its own record call could feed it.
            LogFile late(files, clock, log, kLogs);
            if (startedBefore) {
                late.start();
            }
            late.finish();
            // This start comes after finish, so it runs no writer, and the record after it is
            // ignored. The day's file is therefore never created.
            late.start();
            late.record(clock.now(), "too late");
            late.finish();
        }
        EXPECT_EQ(fileLines({2026, 12, 13}), (Lines{"<missing>"}));
    }
}

TEST_F(LogFileFixture, LoggingNeverWaitsForAWriterHeldUpByTheDisk) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::promise<void> entered;
    std::atomic<bool> first{true};
    // The fake calls onAppend inside each append. The first call signals that it was entered and
    // then blocks until released, which holds the writer inside the file system.
    files.onAppend = [&] {
        // exchange lets exactly one append block. Every later append passes straight through.
        if (first.exchange(false)) {
            entered.set_value();
            released.wait();
        }
    };
    file.start();
    log.appendLog("held in the write", Info);
    // Waits until the writer is held, so the logging below runs while the disk is stuck.
    entered.get_future().wait();

    // The writer is stuck in the file system; every other thread logs on regardless.
    auto logging = std::async(std::launch::async, [&] {
        for (int i = 0; i < 1000; ++i) {
            log.appendLog("while held " + std::to_string(i), Warning);
        }
    });
    // The thousand appendLog calls on another thread must finish within five seconds while the
    // writer is stuck. appendLog must not wait on the file write.
    EXPECT_EQ(logging.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    // Releasing before waiting on the logging lets the writer go on even if the logging failed to
    // finish in time.
    release.set_value();
    logging.wait();
    file.finish();

    const auto lines = fileLines({2026, 12, 13});
    // The held line comes first, then all thousand lines in the order they were logged, with none
    // dropped.
    ASSERT_EQ(lines.size(), 1001u);
    EXPECT_EQ(lines[0], "2026-12-13 07:48:08 [提示] held in the write");
    EXPECT_EQ(lines[1000], "2026-12-13 07:48:08 [警告] while held 999");
}

} // namespace
} // namespace tar
