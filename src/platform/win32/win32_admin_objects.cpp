#include "platform/win32/win32_admin_objects.h"

#include <aclapi.h>
#include <sddl.h>

namespace tar {

namespace {

constexpr wchar_t kNamespaceAlias[] = L"TesselAIRun";
constexpr wchar_t kBoundaryName[] = L"TesselAIRun";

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

HANDLE openPrivateNamespace() {
    BYTE administrators[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof(administrators);
    if (!CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, administrators, &size)) {
        return nullptr;
    }
    HANDLE boundary = CreateBoundaryDescriptorW(kBoundaryName, 0);
    if (boundary == nullptr) {
        return nullptr;
    }
    HANDLE space = nullptr;
    if (AddSIDToBoundaryDescriptor(&boundary, administrators)) {
        AdminOnlyAttributes attributes;
        if (attributes.get() != nullptr) {
            space = CreatePrivateNamespaceW(attributes.get(), boundary, kNamespaceAlias);
            if (space == nullptr && GetLastError() == ERROR_ALREADY_EXISTS) {
                space = OpenPrivateNamespaceW(boundary, kNamespaceAlias);
            }
        }
    }
    DeleteBoundaryDescriptor(boundary);
    return space;
}

} // namespace

Win32AdminObjects::Win32AdminObjects() : namespace_(openPrivateNamespace()) {}

Win32AdminObjects::~Win32AdminObjects() {
    if (namespace_ != nullptr) {
        ClosePrivateNamespace(namespace_, 0);
    }
}

std::wstring Win32AdminObjects::place(const std::wstring& globalName) const {
    if (namespace_ == nullptr) {
        return globalName;
    }
    const std::wstring global = L"Global\\";
    const std::wstring bare =
        globalName.rfind(global, 0) == 0 ? globalName.substr(global.size()) : globalName;
    return std::wstring(kNamespaceAlias) + L"\\" + bare;
}

HANDLE Win32AdminObjects::createMutex(const std::wstring& name) const {
    AdminOnlyAttributes attributes;
    if (attributes.get() == nullptr) {
        return nullptr;
    }
    return keepIfOurs(CreateMutexExW(attributes.get(), name.c_str(), 0,
                                     SYNCHRONIZE | MUTEX_MODIFY_STATE | READ_CONTROL));
}

HANDLE Win32AdminObjects::createEvent(const std::wstring& name) const {
    AdminOnlyAttributes attributes;
    if (attributes.get() == nullptr) {
        return nullptr;
    }
    return keepIfOurs(CreateEventExW(attributes.get(), name.c_str(), CREATE_EVENT_MANUAL_RESET,
                                     SYNCHRONIZE | EVENT_MODIFY_STATE | READ_CONTROL));
}

HANDLE Win32AdminObjects::createMapping(const std::wstring& name, DWORD size) const {
    AdminOnlyAttributes attributes;
    if (attributes.get() == nullptr) {
        return nullptr;
    }
    return keepIfOurs(CreateFileMappingW(INVALID_HANDLE_VALUE, attributes.get(), PAGE_READWRITE, 0,
                                         size, name.c_str()));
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
