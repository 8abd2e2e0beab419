#pragma once

#include <string>

#include "platform/log_files.h"
#include "platform/types.h"

namespace tar {

// Removes the log files of days more than kLogRetentionDays days before `today`, judged by the
// date in their names. Only files directly in `directory` whose names are exactly of the log
// files' pattern are touched; folders and anything below them never are.
void removeExpiredLogFiles(LogFiles& files, const std::string& directory,
                           const LocalDateTime& today);

} // namespace tar
