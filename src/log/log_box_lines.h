#pragma once

#include <cstddef>
#include <deque>
#include <vector>

#include "platform/log_line.h"

namespace tar {

// How many lines the log box holds at most. The box is for the recent past; the log file keeps
// everything. 5,000 lines are days of normal running (a restart costs a handful of lines) and
// more than anyone scrolls back through in a box of that size, yet few enough that its memory
// stays small: a rich edit holds several kilobytes a line on some systems.
inline constexpr std::size_t kLogBoxLineCap = 5000;
// Past the cap the oldest lines leave in one block, down to this many. A rich edit removes
// lines from its start at a cost that grows with what stays (under Wine, a tenth of a second a
// line at the cap), so the box is built afresh from the lines kept instead: a cost a line
// that stays flat, paid once a block.
inline constexpr std::size_t kLogBoxLinesKept = 2000;

// The lines the log box holds, so that it can be built afresh from the newest of them.
class LogBoxLines {
  public:
    explicit LogBoxLines(std::size_t cap = kLogBoxLineCap, std::size_t kept = kLogBoxLinesKept)
        : cap_(cap), kept_(kept < cap ? kept : cap) {}

    // Adds the lines of a batch. True when that took the box past the cap: the oldest lines
    // have left, and the box is to be built again from held().
    bool add(const std::vector<LogLine>& lines);

    const std::deque<LogLine>& held() const { return held_; }
    std::size_t count() const { return held_.size(); }

  private:
    std::size_t cap_;
    std::size_t kept_;
    std::deque<LogLine> held_;
};

} // namespace tar
