#pragma once

#include <optional>
#include <string>

namespace tar {

enum class PathKind { Missing, File, Directory };

// Files, by UTF-8 path (converted to UTF-16 at the system call).
class Files {
  public:
    virtual ~Files() = default;

    // What the first entry matching `pattern` is ('*' and '?' act as wildcards, as with
    // FindFirstFileW). Missing for an empty pattern or no match.
    virtual PathKind findFirst(const std::string& pattern) = 0;
    // The path names an existing directory (GetFileAttributesW).
    virtual bool isDirectory(const std::string& path) = 0;
    // The file's bytes; nullopt when it cannot be read (missing, a directory, locked...).
    virtual std::optional<std::string> readBytes(const std::string& path) = 0;
    // Writes a new file beside `path` and then replaces `path` with it, so a crash never leaves
    // a half-written file. False (the old file untouched) when it cannot be written.
    virtual bool replaceBytes(const std::string& path, const std::string& bytes) = 0;
    // The directory that holds the program's executable, without a trailing separator.
    virtual std::string programDirectory() = 0;
};

} // namespace tar
