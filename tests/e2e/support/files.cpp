/*
 * Maps the build's Unix paths to Wine drive-Z paths and wraps the Win32 file calls the tests use.
 * Each temporary folder gets a unique name from the test's process id and a counter. Its
 * destructor removes the whole tree through removeTree, which walks listDir depth first. Failures
 * come back as false, nullopt or an empty list, not as exceptions.
 */
#include "support/files.h"

#include <windows.h>

#include <algorithm>
#include <atomic>

namespace e2e {
namespace {

// CMake gives a Unix path; Wine reaches it through drive Z:.
std::wstring fromUnixPath(const char* unixPath) {
    std::wstring path;
    for (const char* p = unixPath; *p; ++p)
        path += *p == '/' ? L'\\' : static_cast<wchar_t>(static_cast<unsigned char>(*p));
    // Only an absolute Unix path gets the Z: prefix, e.g. /build/x becomes Z:\build\x; a relative
    // one only has its slashes flipped.
    return unixPath[0] == '/' ? L"Z:" + path : path;
}

} // namespace

std::wstring buildPath(std::wstring_view relative) {
    std::wstring path = fromUnixPath(TAR_E2E_BUILD_DIR) + L"\\";
    for (wchar_t c : relative)
        path += c == L'/' ? L'\\' : c;
    return path;
}

std::wstring programPath() {
    return fromUnixPath(TAR_E2E_PROGRAM);
}

std::wstring artifactPath(std::wstring_view fileName) {
    std::wstring dir = buildPath(L"e2e-artifacts");
    // CreateDirectoryW just fails when the folder exists and its result is ignored, so every call
    // may try it.
    CreateDirectoryW(dir.c_str(), nullptr);
    return dir + L"\\" + std::wstring(fileName);
}

TempDir::TempDir(std::wstring_view leafName) {
    // Shared by all TempDirs of the process and atomic, so folders made in one process, even from
    // several threads, get distinct names such as tar-e2e-1234-1 and tar-e2e-1234-2.
    static std::atomic<int> counter{0};
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    std::wstring base = std::wstring(temp) + L"tar-e2e-" + std::to_wstring(GetCurrentProcessId()) +
                        L"-" + std::to_wstring(++counter);
    CreateDirectoryW(base.c_str(), nullptr);
    path_ = base;
    if (!leafName.empty()) {
        path_ += L"\\" + std::wstring(leafName);
        CreateDirectoryW(path_.c_str(), nullptr);
    }
}

TempDir::~TempDir() {
    // Remove the outer folder too when a leaf name was given.
    std::wstring top = path_.substr(0, path_.find(L'\\', path_.find(L"tar-e2e-")));
    removeTree(top);
}

bool copyFile(const std::wstring& from, const std::wstring& to) {
    return CopyFileW(from.c_str(), to.c_str(), FALSE) != 0;
}

bool fileExists(const std::wstring& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool writeBytes(const std::wstring& path, std::string_view bytes) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    // A short write fails just as a failed call does; the file is closed in both cases.
    bool ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
              written == bytes.size();
    CloseHandle(file);
    return ok;
}

std::optional<std::string> readBytes(const std::wstring& path) {
    // Sharing both read and write lets this read a file that another process still holds open for
    // writing.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return std::nullopt;
    std::string bytes;
    char buffer[65536];
    DWORD got = 0;
    // Reading stops when ReadFile fails or reports zero bytes, which is the end of the file.
    while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0)
        bytes.append(buffer, got);
    CloseHandle(file);
    return bytes;
}

std::vector<std::wstring> listDir(const std::wstring& dir) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((dir + L"\\*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE)
        return names;
    do {
        std::wstring name = data.cFileName;
        if (name != L"." && name != L"..")
            names.push_back(name);
    } while (FindNextFileW(find, &data));
    FindClose(find);
    // FindFirstFileW gives no defined order, so sorting gives callers a stable one.
    std::sort(names.begin(), names.end());
    return names;
}

void removeTree(const std::wstring& path) {
    DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return;
    // Clears read-only and other attributes first, because a read-only entry cannot be deleted.
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        // Children go first, because RemoveDirectoryW only removes an empty folder.
        for (const auto& name : listDir(path))
            removeTree(path + L"\\" + name);
        RemoveDirectoryW(path.c_str());
    } else {
        DeleteFileW(path.c_str());
    }
}

} // namespace e2e
