#pragma once

#include <string>
#include <vector>

namespace tar {

// The files of the log folder, by UTF-8 path.
class LogFiles {
  public:
    virtual ~LogFiles() = default;

    // Creates the folder when it does not exist (its parent must). True when it exists afterwards.
    virtual bool makeDirectory(const std::string& path) = 0;
    // Appends `bytes` to the file, creating it when missing; `header` goes first when the file is
    // new or empty. False when the file cannot be opened or written; a write that fails half way
    // is cut back off, so the file never ends in part of a batch.
    virtual bool appendBytes(const std::string& path, const std::string& header,
                             const std::string& bytes) = 0;
    // Names of the plain files directly in the folder: no folders, nothing from below them.
    virtual std::vector<std::string> fileNames(const std::string& directory) = 0;
    virtual bool removeFile(const std::string& path) = 0;
};

// Shows a folder to the user in the system's file manager. May take a while: never call it on
// the interface thread.
class FolderOpener {
  public:
    virtual ~FolderOpener() = default;
    virtual void openFolder(const std::string& path) = 0;
};

} // namespace tar
