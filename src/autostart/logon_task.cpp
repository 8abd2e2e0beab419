/*
 * Derives the scheduler task's name and definition from an account and the program path, and
 * compares Windows paths. Comparison and the name's hash both go through pathKey, so spellings of
 * one folder that differ only in surrounding quotes, slashes, ASCII case or trailing backslashes
 * give the same task name.
 */
#include "autostart/logon_task.h"

#include <cstdint>
#include <cstdio>

namespace tar {
namespace {

char asciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// The path as compared: no surrounding quotes, '\' only, ASCII lower case, no trailing '\'.
std::string pathKey(std::string_view path) {
    // Only a pair of quotes around the whole path is removed; a quote at just one end stays.
    if (path.size() >= 2 && path.front() == '"' && path.back() == '"') {
        path = path.substr(1, path.size() - 2);
    }
    std::string key;
    key.reserve(path.size());
    for (char c : path) {
        key.push_back(c == '/' ? '\\' : asciiLower(c));
    }
    // size > 1 keeps a lone "\"; e.g. "C:\Tools\\" becomes "c:\tools".
    while (key.size() > 1 && key.back() == '\\') {
        key.pop_back();
    }
    return key;
}

// FNV-1a, 64 bits: short, stable across builds and platforms.
std::uint64_t fnv1a(std::string_view bytes) {
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (unsigned char c : bytes) {
        hash ^= c;
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

// Characters a task name may not hold are replaced by '_'.
std::string taskNamePart(std::string_view text) {
    std::string part;
    for (char c : text) {
        const bool forbidden = std::string_view("\\/:*?\"<>|").find(c) != std::string_view::npos;
        // Control characters below 0x20 also become '_'; bytes 0x80 and above, such as UTF-8
        // letters of a name, are kept.
        part.push_back(forbidden || static_cast<unsigned char>(c) < 0x20 ? '_' : c);
    }
    return part;
}

std::string userNameWithoutDomain(std::string_view name) {
    const auto slash = name.find_last_of('\\');
    return std::string(slash == std::string_view::npos ? name : name.substr(slash + 1));
}

} // namespace

std::string folderOfPath(std::string_view path) {
    // A path with no separator gives an empty folder; "C:\App\run.exe" gives "C:\App".
    const auto slash = path.find_last_of("\\/");
    return std::string(slash == std::string_view::npos ? std::string_view{}
                                                       : path.substr(0, slash));
}

bool samePath(std::string_view a, std::string_view b) {
    return pathKey(a) == pathKey(b);
}

std::string quotedProgramPath(std::string_view path) {
    if (path.size() >= 2 && path.front() == '"' && path.back() == '"') {
        return std::string(path);
    }
    std::string quoted;
    quoted.reserve(path.size() + 2);
    quoted.push_back('"');
    quoted.append(path);
    quoted.push_back('"');
    return quoted;
}

std::string logonTaskName(const Account& user, std::string_view programPath) {
    // Only the folder enters the hash, not the file name, so two program files in one folder for
    // the same SID share one task name.
    const std::string key = pathKey(user.sid) + "|" + pathKey(folderOfPath(programPath));
    char hash[17];
    // 16 lower-case hex digits plus the terminator fill the 17-byte buffer exactly.
    std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(fnv1a(key)));
    return std::string(kLogonTaskPrefix) + taskNamePart(userNameWithoutDomain(user.name)) + " " +
           hash;
}

LogonTaskDefinition logonTaskFor(const Account& user, std::string_view programPath) {
    LogonTaskDefinition task;
    task.name = logonTaskName(user, programPath);
    task.description = "登录时启动 Tessel AI 后台管理：" + std::string(programPath);
    task.userId = user.name;
    task.highestPrivileges = true;
    task.programPath = std::string(programPath);
    task.workingFolder = folderOfPath(programPath);
    task.executionTimeLimit = "PT0S";
    task.disallowStartIfOnBatteries = false;
    task.stopIfGoingOnBatteries = false;
    task.instances = TaskInstances::IgnoreNew;
    // The scheduler's default (7) is below normal, and the services would inherit it.
    task.priority = 4;
    return task;
}

} // namespace tar
