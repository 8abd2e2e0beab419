#include "log/log_file.h"

#include <utility>

#include "log/log_file_format.h"
#include "log/log_retention.h"

namespace tar {

std::string missingLinesText(std::uint64_t count) {
    return "—☆　日志文件缺少 " + std::to_string(count) + " 行　☆—";
}

LogFile::LogFile(LogFiles& files, Clock& clock, ActivityLog& log, std::string directory)
    : files_(files), clock_(clock), log_(log), directory_(std::move(directory)) {}

LogFile::~LogFile() {
    finish();
}

void LogFile::start() {
    {
        // A finished file takes no more lines: it needs no writer, and one started now would
        // never be asked to end.
        std::lock_guard lock(mutex_);
        if (stopping_ || closed_) {
            return;
        }
    }
    if (!thread_.joinable()) {
        thread_ = std::thread([this] { run(); });
    }
}

void LogFile::finish() {
    bool closed = false;
    {
        std::lock_guard lock(mutex_);
        closed = closed_;
        stopping_ = true;
    }
    // A running writer is joined even when its last pass has been made already: a thread left
    // joinable would end the program when the file is destroyed.
    if (thread_.joinable()) {
        wake_.notify_all();
        thread_.join();
    } else if (!closed) {
        writeQueued(true);
    }
}

void LogFile::record(const LocalDateTime& time, std::string text) {
    std::lock_guard lock(mutex_);
    if (closed_) {
        return;
    }
    if (queue_.size() >= kMaxQueuedLines) {
        ++dropped_;
        return;
    }
    queue_.push_back({time, std::move(text)});
    wake_.notify_one();
}

void LogFile::run() {
    {
        std::lock_guard lock(writerMutex_);
        noteDay(clock_.now());
    }
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            wake_.wait_for(lock, kIdleCheck, [this] { return stopping_ || !queue_.empty(); });
            if (stopping_) {
                break;
            }
        }
        writeQueued();
        std::unique_lock lock(mutex_);
        // A moment for the lines that come together to be written together.
        if (wake_.wait_for(lock, kGatherTime, [this] { return stopping_; })) {
            break;
        }
    }
    writeQueued(true);
}

void LogFile::writeQueued(bool last) {
    std::vector<Entry> batch;
    std::uint64_t dropped = 0;
    {
        std::lock_guard lock(mutex_);
        if (closed_) {
            return;
        }
        batch.swap(queue_);
        dropped = std::exchange(dropped_, 0);
        closed_ = last;
    }
    bool warn = false;
    {
        std::lock_guard lock(writerMutex_);
        const LocalDateTime now = clock_.now();
        // A batch can hold lines of two days (around midnight): each day goes to its own file.
        for (std::size_t first = 0; first < batch.size();) {
            std::size_t end = first + 1;
            const std::int64_t day = dayNumber(batch[first].time);
            while (end < batch.size() && dayNumber(batch[end].time) == day) {
                ++end;
            }
            noteDay(batch[first].time);
            warn = writeDay(batch, first, end, now, last) || warn;
            first = end;
        }
        // Lines dropped from a full queue came after all of this batch: the gap follows it.
        missing_ += dropped;
        if (last && missing_ > 0 && !failing_) {
            // No line comes after the gap any more: it is noted on its own.
            writeDay({}, 0, 0, now, last);
        }
        noteDay(now);
    }
    if (warn && !last) {
        log_.appendLog(kLogFileUnwritable, Warning);
    }
}

void LogFile::noteDay(const LocalDateTime& time) {
    // At start and whenever a later day begins. A clock set back keeps the later day.
    const std::int64_t day = dayNumber(time);
    if (lastDay_ == 0 || day > lastDay_) {
        lastDay_ = day;
        removeExpiredLogFiles(files_, directory_, time);
    }
}

bool LogFile::writeDay(const std::vector<Entry>& batch, std::size_t first, std::size_t end,
                       const LocalDateTime& now, bool last) {
    const LocalDateTime& day = first < end ? batch[first].time : now;
    const std::uint64_t count = end - first;
    if (failing_ && !retryDue(now, day, last)) {
        missing_ += count;
        return false;
    }
    std::string bytes;
    if (missing_ > 0) {
        // Where the gap is, stamped like the first line after it.
        bytes += logFileLine(day, taggedText(missingLinesText(missing_), Warning));
    }
    for (std::size_t i = first; i < end; ++i) {
        bytes += logFileLine(batch[i].time, batch[i].text);
    }
    if (append(directory_ + "\\" + logFileName(day), bytes)) {
        failing_ = false;
        missing_ = 0;
        return false;
    }
    missing_ += count;
    failedAt_ = now.toSeconds();
    failedDay_ = dayNumber(day);
    return !std::exchange(failing_, true);
}

bool LogFile::retryDue(const LocalDateTime& now, const LocalDateTime& day, bool last) const {
    const std::int64_t seconds = now.toSeconds();
    return last || dayNumber(day) != failedDay_ || seconds - failedAt_ >= kRetrySeconds ||
           seconds < failedAt_;
}

bool LogFile::append(const std::string& path, const std::string& bytes) {
    const std::string bom(kUtf8Bom);
    if (files_.appendBytes(path, bom, bytes)) {
        return true;
    }
    // The folder may be missing: made at the first write, or removed by the user since.
    return files_.makeDirectory(directory_) && files_.appendBytes(path, bom, bytes);
}

} // namespace tar
