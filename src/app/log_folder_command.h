#pragma once

#include <string>

#include "platform/log_files.h"
#include "platform/threads.h"

namespace tar {

// The menu item "打开日志文件夹": shows the log folder in the file manager, making it first when
// it does not exist yet. Both can take a while (a slow disk, the shell starting a window), so
// they run on a worker thread, never on the interface thread.
class LogFolderCommand {
  public:
    LogFolderCommand(LogFiles& files, FolderOpener& opener, Threads& threads, std::string directory)
        : files_(files), opener_(opener), threads_(threads), directory_(std::move(directory)) {}

    void open();

  private:
    LogFiles& files_;
    FolderOpener& opener_;
    Threads& threads_;
    const std::string directory_;
};

} // namespace tar
