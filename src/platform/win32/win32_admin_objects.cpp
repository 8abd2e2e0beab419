#include "platform/win32/win32_admin_objects.h"

#include <aclapi.h>
#include <sddl.h>

namespace tar {

namespace {

// Owned by Administrators; open to SYSTEM and administrators with their rights in force only (a
// process of an administrator that is not elevated has the group for denying only).
constexpr wchar_t kAdminOnly[] = L"O:BAD:P(A;;GA;;;SY)(A;;GA;;;BA)";

class AdminOnlyAttributes {
  public:
    AdminOnlyAttributes() {
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        if (ConvertStringSecurityDescriptorToSecurityDescriptorW(kAdminOnly, SDDL_REVISION_1,
                                                                 &descriptor, nullptr)) {
            attributes_ = SECURITY_ATTRIBUTES{sizeof(attributes_), descriptor, FALSE};
        }
    }
    ~AdminOnlyAttributes() {
        if (attributes_.lpSecurityDescriptor != nullptr) {
            LocalFree(attributes_.lpSecurityDescriptor);
        }
    }
    AdminOnlyAttributes(const AdminOnlyAttributes&) = delete;
    AdminOnlyAttributes& operator=(const AdminOnlyAttributes&) = delete;

    // nullptr when the descriptor could not be built: then nothing is created.
    SECURITY_ATTRIBUTES* get() {
        return attributes_.lpSecurityDescriptor != nullptr ? &attributes_ : nullptr;
    }

  private:
    SECURITY_ATTRIBUTES attributes_{};
};

// A handle from a Create call that may have opened an object someone else made first. The last
// error stays the Create call's, so callers still see ERROR_ALREADY_EXISTS.
HANDLE keepIfOurs(HANDLE object) {
    const DWORD error = GetLastError();
    if (object != nullptr && error == ERROR_ALREADY_EXISTS &&
        !Win32AdminObjects::ownedByAdministrators(object)) {
        CloseHandle(object);
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    SetLastError(error);
    return object;
}

// Creates or opens an object with administrator-only attributes through `create`, which takes
// them. The Create call's last error is what the caller sees, also after the attributes are
// released.
template <class Create> HANDLE createAdminOnly(Create create) {
    HANDLE object = nullptr;
    DWORD error = ERROR_INVALID_SECURITY_DESCR;
    {
        AdminOnlyAttributes attributes;
        if (attributes.get() != nullptr) {
            object = keepIfOurs(create(attributes.get()));
            error = GetLastError();
        }
    }
    SetLastError(error);
    return object;
}

} // namespace

HANDLE Win32AdminObjects::createMutex(const std::wstring& name) {
    return createAdminOnly([&](SECURITY_ATTRIBUTES* attributes) {
        return CreateMutexExW(attributes, name.c_str(), 0,
                              SYNCHRONIZE | MUTEX_MODIFY_STATE | READ_CONTROL);
    });
}

HANDLE Win32AdminObjects::createEvent(const std::wstring& name) {
    return createAdminOnly([&](SECURITY_ATTRIBUTES* attributes) {
        return CreateEventExW(attributes, name.c_str(), CREATE_EVENT_MANUAL_RESET,
                              SYNCHRONIZE | EVENT_MODIFY_STATE | READ_CONTROL);
    });
}

HANDLE Win32AdminObjects::createMapping(const std::wstring& name, DWORD size) {
    return createAdminOnly([&](SECURITY_ATTRIBUTES* attributes) {
        return CreateFileMappingW(INVALID_HANDLE_VALUE, attributes, PAGE_READWRITE, 0, size,
                                  name.c_str());
    });
}

bool Win32AdminObjects::ownedByAdministrators(HANDLE object) {
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(object, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr,
                        nullptr, nullptr, &descriptor) != ERROR_SUCCESS) {
        return false;
    }
    const bool ours = owner != nullptr && (IsWellKnownSid(owner, WinBuiltinAdministratorsSid) ||
                                           IsWellKnownSid(owner, WinLocalSystemSid));
    LocalFree(descriptor);
    return ours;
}

} // namespace tar
