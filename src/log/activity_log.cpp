/*
 * Formats levelled lines for the log box and queues them, each with an optional copy for the
 * recorder. Each append method reads the clock once and builds its lines with makeLine. They then
 * pass through queue to queueAll, which adds them to pending_ and hands the recorder its copy
 * under the same lock, then tells the view. The interface thread drains pending_ with
 * takePendingLines.
 */
#include "log/activity_log.h"

#include <utility>

namespace tar {
namespace {

struct LevelLook {
    const char* tag;
    Colour colour;
};

// Levels at or below Info get the Info look, and any level other than Success or Warning gets the
// Error look: 0 shows as Info and 7 as Error.
LevelLook lookOf(int level) {
    if (level <= Info) {
        return {"提示", kInfoColour};
    }
    switch (level) {
    case Success:
        return {"成功", kSuccessColour};
    case Warning:
        return {"警告", kWarningColour};
    default:
        return {"错误", kErrorColour};
    }
}

} // namespace

std::string padZero(std::string_view text, std::size_t width) {
    std::string padded;
    // Text already at or past the width comes back unchanged: ("7", 2) gives "07", while ("123",
    // 2) gives "123".
    if (text.size() < width) {
        padded.assign(width - text.size(), '0');
    }
    padded += text;
    return padded;
}

std::string formatLogLine(std::string_view text, int level, const LocalDateTime& time) {
    std::string line = "[";
    line += lookOf(level).tag;
    line += "] ";
    line += padZero(std::to_string(time.hour), 2);
    line += ':';
    line += padZero(std::to_string(time.minute), 2);
    line += ':';
    line += padZero(std::to_string(time.second), 2);
    line += "  ";
    line += text;
    return line;
}

std::string taggedText(std::string_view text, int level) {
    std::string tagged = "[";
    tagged += lookOf(level).tag;
    tagged += "] ";
    tagged += text;
    return tagged;
}

void ActivityLog::appendLog(std::string_view text, int level) {
    if (text.empty()) {
        return;
    }
    // One clock reading for the window's time and the file's date and time.
    const LocalDateTime time = clock_.now();
    // The tagged copy is built only when a recorder is set; otherwise an empty string is passed
    // along and never recorded.
    queue(makeLine(formatLogLine(text, level, time), lookOf(level).colour, 0, {}, 0, 0), &time,
          recorder_ != nullptr ? taggedText(text, level) : std::string());
}

void ActivityLog::appendLogLines(std::initializer_list<LevelledText> lines) {
    const LocalDateTime time = clock_.now();
    std::vector<QueuedLine> queued;
    queued.reserve(lines.size());
    for (const LevelledText& l : lines) {
        // Empty texts are skipped, as in appendLog. If every text is empty, nothing is queued and
        // the view is not told.
        if (l.text.empty()) {
            continue;
        }
        queued.push_back(
            {makeLine(formatLogLine(l.text, l.level, time), lookOf(l.level).colour, 0, {}, 0, 0),
             recorder_ != nullptr ? taggedText(l.text, l.level) : std::string()});
    }
    if (!queued.empty()) {
        queueAll(std::move(queued), &time);
    }
}

void ActivityLog::appendColouredLine(std::string_view text, Colour colour, int pointSize,
                                     std::string_view faceName, std::uint32_t effects, int offset) {
    // Without a recorder the clock is not read; the null time tells queueAll there is nothing to
    // record. The recorder's copy is the untagged text, since a coloured line has no level.
    if (recorder_ == nullptr) {
        queue(makeLine(text, colour, pointSize, faceName, effects, offset), nullptr, {});
        return;
    }
    const LocalDateTime time = clock_.now();
    queue(makeLine(text, colour, pointSize, faceName, effects, offset), &time, std::string(text));
}

LogLine ActivityLog::makeLine(std::string_view text, Colour colour, int pointSize,
                              std::string_view faceName, std::uint32_t effects, int offset) {
    LogLine line;
    line.text.reserve(text.size() + 2);
    line.text.append(text).append("\r\n");
    if (pointSize != 0) {
        line.style.pointSize = pointSize;
    }
    if (!faceName.empty()) {
        line.style.faceName = faceName;
    }
    // Effect bits other than the five listed flags are dropped. A zero point size or an empty face
    // name leaves the style's own default.
    line.style.effects = effects & (kBold | kItalic | kUnderline | kStrikeout | kProtected);
    line.style.offset = offset;
    line.style.colour = colour;
    return line;
}

void ActivityLog::writeWelcomeBanner(std::string_view caption, std::string_view versionText) {
    appendColouredLine(std::string("～★　欢迎使用 ").append(caption).append("　★～"), 0xFFFF64);
    appendColouredLine(std::string("　　当前版本：").append(versionText), 0x32FF78);
    appendColouredLine("　　出品：Tessel AI 运维团队", 0x64FFFF);
    appendColouredLine("　　主页：https://tessel.example/ai", 0xB496FF);
    appendColouredLine("～★～～～～～～～～～～～～～～～～～～★～", 0xFFFF64);
}

void ActivityLog::queue(LogLine line, const LocalDateTime* time, std::string recordedText) {
    std::vector<QueuedLine> one;
    one.push_back({std::move(line), std::move(recordedText)});
    queueAll(std::move(one), time);
}

void ActivityLog::queueAll(std::vector<QueuedLine> lines, const LocalDateTime* time) {
    {
        // The copies are handed over under the same lock, so the file has the window's order.
        std::lock_guard lock(mutex_);
        for (QueuedLine& l : lines) {
            pending_.push_back(std::move(l.line));
            if (recorder_ != nullptr && time != nullptr) {
                recorder_->record(*time, std::move(l.recordedText));
            }
        }
    }
    // The view is told after the lock is released, so a view that drains lines from this call does
    // not take mutex_ twice.
    if (view_ != nullptr) {
        view_->logLinesAdded();
    }
}

std::vector<LogLine> ActivityLog::takePendingLines() {
    std::lock_guard lock(mutex_);
    // Hands over the whole pending vector and leaves an empty one, so each line is taken once.
    return std::exchange(pending_, {});
}

} // namespace tar
