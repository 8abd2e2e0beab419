/*
 * Appends each batch to the held lines and, once past the cap, keeps only the newest kept ones:
 * 5,001 become 2,000.
 */
#include "log/log_box_lines.h"

namespace tar {

bool LogBoxLines::add(const std::vector<LogLine>& lines) {
    held_.insert(held_.end(), lines.begin(), lines.end());
    if (held_.size() <= cap_) {
        return false;
    }
    held_.erase(held_.begin(), held_.end() - static_cast<std::ptrdiff_t>(kept_));
    return true;
}

} // namespace tar
