#pragma once

#include <string>

#include "platform/types.h"

namespace tar {

// Where the activity log hands a copy of every line it shows, with the clock reading the line
// was stamped with. Called under the log's lock, so lines arrive in the window's order: it must
// only queue, never wait.
class LogRecorder {
  public:
    virtual ~LogRecorder() = default;
    // `text` is the line without date, time and line end: "[警告] message", or a banner line.
    virtual void record(const LocalDateTime& time, std::string text) = 0;
};

} // namespace tar
