#pragma once

#include <windows.h>

#include <string>

namespace tar {

// Named kernel objects in the machine-wide namespace ("Global\...") that only SYSTEM and
// elevated administrators may open. An object found under the name already is used only when
// Administrators or SYSTEM own it: a program without those rights can take a name first and so
// keep the object from being made, but never make the program use an object it controls.
//
// No private namespace: a private namespace can no longer be opened once the process that
// created it has ended, so the copy that outlives its creator would hold a lock nobody else
// could find.
class Win32AdminObjects {
  public:
    // Create or open; nullptr when it failed or the object found is not an administrator's.
    // The last error is ERROR_ALREADY_EXISTS when an administrator's object was opened.
    static HANDLE createMutex(const std::wstring& name);
    static HANDLE createEvent(const std::wstring& name);
    static HANDLE createMapping(const std::wstring& name, DWORD size);

    // Whether Administrators or SYSTEM own the object (the handle needs READ_CONTROL).
    static bool ownedByAdministrators(HANDLE object);
};

} // namespace tar
