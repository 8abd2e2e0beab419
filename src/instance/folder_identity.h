#pragma once

#include <cstdint>
#include <string>

namespace tar {

// The names of the machine-wide objects of one program folder. The settings file lives beside
// the exe, so the folder is what makes a copy: two copies in one folder would run the same
// services twice, copies in different folders are independent.
struct FolderObjectNames {
    std::string lock;   // mutex held by the running copy for its whole life
    std::string record; // file mapping with what the copy publishes (RunningCopy)
    std::string exit;   // event that asks the copy to exit
};

// `folder` as the system gives it in full, long form (no 8.3 names) and upper case (UTF-8).
// Slashes become backslashes, doubled separators and trailing ones go, ASCII letters are folded:
// every spelling of one folder gives one text.
std::string normaliseFolder(const std::string& folder);

// 64-bit FNV-1a of the bytes.
std::uint64_t folderHash(const std::string& normalisedFolder);

// "Global\TesselAIRun-<16 hex digits>-lock" and so on: the machine-wide namespace, so users of
// other sessions see the same objects. The platform moves them into a namespace that only
// administrators may use, where the system has one.
FolderObjectNames folderObjectNames(const std::string& folder);

} // namespace tar
