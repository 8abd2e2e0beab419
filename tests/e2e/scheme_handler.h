// A URL scheme of a test's own stands in for the browser: its handler is the test service, which
// writes down the command line it was given.
#pragma once

#include <string>

#include "services_e2e_support.h"

namespace e2e::services {

// Registers `handler` as what the shell opens `scheme` addresses with; removed again at the end.
class SchemeHandler {
  public:
    SchemeHandler(const wchar_t* scheme, const std::wstring& handler) : scheme_(scheme) {
        const std::wstring command = L"\"" + handler + L"\" \"%1\"";
        HKEY key = nullptr;
        if (RegCreateKeyExW(HKEY_CLASSES_ROOT, scheme_.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr,
                            &key, nullptr) == ERROR_SUCCESS) {
            RegSetValueExW(key, L"URL Protocol", 0, REG_SZ, reinterpret_cast<const BYTE*>(L""),
                           sizeof(wchar_t));
            RegCloseKey(key);
        }
        const std::wstring commandKey = scheme_ + L"\\shell\\open\\command";
        if (RegCreateKeyExW(HKEY_CLASSES_ROOT, commandKey.c_str(), 0, nullptr, 0, KEY_WRITE,
                            nullptr, &key, nullptr) == ERROR_SUCCESS) {
            registered_ =
                RegSetValueExW(
                    key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()),
                    static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
            RegCloseKey(key);
        }
    }
    ~SchemeHandler() { RegDeleteTreeW(HKEY_CLASSES_ROOT, scheme_.c_str()); }
    SchemeHandler(const SchemeHandler&) = delete;
    SchemeHandler& operator=(const SchemeHandler&) = delete;
    bool registered() const { return registered_; }

  private:
    std::wstring scheme_;
    bool registered_ = false;
};

// How many times the handler was started.
inline int timesOpened(const RunFile& handler) {
    const std::string log = serviceLog(handler);
    int count = 0;
    for (auto at = log.find("cmdline="); at != std::string::npos; at = log.find("cmdline=", at + 1))
        ++count;
    return count;
}

} // namespace e2e::services
