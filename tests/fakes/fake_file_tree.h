#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>

namespace tar::test {

// An in-memory folder tree, as the file fakes keep it: file contents by path, the folders, and a
// switch that makes writes fail. The fakes read and change it under `mutex_`.
class FakeFileTree {
  public:
    void putFile(const std::string& path, const std::string& bytes) {
        std::lock_guard lock(mutex_);
        files_[path] = bytes;
    }
    void putDirectory(const std::string& path) {
        std::lock_guard lock(mutex_);
        directories_.insert(path);
    }
    void failWrites(bool fail) {
        std::lock_guard lock(mutex_);
        failWrites_ = fail;
    }
    std::optional<std::string> file(const std::string& path) {
        std::lock_guard lock(mutex_);
        auto found = files_.find(path);
        return found == files_.end() ? std::nullopt : std::optional(found->second);
    }

  protected:
    std::mutex mutex_;
    std::map<std::string, std::string> files_;
    std::set<std::string> directories_;
    bool failWrites_ = false;
};

} // namespace tar::test
