#include "platform/win32/win32_log_files.h"

#include <windows.h>

#include <shellapi.h>

#include <algorithm>

#include "platform/win32/win32_com.h"
#include "platform/win32/win32_scoped_handle.h"
#include "platform/win32/win32_ui_text.h"

namespace tar {
namespace {

bool writeAll(HANDLE file, const std::string& bytes) {
    std::size_t written = 0;
    while (written < bytes.size()) {
        const DWORD chunk =
            static_cast<DWORD>(std::min<std::size_t>(bytes.size() - written, 1u << 20));
        DWORD done = 0;
        if (!WriteFile(file, bytes.data() + written, chunk, &done, nullptr) || done == 0) {
            return false;
        }
        written += done;
    }
    return true;
}

} // namespace

bool Win32LogFiles::makeDirectory(const std::string& path) {
    const std::wstring wide = ui::widen(path);
    if (CreateDirectoryW(wide.c_str(), nullptr)) {
        return true;
    }
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool Win32LogFiles::appendBytes(const std::string& path, const std::string& header,
                                const std::string& bytes) {
    // Others may read the file (an editor, a tail) and even remove it while we write.
    HANDLE raw = CreateFileW(ui::widen(path).c_str(), GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (raw == INVALID_HANDLE_VALUE) {
        return false;
    }
    ScopedHandle file(raw);
    LARGE_INTEGER end{};
    if (!SetFilePointerEx(file.get(), LARGE_INTEGER{}, &end, FILE_END)) {
        return false;
    }
    const bool written =
        (end.QuadPart != 0 || writeAll(file.get(), header)) && writeAll(file.get(), bytes);
    if (!written) {
        // A full disk can take half a batch: cut it off again, so the file holds whole lines.
        SetFilePointerEx(file.get(), end, nullptr, FILE_BEGIN);
        SetEndOfFile(file.get());
    }
    return written;
}

std::vector<std::string> Win32LogFiles::fileNames(const std::string& directory) {
    std::vector<std::string> names;
    WIN32_FIND_DATAW found;
    const std::wstring pattern = ui::widen(directory) + L"\\*";
    HANDLE search = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found,
                                     FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE) {
        return names;
    }
    do {
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
            names.push_back(ui::narrow(found.cFileName));
        }
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return names;
}

bool Win32LogFiles::removeFile(const std::string& path) {
    return DeleteFileW(ui::widen(path).c_str()) != FALSE;
}

void Win32FolderOpener::openFolder(const std::string& path) {
    // The shell wants COM on the calling thread; this runs on a worker thread of its own.
    const ComApartment com(kShellApartment);
    const std::wstring wide = ui::widen(path);
    SHELLEXECUTEINFOW execute{};
    execute.cbSize = sizeof(execute);
    // No error box from the shell: a failure is not reported, as for the cloud address. The
    // thread ends right after the call, so the shell must finish its work inside it.
    execute.fMask = SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
    execute.lpVerb = L"open";
    execute.lpFile = wide.c_str();
    execute.nShow = SW_SHOWNORMAL;
    ShellExecuteExW(&execute);
}

} // namespace tar
