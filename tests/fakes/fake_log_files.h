#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "fakes/fake_file_tree.h"
#include "platform/log_files.h"

namespace tar::test {

// An in-memory log folder (paths joined with '\'). A file can only be written inside an existing
// folder; writes can be made to fail, as a read-only or missing disk would; `onAppend` runs
// inside every append before it writes, so a test can hold the writer there.
class FakeLogFiles : public LogFiles, public FakeFileTree {
  public:
    // The folder and everything in it is gone (as when the user deletes it).
    void removeTree(const std::string& path) {
        std::lock_guard lock(mutex_);
        const std::string inside = path + "\\";
        std::erase_if(directories_,
                      [&](const std::string& p) { return p == path || p.rfind(inside, 0) == 0; });
        std::erase_if(files_, [&](const auto& entry) { return entry.first.rfind(inside, 0) == 0; });
    }
    bool hasDirectory(const std::string& path) {
        std::lock_guard lock(mutex_);
        return directories_.count(path) != 0;
    }
    // Every path in the folder tree, files and folders, sorted.
    std::set<std::string> paths() {
        std::lock_guard lock(mutex_);
        std::set<std::string> all(directories_);
        for (const auto& [path, bytes] : files_) {
            all.insert(path);
        }
        return all;
    }
    int appendCount() {
        std::lock_guard lock(mutex_);
        return appendCount_;
    }

    std::function<void()> onAppend;

    bool makeDirectory(const std::string& path) override {
        std::lock_guard lock(mutex_);
        if (failWrites_) {
            return directories_.count(path) != 0;
        }
        directories_.insert(path);
        return true;
    }
    bool appendBytes(const std::string& path, const std::string& header,
                     const std::string& bytes) override {
        if (onAppend) {
            onAppend();
        }
        std::lock_guard lock(mutex_);
        ++appendCount_;
        if (failWrites_ || directories_.count(parentOf(path)) == 0 ||
            directories_.count(path) != 0) {
            return false;
        }
        std::string& file = files_[path];
        if (file.empty()) {
            file = header;
        }
        file += bytes;
        return true;
    }
    std::vector<std::string> fileNames(const std::string& directory) override {
        std::lock_guard lock(mutex_);
        std::vector<std::string> names;
        for (const auto& [path, bytes] : files_) {
            if (parentOf(path) == directory) {
                names.push_back(path.substr(directory.size() + 1));
            }
        }
        return names;
    }
    bool removeFile(const std::string& path) override {
        std::lock_guard lock(mutex_);
        return files_.erase(path) != 0;
    }

  private:
    static std::string parentOf(const std::string& path) {
        const auto slash = path.rfind('\\');
        return slash == std::string::npos ? std::string() : path.substr(0, slash);
    }

    int appendCount_ = 0;
};

// Records the folders the user was shown.
class FakeFolderOpener : public FolderOpener {
  public:
    void openFolder(const std::string& path) override {
        std::lock_guard lock(mutex_);
        opened_.push_back(path);
    }
    std::vector<std::string> opened() {
        std::lock_guard lock(mutex_);
        return opened_;
    }

  private:
    std::mutex mutex_;
    std::vector<std::string> opened_;
};

} // namespace tar::test
