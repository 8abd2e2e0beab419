/*
 * Checks the daily log files. logFileLine stamps each message with a zero-padded date and time and
 * ends every line break in CRLF. logFileName and logFileDay turn a day into a file name and back,
 * and only the exact pattern with a real calendar date is accepted. logFileExpired and
 * removeExpiredLogFiles use that date to delete files older than thirty days, and only directly in
 * the logs folder.
 */
#include <gtest/gtest.h>

#include "fakes/fake_log_files.h"
#include "log/log_file_format.h"
#include "log/log_retention.h"

namespace tar {
namespace {

TEST(LogFileFormat, LineOpensWithFullDateAndTimeAndEndsInCrLf) {
    struct Case {
        LocalDateTime time;
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        {{2026, 12, 13, 7, 48, 8},
         "[警告] ！ Tessel 服务意外停止...重启服务",
         "2026-12-13 07:48:08 [警告] ！ Tessel 服务意外停止...重启服务\r\n"},
        {{2027, 1, 1, 0, 0, 0}, "[提示] abc", "2027-01-01 00:00:00 [提示] abc\r\n"},
        {{2026, 3, 5, 23, 59, 7},
         "～★　欢迎使用 Tessel AI 后台管理　★～",
         "2026-03-05 23:59:07 ～★　欢迎使用 Tessel AI 后台管理　★～\r\n"},
        // A line break inside a message becomes CRLF whatever its form.
        {{2026, 12, 13, 7, 48, 8}, "a\nb\r\nc\rd", "2026-12-13 07:48:08 a\r\nb\r\nc\r\nd\r\n"},
        {{2026, 12, 13, 7, 48, 8}, "", "2026-12-13 07:48:08 \r\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(logFileLine(c.time, c.text), c.expected) << c.text;
    }
}

TEST(LogFileFormat, OneFileADayBesideTheSettings) {
    EXPECT_EQ(logFileName({2026, 12, 13, 7, 48, 8}), "TesselAIRun-2026-12-13.log");
    EXPECT_EQ(logFileName({2027, 1, 2, 0, 0, 0}), "TesselAIRun-2027-01-02.log");
    // The logs folder is a "logs" subfolder of the given folder, and the path text passes through
    // unchanged.
    EXPECT_EQ(logFolderOf("C:\\Program Files\\R&D 工具"), "C:\\Program Files\\R&D 工具\\logs");
}

TEST(LogFileFormat, OnlyNamesExactlyOfThePatternWithARealDateCount) {
    struct Case {
        const char* name;
        std::optional<LocalDateTime> day;
    };
    // Day and month are checked against the calendar, leap years included. The digits must be
    // exactly four, two and two, the prefix and ".log" must match case exactly, and nothing may
    // stand before or after.
    const Case cases[] = {
        {"TesselAIRun-2026-12-13.log", LocalDateTime{2026, 12, 13, 0, 0, 0}},
        {"TesselAIRun-2024-02-29.log", LocalDateTime{2024, 2, 29, 0, 0, 0}},
        {"TesselAIRun-2025-02-29.log", std::nullopt},
        {"TesselAIRun-2026-13-01.log", std::nullopt},
        {"TesselAIRun-2026-00-10.log", std::nullopt},
        {"TesselAIRun-2026-04-31.log", std::nullopt},
        {"TesselAIRun-2026-12-00.log", std::nullopt},
        {"TesselAIRun-2026-2-13.log", std::nullopt},
        {"TesselAIRun-2026-12-1a.log", std::nullopt},
        {"TesselAIRun-2026_12_13.log", std::nullopt},
        {"TesselAIRun-+026-12-13.log", std::nullopt},
        {"tesselairun-2026-12-13.log", std::nullopt},
        {"TesselAIRun-2026-12-13.LOG", std::nullopt},
        {"TesselAIRun-2026-12-13.log.bak", std::nullopt},
        {"TesselAIRun-2026-12-13.txt", std::nullopt},
        {"xTesselAIRun-2026-12-13.log", std::nullopt},
        {"TesselAIRun-2026-12-13 (2).log", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto day = logFileDay(c.name);
        ASSERT_EQ(day.has_value(), c.day.has_value()) << c.name;
        if (day) {
            // Only the day is compared, since a parsed name carries midnight as its time.
            EXPECT_EQ(day->toSeconds(), c.day->toSeconds()) << c.name;
        }
    }
}

TEST(LogRetention, ThirtyDaysAreKeptJudgedByTheDateInTheName) {
    // The five seconds past midnight change nothing, because only calendar days between the name's
    // date and today count.
    const LocalDateTime today{2026, 1, 10, 0, 0, 5};
    struct Case {
        const char* name;
        bool expired;
    };
    // A file is expired when its date is more than 30 days before today; later dates and names
    // that logFileDay rejects are kept.
    const Case cases[] = {
        {"TesselAIRun-2026-01-10.log", false}, // today
        {"TesselAIRun-2025-12-11.log", false}, // 30 days before
        {"TesselAIRun-2025-12-10.log", true},  // 31 days before, across the new year
        {"TesselAIRun-2020-06-01.log", true},
        {"TesselAIRun-2026-05-01.log", false}, // a later day (the clock was wrong once)
        {"TesselAIRun-2025-02-30.log", false}, // no such day: not one of ours
        {"notes-2020-06-01.log", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(logFileExpired(c.name, today), c.expired) << c.name;
    }
}

TEST(LogRetention, RemovesOnlyExpiredLogFilesDirectlyInTheFolder) {
    const std::string logs = "C:\\TesselAIRun\\logs";
    test::FakeLogFiles files;
    files.putDirectory("C:\\TesselAIRun");
    files.putDirectory(logs);
    files.putDirectory(logs + "\\old");
    // A directory named like an expired log must survive, so only files are removed.
    files.putDirectory(logs + "\\TesselAIRun-2019-01-01.log");
    for (const char* name :
         {"TesselAIRun-2020-01-01.log", "TesselAIRun-2026-11-13.log", "TesselAIRun-2026-11-12.log",
          "TesselAIRun-2026-12-13.log", "TesselAIRun-2020-01-01.log.txt", "readme.txt"}) {
        files.putFile(logs + "\\" + name, "x");
    }
    // Files in a subfolder or in the parent folder are not looked at, even with an expired name.
    files.putFile(logs + "\\old\\TesselAIRun-2020-01-01.log", "x");
    files.putFile("C:\\TesselAIRun\\TesselAIRun-2020-01-01.log", "x");

    // Thirty days before 2026-12-13 is 2026-11-13, so that file stays, while 2026-11-12 and
    // 2020-01-01 are removed.
    removeExpiredLogFiles(files, logs, {2026, 12, 13, 9, 0, 0});

    EXPECT_EQ(files.paths(), (std::set<std::string>{
                                 "C:\\TesselAIRun",
                                 "C:\\TesselAIRun\\TesselAIRun-2020-01-01.log",
                                 logs,
                                 logs + "\\TesselAIRun-2019-01-01.log",
                                 logs + "\\TesselAIRun-2020-01-01.log.txt",
                                 logs + "\\TesselAIRun-2026-11-13.log",
                                 logs + "\\TesselAIRun-2026-12-13.log",
                                 logs + "\\old",
                                 logs + "\\old\\TesselAIRun-2020-01-01.log",
                                 logs + "\\readme.txt",
                             }));
}

} // namespace
} // namespace tar
