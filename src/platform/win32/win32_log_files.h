#pragma once

#include "platform/log_files.h"

namespace tar {

// The log folder's files through the wide Win32 file functions.
class Win32LogFiles : public LogFiles {
  public:
    bool makeDirectory(const std::string& path) override;
    bool appendBytes(const std::string& path, const std::string& header,
                     const std::string& bytes) override;
    std::vector<std::string> fileNames(const std::string& directory) override;
    bool removeFile(const std::string& path) override;
};

// The shell's "open" verb on a folder: a file manager window shows it.
class Win32FolderOpener : public FolderOpener {
  public:
    void openFolder(const std::string& path) override;
};

} // namespace tar
