#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace e2e {

// A file of the Windows build folder, e.g. buildPath(L"tests/e2e/service/test_service.exe").
std::wstring buildPath(std::wstring_view relative);
// The program under test.
std::wstring programPath();
// Where tests leave screenshots and other artifacts; created on first use.
std::wstring artifactPath(std::wstring_view fileName);

// A fresh, empty folder under %TEMP%, removed with everything in it at the end of the test.
// `leafName` may hold spaces, '&' or Chinese to exercise awkward paths.
class TempDir {
  public:
    explicit TempDir(std::wstring_view leafName = L"");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::wstring& path() const { return path_; }
    std::wstring file(std::wstring_view name) const { return path_ + L"\\" + std::wstring(name); }

  private:
    std::wstring path_;
};

bool copyFile(const std::wstring& from, const std::wstring& to);
bool fileExists(const std::wstring& path);
bool writeBytes(const std::wstring& path, std::string_view bytes);
std::optional<std::string> readBytes(const std::wstring& path);
// Names of the files and folders directly in `dir`, sorted.
std::vector<std::wstring> listDir(const std::wstring& dir);
void removeTree(const std::wstring& path);

} // namespace e2e
