#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tar {

// COLORREF layout 0x00BBGGRR; kAutoColour means the system's automatic text colour.
using Colour = std::uint32_t;
inline constexpr Colour kAutoColour = 0xFF000000;

// Character effects of a line (bit set).
enum TextEffect : std::uint32_t {
    kBold = 1,
    kItalic = 2,
    kUnderline = 4,
    kStrikeout = 8,
    kProtected = 16,
};

// The full character format of one appended line: every line replaces all of it.
struct TextStyle {
    std::string faceName = "Microsoft Yahei";
    int pointSize = 10;
    int offset = 0;
    std::uint32_t effects = 0;
    Colour colour = kAutoColour;
    bool operator==(const TextStyle&) const = default;
};

// One line for the log box, exactly as it is inserted ("\r\n" included).
struct LogLine {
    std::string text;
    TextStyle style;
    bool operator==(const LogLine&) const = default;
};

// Where finished lines wait for the log box. The interface thread is the one consumer.
class LogSource {
  public:
    virtual ~LogSource() = default;
    // Moves out every line appended since the last call, in append order.
    virtual std::vector<LogLine> takePendingLines() = 0;
};

} // namespace tar
