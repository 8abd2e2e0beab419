/*
 * Stands in for the file system on top of the shared in-memory tree. Contents live in files_ and
 * folders in directories_, and paths in locked_ can be neither read nor replaced. findFirst
 * answers wildcard lookups by walking files and folders in name order through matches, a recursive
 * matcher for '*' and '?'. Every method holds the tree's mutex. replaceCount counts only writes
 * that succeeded.
 */
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "fakes/fake_file_tree.h"
#include "platform/files.h"

namespace tar::test {

// In-memory files keyed by their path. A path can be locked (neither read nor replaced), and all
// writes can be made to fail, as a read-only folder would.
class FakeFiles : public Files, public FakeFileTree {
  public:
    // The default program folder contains a space, an '&' and CJK characters.
    explicit FakeFiles(std::string programDir = "C:\\Program Files\\R&D 工具")
        : programDir_(std::move(programDir)) {}

    void lock(const std::string& path) {
        std::lock_guard lock(mutex_);
        locked_.insert(path);
    }
    int replaceCount() {
        std::lock_guard lock(mutex_);
        return replaceCount_;
    }

    PathKind findFirst(const std::string& pattern) override {
        std::lock_guard lock(mutex_);
        if (pattern.empty()) {
            return PathKind::Missing;
        }
        // Entries in name order; the first match decides, as with a directory listing.
        std::map<std::string, PathKind> entries;
        for (const auto& [path, bytes] : files_) {
            entries[path] = PathKind::File;
        }
        // Folders are entered after files, so a path present in both sets is reported as a
        // Directory.
        for (const auto& path : directories_) {
            entries[path] = PathKind::Directory;
        }
        for (const auto& [path, kind] : entries) {
            if (matches(pattern, path)) {
                return kind;
            }
        }
        return PathKind::Missing;
    }
    bool isDirectory(const std::string& path) override {
        std::lock_guard lock(mutex_);
        return directories_.count(path) != 0;
    }
    std::optional<std::string> readBytes(const std::string& path) override {
        std::lock_guard lock(mutex_);
        auto found = files_.find(path);
        // A locked file reads as absent, exactly like a missing one.
        if (found == files_.end() || locked_.count(path) != 0) {
            return std::nullopt;
        }
        return found->second;
    }
    bool replaceBytes(const std::string& path, const std::string& bytes) override {
        std::lock_guard lock(mutex_);
        // A write fails when all writes are switched off, when the path is locked, or when it
        // names a folder. In each case the contents and replaceCount stay as they were.
        if (failWrites_ || locked_.count(path) != 0 || directories_.count(path) != 0) {
            return false;
        }
        files_[path] = bytes;
        ++replaceCount_;
        return true;
    }
    std::string programDirectory() override { return programDir_; }

  private:
    // '*' matches any run of characters within one path component, '?' one character.
    static bool matches(const std::string& pattern, const std::string& path, std::size_t p = 0,
                        std::size_t s = 0) {
        if (p == pattern.size()) {
            return s == path.size();
        }
        // The '*' tries each end position from s onward, shortest first, and may match nothing at
        // all. It gives up at a backslash, so "C:\d\*.ini" matches "C:\d\a.ini" but not
        // "C:\d\x\a.ini".
        if (pattern[p] == '*') {
            for (std::size_t end = s;; ++end) {
                if (matches(pattern, path, p + 1, end)) {
                    return true;
                }
                if (end == path.size() || path[end] == '\\') {
                    return false;
                }
            }
        }
        if (s == path.size()) {
            return false;
        }
        // A '?' takes any single character except the backslash. Every other pattern character
        // must equal the path's character exactly, including case.
        if (pattern[p] == '?' ? path[s] == '\\' : pattern[p] != path[s]) {
            return false;
        }
        return matches(pattern, path, p + 1, s + 1);
    }

    const std::string programDir_;
    std::set<std::string> locked_;
    int replaceCount_ = 0;
};

} // namespace tar::test
