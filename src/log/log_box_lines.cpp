#include "log/log_box_lines.h"

namespace tar {

std::int64_t LogBoxLines::charactersToTrim() const {
    const std::size_t lines = linesToTrim();
    return lines == 0 ? 0 : ends_[lines - 1] - removed_;
}

void LogBoxLines::trimmed() {
    const std::size_t lines = linesToTrim();
    if (lines == 0) {
        return;
    }
    removed_ = ends_[lines - 1];
    ends_.erase(ends_.begin(), ends_.begin() + static_cast<std::ptrdiff_t>(lines));
}

} // namespace tar
