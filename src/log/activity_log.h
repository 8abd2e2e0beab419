#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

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

// The activity log: levelled, time-stamped, coloured lines for the log box. Lines are formatted
// and queued under one lock, so lines from many threads never interleave and keep the order in
// which they took it; the interface thread then moves them into the box.
class ActivityLog : public LogSource {
  public:
    explicit ActivityLog(Clock& clock) : clock_(clock) {}

    // The view to notify of new lines; set once while wiring, before any thread logs.
    void setView(MainView* view) { view_ = view; }

    void appendLog(std::string_view text, int level);
    void appendColouredLine(std::string_view text, Colour colour, int pointSize = 0,
                            std::string_view faceName = {}, std::uint32_t effects = 0,
                            int offset = 0);
    void writeWelcomeBanner(std::string_view caption, std::string_view versionText);

    std::vector<LogLine> takePendingLines() override;

  private:
    void queue(LogLine line);

    Clock& clock_;
    MainView* view_ = nullptr;
    std::mutex mutex_;
    std::vector<LogLine> pending_;
};

} // namespace tar
