#pragma once

#include <cstdint>
#include <initializer_list>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "log/log_recorder.h"
#include "platform/clock.h"
#include "platform/log_line.h"
#include "platform/main_view.h"

namespace tar {

enum LogLevel : int { Info = 1, Success = 2, Warning = 3, Error = 4 };

// Level colours (0x00BBGGRR).
inline constexpr Colour kInfoColour = 0xFFFF64;
inline constexpr Colour kSuccessColour = 0x32FF78;
inline constexpr Colour kWarningColour = 0x64FFFF;
inline constexpr Colour kErrorColour = 0xB496FF;

// "0" repeated (width - length) times, then the text.
std::string padZero(std::string_view text, std::size_t width);

// "[tag] hh:mm:ss  text" for a level (clamped to 1..4) and a time.
std::string formatLogLine(std::string_view text, int level, const LocalDateTime& time);

// "[tag] text", the levelled part of a line as the log file has it (after its date and time).
std::string taggedText(std::string_view text, int level);

// The activity log: levelled, time-stamped, coloured lines for the log box. Lines are formatted
// and queued under one lock, so lines from many threads never interleave and keep the order in
// which they took it; the interface thread then moves them into the box.
class ActivityLog : public LogSource {
  public:
    explicit ActivityLog(Clock& clock) : clock_(clock) {}

    // The view to notify of new lines; set once while wiring, before any thread logs.
    void setView(MainView* view) { view_ = view; }
    // Where a copy of every line goes, stamped with the same clock reading as the window's line;
    // set once while wiring, before any thread logs.
    void setRecorder(LogRecorder* recorder) { recorder_ = recorder; }

    void appendLog(std::string_view text, int level);
    // Lines that belong together (a warning and its detail): queued as one step, so no other
    // thread's line comes between them, in the window or in the file.
    struct LevelledText {
        std::string_view text;
        int level;
    };
    void appendLogLines(std::initializer_list<LevelledText> lines);
    void appendColouredLine(std::string_view text, Colour colour, int pointSize = 0,
                            std::string_view faceName = {}, std::uint32_t effects = 0,
                            int offset = 0);
    void writeWelcomeBanner(std::string_view caption, std::string_view versionText);

    std::vector<LogLine> takePendingLines() override;

  private:
    struct QueuedLine {
        LogLine line;
        std::string recordedText;
    };
    void queue(LogLine line, const LocalDateTime* time, std::string recordedText);
    void queueAll(std::vector<QueuedLine> lines, const LocalDateTime* time);
    static LogLine makeLine(std::string_view text, Colour colour, int pointSize,
                            std::string_view faceName, std::uint32_t effects, int offset);

    Clock& clock_;
    MainView* view_ = nullptr;
    LogRecorder* recorder_ = nullptr;
    std::mutex mutex_;
    std::vector<LogLine> pending_;
};

} // namespace tar
