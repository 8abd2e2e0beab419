#include "app/log_folder_command.h"

namespace tar {

void LogFolderCommand::open() {
    threads_.startDetached([this] {
        // A folder that cannot be made is still handed over: the shell's answer is not reported.
        files_.makeDirectory(directory_);
        opener_.openFolder(directory_);
    });
}

} // namespace tar
