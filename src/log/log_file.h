#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "log/activity_log.h"
#include "log/log_recorder.h"
#include "platform/clock.h"
#include "platform/log_files.h"

namespace tar {

inline constexpr const char* kLogFileUnwritable = "—☆　日志文件无法写入　☆—";
inline constexpr const char* kProgramExited = "～★　后台管理已退出　★～";
// "—☆　日志文件缺少 12 行　☆—": the lines between a failed write and the next one that worked.
std::string missingLinesText(std::uint64_t count);

// The daily log files. Lines are queued as they are logged and a writer thread of its own
// appends each batch at once, so logging never waits for the disk. A file that cannot be
// written is reported once in the window; its lines are counted, written again is tried a
// minute later or with the next day's file, and the first write that works again starts with
// the number of lines that are missing.
class LogFile : public LogRecorder {
  public:
    // After a failed write, lines are counted rather than written until this many seconds have
    // passed or a new day's file is due.
    static constexpr std::int64_t kRetrySeconds = 60;
    // Lines that come within this time after a batch join the next one: a burst costs a few
    // writes a second, and a line reaches the file well within a second.
    static constexpr std::chrono::milliseconds kGatherTime{200};
    // How often an idle writer looks whether the day has changed (to remove old files).
    static constexpr std::chrono::seconds kIdleCheck{30};
    // A writer held up by the disk drops (and counts) lines beyond this many, so memory stays
    // bounded.
    static constexpr std::size_t kMaxQueuedLines = 50000;

    // `log` gets the warning line; `directory` is the log folder.
    LogFile(LogFiles& files, Clock& clock, ActivityLog& log, std::string directory);
    // Finishes, if that has not happened.
    ~LogFile() override;
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;

    const std::string& directory() const { return directory_; }

    // Starts the writer thread; it first removes the files too old to keep. Once finished, the
    // file starts no writer.
    void start();
    // Writes out what is queued and ends the writer (cooperatively, after its last batch).
    // Lines recorded afterwards are dropped. Without a writer thread the last batch is written
    // here.
    void finish();

    void record(const LocalDateTime& time, std::string text) override;

    // One pass of the writer: takes every queued line and writes it, and removes old files when
    // the day has changed. `last` is the final pass: it tries to write even within the minute
    // after a failure.
    void writeQueued(bool last = false);

  private:
    struct Entry {
        LocalDateTime time;
        std::string text;
    };

    void run();
    void noteDay(const LocalDateTime& time);
    // Writes entries [first, end) of one day (none: only the count of missing lines, into
    // today's file); true when this failure is the first of a run of failures (the one the
    // window hears of).
    bool writeDay(const std::vector<Entry>& batch, std::size_t first, std::size_t end,
                  const LocalDateTime& now, bool last);
    bool retryDue(const LocalDateTime& now, const LocalDateTime& day, bool last) const;
    bool append(const std::string& path, const std::string& bytes);

    LogFiles& files_;
    Clock& clock_;
    ActivityLog& log_;
    const std::string directory_;

    // The queue, shared with every logging thread.
    std::mutex mutex_;
    // A plain condition and a flag, not a stop token: with this runtime a stop callback
    // removed by a waking waiter while request_stop runs it can leave that waiter asleep for
    // good, and the exit's join with it.
    std::condition_variable wake_;
    bool stopping_ = false;
    std::vector<Entry> queue_;
    std::uint64_t dropped_ = 0;
    bool closed_ = false;

    // The writer's own state: one pass at a time.
    std::mutex writerMutex_;
    std::int64_t lastDay_ = 0;
    bool failing_ = false;
    std::int64_t failedAt_ = 0;
    std::int64_t failedDay_ = 0;
    std::uint64_t missing_ = 0;

    std::thread thread_;
};

} // namespace tar
