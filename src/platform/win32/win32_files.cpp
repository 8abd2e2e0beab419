/*
 * Implements Files with wide-character Win32 calls, converting UTF-8 paths on the way in and out.
 * Reads and writes move at most 1 MiB per call so each count fits a DWORD. replaceBytes writes the
 * full content to a sibling ".saving" file, flushes and closes it, and only then moves it over the
 * target, so a failed save leaves the old file in place. FileHandle closes handles on every return
 * path and lets a caller see whether closing succeeded.
 */
#include "platform/win32/win32_files.h"

#include <windows.h>

#include <algorithm>
#include <new>

namespace tar {

namespace {

// Two passes: the first call measures the UTF-16 length and the second fills a buffer of that
// size. Empty input returns before the calls, which would reject a zero length.
std::wstring widen(const std::string& utf8) {
    if (utf8.empty()) {
        return {};
    }
    const int inLength = static_cast<int>(utf8.size());
    int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), inLength, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), inLength, wide.data(), length);
    return wide;
}

// Same two-pass measuring and filling as widen, in the other direction.
std::string narrow(const std::wstring& wide) {
    if (wide.empty()) {
        return {};
    }
    const int inLength = static_cast<int>(wide.size());
    int length =
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), inLength, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), inLength, utf8.data(), length, nullptr, nullptr);
    return utf8;
}

// Closes a file handle when it goes out of scope.
class FileHandle {
  public:
    explicit FileHandle(HANDLE handle) : handle_(handle) {}
    ~FileHandle() { close(); }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
    HANDLE get() const { return handle_; }
    // Can be called again: after the first call the handle is marked invalid, so a later call and
    // the destructor do nothing and return true.
    bool close() {
        if (!valid()) {
            return true;
        }
        bool closed = CloseHandle(handle_) != 0;
        handle_ = INVALID_HANDLE_VALUE;
        return closed;
    }

  private:
    HANDLE handle_;
};

bool writeAll(HANDLE file, const std::string& bytes) {
    std::size_t written = 0;
    while (written < bytes.size()) {
        // Chunk is the smaller of what remains and 1,048,576 bytes; 2.5 MiB goes out as 1 MiB, 1
        // MiB, 0.5 MiB.
        DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - written, 1u << 20));
        DWORD done = 0;
        // Zero bytes written counts as failure; otherwise the loop could spin forever.
        if (!WriteFile(file, bytes.data() + written, chunk, &done, nullptr) || done == 0) {
            return false;
        }
        written += done;
    }
    // Flushing puts the data on disk before replaceBytes renames the file over the target.
    return FlushFileBuffers(file) != 0;
}

} // namespace

// Looks only at the first match and closes the search at once; an empty pattern or no match gives
// Missing.
PathKind Win32Files::findFirst(const std::string& pattern) {
    if (pattern.empty()) {
        return PathKind::Missing;
    }
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(widen(pattern).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        return PathKind::Missing;
    }
    FindClose(search);
    return (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? PathKind::Directory
                                                               : PathKind::File;
}

// A missing or unreadable path counts as not a directory.
bool Win32Files::isDirectory(const std::string& path) {
    DWORD attributes = GetFileAttributesW(widen(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::optional<std::string> Win32Files::readBytes(const std::string& path) {
    // Share everything, so a file that an editor holds open can still be read.
    FileHandle file(CreateFileW(widen(path).c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    LARGE_INTEGER size;
    // A file that cannot be opened or sized gives nullopt, as does a read error below.
    if (!file.valid() || !GetFileSizeEx(file.get(), &size)) {
        return std::nullopt;
    }
    try {
        // The buffer matches the size at opening; bytes added later are not read, and a size too
        // large to allocate gives nullopt.
        std::string bytes(static_cast<std::size_t>(size.QuadPart), '\0');
        std::size_t read = 0;
        while (read < bytes.size()) {
            DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - read, 1u << 20));
            DWORD done = 0;
            if (!ReadFile(file.get(), bytes.data() + read, chunk, &done, nullptr)) {
                return std::nullopt;
            }
            if (done == 0) {
                break; // the file shrank while we read it
            }
            read += done;
        }
        // Trims the buffer when the file shrank.
        bytes.resize(read);
        return bytes;
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

bool Win32Files::replaceBytes(const std::string& path, const std::string& bytes) {
    const std::wstring target = widen(path);
    // A read-only file is one the user does not want changed. Windows refuses to replace it;
    // Wine would replace it, so ask first.
    const DWORD attributes = GetFileAttributesW(target.c_str());
    // Directories are refused as well. A missing target passes, and the save then creates it.
    if (attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY))) {
        return false;
    }
    // For example, "C:\a\notes.txt" is written first as "C:\a\notes.txt.saving"; CREATE_ALWAYS
    // truncates any leftover from an earlier failed save.
    const std::wstring temporary = target + L".saving";
    {
        FileHandle file(CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file.valid()) {
            return false;
        }
        // The explicit close catches a failed close before the rename.
        if (!writeAll(file.get(), bytes) || !file.close()) {
            // Reached with the handle still open only when writing failed; the handle must be
            // closed before DeleteFileW can remove the file.
            file.close();
            DeleteFileW(temporary.c_str());
            return false;
        }
    }
    // The old file stays whole until the complete new one takes its place.
    if (!MoveFileExW(temporary.c_str(), target.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        // The target is untouched; only the partial new file is removed.
        DeleteFileW(temporary.c_str());
        return false;
    }
    return true;
}

std::string Win32Files::programDirectory() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) {
            return {};
        }
        // A length equal to the buffer size means the path was cut off, so the buffer doubles and
        // the call repeats; zero gives an empty string.
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2);
    }
    // Cuts at the last backslash: "C:\Tools\tar.exe" gives "C:\Tools"; a path with no backslash
    // comes back whole.
    return narrow(path.substr(0, path.find_last_of(L'\\')));
}

} // namespace tar
