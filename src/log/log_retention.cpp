#include "log/log_retention.h"

#include "log/log_file_format.h"

namespace tar {

void removeExpiredLogFiles(LogFiles& files, const std::string& directory,
                           const LocalDateTime& today) {
    for (const std::string& name : files.fileNames(directory)) {
        if (logFileExpired(name, today)) {
            // One that cannot be removed (read-only, open elsewhere) is tried again next time.
            files.removeFile(directory + "\\" + name);
        }
    }
}

} // namespace tar
