/*
 * Header-only helpers: UTF-8/UTF-16 conversions that size first and then fill, plus an owner that
 * closes a kernel handle at scope exit.
 */
#pragma once

#include <windows.h>

#include <string>

namespace tar {

// UTF-8 (the program's text) to UTF-16 (every Win32 call) and back.
inline std::wstring toUtf16(const std::string& text) {
    // Empty input returns early, because a zero length makes the conversion call fail instead of
    // reporting zero units.
    if (text.empty()) {
        return {};
    }
    const int length =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    // Sized to the exact count with no terminator, since the string keeps its own.
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                        length);
    return wide;
}

inline std::string toUtf8(const std::wstring& wide) {
    if (wide.empty()) {
        return {};
    }
    const int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                           nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), length,
                        nullptr, nullptr);
    return text;
}

// Closes a kernel handle when it goes out of scope.
class ScopedHandle {
  public:
    // Takes ownership; copying is deleted, so a single owner closes the handle.
    explicit ScopedHandle(HANDLE handle = nullptr) : handle_(handle) {}
    ScopedHandle(const ScopedHandle&) = delete;
    ScopedHandle& operator=(const ScopedHandle&) = delete;
    ~ScopedHandle() {
        if (valid()) {
            CloseHandle(handle_);
        }
    }
    HANDLE get() const { return handle_; }
    // Both null and INVALID_HANDLE_VALUE count as no handle, since Win32 calls report failure with
    // one or the other.
    bool valid() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }

  private:
    HANDLE handle_;
};

} // namespace tar
