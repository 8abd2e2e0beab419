#pragma once

#include "platform/files.h"

namespace tar {

// Files through the wide Win32 file functions.
class Win32Files : public Files {
  public:
    PathKind findFirst(const std::string& pattern) override;
    bool isDirectory(const std::string& path) override;
    std::optional<std::string> readBytes(const std::string& path) override;
    bool replaceBytes(const std::string& path, const std::string& bytes) override;
    std::string programDirectory() override;
};

} // namespace tar
