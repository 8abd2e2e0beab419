/*
 * Finds the account running this process, the account owning the interactive desktop, and whether
 * this process's token is elevated. Process handles lead to a token, its TOKEN_USER SID, then an
 * Account holding the SID text and a domain\name. The desktop user comes from the shell window's
 * process first, and otherwise from the session's user name, which has no SID.
 */
#include "platform/win32/win32_accounts.h"

#include <windows.h>

#include <sddl.h>
#include <wtsapi32.h>

#include <vector>

#include "platform/win32/win32_scoped_handle.h"
#include "platform/win32/win32_ui_text.h"

namespace tar {
namespace {

// Returns nullopt only when neither the SID text nor the name lookup succeeds. When only the
// lookup fails, the SID text also serves as the name.
std::optional<Account> accountOfSid(PSID sid) {
    Account account;
    wchar_t* sidText = nullptr;
    if (ConvertSidToStringSidW(sid, &sidText)) {
        account.sid = ui::narrow(sidText);
        LocalFree(sidText);
    }
    wchar_t name[256] = {};
    wchar_t domain[256] = {};
    DWORD nameLength = 256;
    DWORD domainLength = 256;
    SID_NAME_USE use{};
    if (!LookupAccountSidW(nullptr, sid, name, &nameLength, domain, &domainLength, &use)) {
        if (account.sid.empty()) {
            return std::nullopt;
        }
        account.name = account.sid;
        return account;
    }
    // An empty domain gives the bare name; otherwise the name is domain-qualified.
    account.name =
        domainLength > 0 ? ui::narrow(domain) + "\\" + ui::narrow(name) : ui::narrow(name);
    return account;
}

std::optional<Account> userOfToken(HANDLE token) {
    DWORD size = 0;
    // This sizing call passes no buffer and is expected to fail, so its result is ignored. A size
    // of zero means the token cannot be queried at all.
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    if (size == 0) {
        return std::nullopt;
    }
    std::vector<unsigned char> buffer(size);
    if (!GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) {
        return std::nullopt;
    }
    return accountOfSid(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid);
}

std::optional<Account> userOfProcess(HANDLE process) {
    HANDLE raw = nullptr;
    if (!OpenProcessToken(process, TOKEN_QUERY, &raw)) {
        return std::nullopt;
    }
    ScopedHandle token(raw);
    return userOfToken(token.get());
}

std::optional<Account> shellUser() {
    HWND shell = GetShellWindow();
    DWORD pid = 0;
    // A pid of zero counts as failure.
    if (shell == nullptr || GetWindowThreadProcessId(shell, &pid) == 0 || pid == 0) {
        return std::nullopt;
    }
    // If the shell's process cannot be opened, the result is nullopt and desktopUser falls back to
    // the session.
    ScopedHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    if (!process.valid()) {
        return std::nullopt;
    }
    return userOfProcess(process.get());
}

std::string sessionText(WTS_INFO_CLASS what) {
    wchar_t* buffer = nullptr;
    DWORD bytes = 0;
    if (!WTSQuerySessionInformationW(WTS_CURRENT_SERVER_HANDLE, WTS_CURRENT_SESSION, what, &buffer,
                                     &bytes) ||
        buffer == nullptr) {
        return {};
    }
    // The text is converted before the buffer is freed.
    std::string text = ui::narrow(buffer);
    WTSFreeMemory(buffer);
    return text;
}

// The session's interactive user by name only; compared by name when no SID is known.
std::optional<Account> sessionUser() {
    const std::string user = sessionText(WTSUserName);
    if (user.empty()) {
        return std::nullopt;
    }
    const std::string domain = sessionText(WTSDomainName);
    // The empty first member leaves the SID unset.
    return Account{{}, domain.empty() ? user : domain + "\\" + user};
}

} // namespace

std::optional<Account> Win32Accounts::programUser() {
    return userOfProcess(GetCurrentProcess());
}

std::optional<Account> Win32Accounts::desktopUser() {
    if (auto user = shellUser()) {
        return user;
    }
    return sessionUser();
}

bool Win32Accounts::isElevated() {
    HANDLE raw = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw)) {
        return false;
    }
    ScopedHandle token(raw);
    TOKEN_ELEVATION elevation{};
    DWORD size = 0;
    // Returns false both when the token cannot be opened or queried and when it is not elevated.
    return GetTokenInformation(token.get(), TokenElevation, &elevation, sizeof elevation, &size) &&
           elevation.TokenIsElevated != 0;
}

} // namespace tar
