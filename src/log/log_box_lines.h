#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>

namespace tar {

// How many lines the log box keeps. The box is for the recent past; the log file keeps
// everything. 5,000 lines are days of normal running (a restart costs a handful of lines) and
// more than anyone scrolls back through in a box of that size, yet few enough that the box's
// memory stays small: a rich edit holds several kilobytes a line on some systems.
inline constexpr std::size_t kLogBoxLineCap = 5000;
// Old lines leave in blocks of this many, so removing them costs next to nothing a line.
inline constexpr std::size_t kLogBoxTrimBlock = 500;

// Where each line of the log box ends, so the oldest lines can be cut off whole. Positions are
// the box's character positions, as the box reports them after each insert (a line break inside
// a message or the box's own line-end convention need no guessing).
class LogBoxLines {
  public:
    explicit LogBoxLines(std::size_t cap = kLogBoxLineCap, std::size_t block = kLogBoxTrimBlock)
        : cap_(cap), block_(block < cap ? block : cap) {}

    // A line was appended; the box's text now ends at `endPosition`.
    void appended(std::int64_t endPosition) { ends_.push_back(endPosition + removed_); }

    // Lines held now.
    std::size_t count() const { return ends_.size(); }

    // Past the cap, the number of characters at the start of the box to cut so that it holds
    // cap - block lines (whole lines, the oldest); 0 while it holds no more than the cap.
    std::int64_t charactersToTrim() const;
    // The box has cut what charactersToTrim named.
    void trimmed();

  private:
    std::size_t linesToTrim() const {
        return ends_.size() > cap_ ? ends_.size() - (cap_ - block_) : 0;
    }

    std::size_t cap_;
    std::size_t block_;
    // Ends of the lines held, counted from the start of everything ever appended.
    std::deque<std::int64_t> ends_;
    // Characters cut from the start so far.
    std::int64_t removed_ = 0;
};

} // namespace tar
