#pragma once

#include <windows.h>

#include <string>

namespace tar {

// Named kernel objects that only SYSTEM and elevated administrators may create or open.
//
// Where the system has private namespaces, the names are placed in one whose boundary holds the
// Administrators group: a program without those rights can neither create nor open anything
// there, so it cannot take a name first. Elsewhere (Wine has none) the names stay in the
// machine-wide namespace, and an object found there already is used only when Administrators or
// SYSTEM own it.
class Win32AdminObjects {
  public:
    Win32AdminObjects();
    ~Win32AdminObjects();
    Win32AdminObjects(const Win32AdminObjects&) = delete;
    Win32AdminObjects& operator=(const Win32AdminObjects&) = delete;

    // `globalName` ("Global\..."), moved into the private namespace when there is one.
    std::wstring place(const std::wstring& globalName) const;
    bool inPrivateNamespace() const { return namespace_ != nullptr; }

    // Create or open; nullptr when it failed or the object found is not an administrator's.
    // The last error is ERROR_ALREADY_EXISTS when an administrator's object was opened.
    HANDLE createMutex(const std::wstring& name) const;
    HANDLE createEvent(const std::wstring& name) const;
    HANDLE createMapping(const std::wstring& name, DWORD size) const;

    // Whether Administrators or SYSTEM own the object (the handle needs READ_CONTROL).
    static bool ownedByAdministrators(HANDLE object);

  private:
    HANDLE namespace_ = nullptr;
};

} // namespace tar
