#include "log/activity_log.h"

#include <utility>

namespace tar {
namespace {

struct LevelLook {
    const char* tag;
    Colour colour;
};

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

void ActivityLog::appendLog(std::string_view text, int level) {
    if (text.empty()) {
        return;
    }
    // One clock reading for hour, minute and second.
    appendColouredLine(formatLogLine(text, level, clock_.now()), lookOf(level).colour);
}

void ActivityLog::appendColouredLine(std::string_view text, Colour colour, int pointSize,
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
    line.style.effects = effects & (kBold | kItalic | kUnderline | kStrikeout | kProtected);
    line.style.offset = offset;
    line.style.colour = colour;
    queue(std::move(line));
}

void ActivityLog::writeWelcomeBanner(std::string_view caption, std::string_view versionText) {
    appendColouredLine(std::string("～★　欢迎使用 ").append(caption).append("　★～"), 0xFFFF64);
    appendColouredLine(std::string("　　当前版本：").append(versionText), 0x32FF78);
    appendColouredLine("　　出品：Tessel AI 运维团队", 0x64FFFF);
    appendColouredLine("　　主页：https://tessel.example/ai", 0xB496FF);
    appendColouredLine("～★～～～～～～～～～～～～～～～～～～★～", 0xFFFF64);
}

void ActivityLog::queue(LogLine line) {
    {
        std::lock_guard lock(mutex_);
        pending_.push_back(std::move(line));
    }
    if (view_ != nullptr) {
        view_->logLinesAdded();
    }
}

std::vector<LogLine> ActivityLog::takePendingLines() {
    std::lock_guard lock(mutex_);
    return std::exchange(pending_, {});
}

} // namespace tar
