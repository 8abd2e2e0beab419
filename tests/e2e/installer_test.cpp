// The setup program under Wine: a silent install, an upgrade over a running copy, and a silent
// uninstall, as a script on a real machine would run them. Each test starts from a machine
// without the program and leaves none behind.
#ifdef TAR_E2E_SETUP
#include <gtest/gtest.h>

#include <shlobj.h>

#include "services_e2e_support.h"
#include "support/e2e.h"
#include "version.h"

namespace e2e {
namespace {

using services::makeExeService;
using services::settingsText;

constexpr const wchar_t* kUninstallKey =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\TesselAIRun";
constexpr const wchar_t* kShortcut = L"\\Tessel AI 后台管理.lnk";

std::wstring knownFolder(REFKNOWNFOLDERID id) {
    PWSTR path = nullptr;
    std::wstring result;
    if (SUCCEEDED(SHGetKnownFolderPath(id, 0, nullptr, &path)))
        result = path;
    CoTaskMemFree(path);
    return result;
}

std::wstring installDir() {
    return knownFolder(FOLDERID_ProgramFiles) + L"\\TesselAIRun";
}
std::wstring installedExe() {
    return installDir() + L"\\TesselAIRun.exe";
}
std::wstring setupPath() {
    return buildPath(widen(TAR_E2E_SETUP));
}

// A value of the uninstall entry (64-bit view), or nullopt.
std::optional<std::wstring> uninstallText(const wchar_t* name) {
    wchar_t value[1024] = {};
    DWORD bytes = sizeof value;
    if (RegGetValueW(HKEY_LOCAL_MACHINE, kUninstallKey, name, RRF_RT_REG_SZ | RRF_SUBKEY_WOW6464KEY,
                     nullptr, value, &bytes) != ERROR_SUCCESS)
        return std::nullopt;
    return std::wstring(value);
}
std::optional<DWORD> uninstallNumber(const wchar_t* name) {
    DWORD value = 0;
    DWORD bytes = sizeof value;
    if (RegGetValueW(HKEY_LOCAL_MACHINE, kUninstallKey, name,
                     RRF_RT_REG_DWORD | RRF_SUBKEY_WOW6464KEY, nullptr, &value,
                     &bytes) != ERROR_SUCCESS)
        return std::nullopt;
    return value;
}
bool uninstallEntryExists() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kUninstallKey, 0, KEY_READ | KEY_WOW64_64KEY, &key) !=
        ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

// Runs a command line to its end; its exit code, or nullopt when it did not end in time.
std::optional<DWORD> run(std::wstring commandLine, const std::wstring& folder = L"",
                         DWORD timeoutMs = 120000) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        folder.empty() ? nullptr : folder.c_str(), &startup, &info))
        return std::nullopt;
    CloseHandle(info.hThread);
    std::optional<DWORD> code;
    if (WaitForSingleObject(info.hProcess, timeoutMs) == WAIT_OBJECT_0) {
        DWORD exit = 0;
        GetExitCodeProcess(info.hProcess, &exit);
        code = exit;
    }
    CloseHandle(info.hProcess);
    return code;
}

std::optional<DWORD> runSetup() {
    return run(L"\"" + setupPath() + L"\" /S");
}
// The uninstaller in place (_?=), so it returns only when it is done.
std::optional<DWORD> runUninstaller() {
    return run(L"\"" + installDir() + L"\\uninstall.exe\" /S _?=" + installDir(), installDir());
}

// The processes of the installed exe.
std::vector<DWORD> installedCopies() {
    std::vector<DWORD> pids;
    for (const auto& process : listProcesses()) {
        if (_wcsicmp(process.imagePath.c_str(), installedExe().c_str()) == 0)
            pids.push_back(process.pid);
    }
    return pids;
}

// The main window of process `pid` once its log box exists, and the log's text.
HWND mainWindowOf(DWORD pid, std::chrono::milliseconds timeout = 15s) {
    HWND found = nullptr;
    waitUntil(
        [&] {
            for (HWND window : topWindowsOf(pid)) {
                if (windowText(window) == kMainCaption && findChild(window, L"RichEdit")) {
                    found = window;
                    return true;
                }
            }
            return false;
        },
        timeout);
    return found;
}
std::string logOf(HWND window) {
    return narrow(windowText(findChild(window, L"RichEdit")));
}

// A running copy of the installed program, started as its Start-menu shortcut starts it.
struct InstalledCopy {
    PROCESS_INFORMATION info{};
    HWND window = nullptr;

    bool start() {
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        std::wstring command = L"\"" + installedExe() + L"\"";
        if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                            installDir().c_str(), &startup, &info))
            return false;
        window = mainWindowOf(info.dwProcessId);
        return window != nullptr;
    }
    bool waitForLog(std::string_view text, std::chrono::milliseconds timeout = 20s) const {
        return waitUntil([&] { return logOf(window).find(text) != std::string::npos; }, timeout);
    }
    bool ended(DWORD timeoutMs) const {
        return info.hProcess && WaitForSingleObject(info.hProcess, timeoutMs) == WAIT_OBJECT_0;
    }
    DWORD exitCode() const {
        DWORD code = STILL_ACTIVE;
        GetExitCodeProcess(info.hProcess, &code);
        return code;
    }
    ~InstalledCopy() {
        if (info.hProcess) {
            CloseHandle(info.hThread);
            CloseHandle(info.hProcess);
        }
    }
};

class Installer : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(fileExists(setupPath())) << narrow(setupPath());
        removeEverything();
        ASSERT_FALSE(fileExists(installDir()));
    }
    void TearDown() override {
        // Ends a copy the test left running the normal way first: its services go with it.
        if (fileExists(installedExe()) && !installedCopies().empty())
            run(L"\"" + installedExe() + L"\" /exit");
        removeEverything();
    }
    void removeEverything() {
        for (DWORD pid : installedCopies())
            killProcess(pid);
        removeTree(installDir());
        RegDeleteKeyExW(HKEY_LOCAL_MACHINE, kUninstallKey, KEY_WOW64_64KEY, 0);
        DeleteFileW((knownFolder(FOLDERID_CommonPrograms) + kShortcut).c_str());
        DeleteFileW((knownFolder(FOLDERID_PublicDesktop) + kShortcut).c_str());
    }
};

TEST_F(Installer, ASilentInstallIntoAFolderOutsideProgramFilesIsRefused) {
    // Ordinary users could write there, and the program runs what its settings file names.
    TempDir outside{L"setup target"};
    const std::wstring escaping = knownFolder(FOLDERID_ProgramFiles) + L"\\..\\TesselAIRun";
    for (const std::wstring& target : {outside.file(L"TesselAIRun"), escaping}) {
        EXPECT_EQ(run(L"\"" + setupPath() + L"\" /S /D=" + target), 2u) << narrow(target);
        EXPECT_FALSE(fileExists(target + L"\\TesselAIRun.exe")) << narrow(target);
        EXPECT_FALSE(uninstallEntryExists()) << narrow(target);
    }
}

TEST_F(Installer, SilentInstallPutsFilesShortcutsAndUninstallEntryInPlaceAndTheProgramStarts) {
    ASSERT_EQ(runSetup(), 0u);

    EXPECT_EQ(listDir(installDir()),
              (std::vector<std::wstring>{L"TesselAIRun.exe", L"uninstall.exe"}));
    EXPECT_EQ(readBytes(installedExe()), readBytes(programPath())) << "not this build's program";
    EXPECT_TRUE(fileExists(knownFolder(FOLDERID_CommonPrograms) + kShortcut));
    EXPECT_TRUE(fileExists(knownFolder(FOLDERID_PublicDesktop) + kShortcut));

    const std::wstring quoted = L"\"" + installDir() + L"\\uninstall.exe\"";
    EXPECT_EQ(uninstallText(L"DisplayName"), L"Tessel AI 后台管理");
    EXPECT_EQ(uninstallText(L"DisplayVersion"), widen(TAR_VERSION_TEXT));
    EXPECT_EQ(uninstallText(L"Publisher"), L"Tessel AI 运维团队");
    EXPECT_EQ(uninstallText(L"DisplayIcon"), installedExe() + L",0");
    EXPECT_EQ(uninstallText(L"UninstallString"), quoted);
    EXPECT_EQ(uninstallText(L"QuietUninstallString"), quoted + L" /S");
    // In KB: the program is a few MB.
    EXPECT_GT(uninstallNumber(L"EstimatedSize").value_or(0), 1000u);

    // The installed program starts and, asked to exit, ends the normal way.
    InstalledCopy copy;
    ASSERT_TRUE(copy.start());
    EXPECT_TRUE(copy.waitForLog("当前版本：" TAR_VERSION_TEXT)) << logOf(copy.window);
    saveScreenshot(copy.window, L"installer-installed-program");
    EXPECT_EQ(run(L"\"" + installedExe() + L"\" /exit"), 0u);
    EXPECT_TRUE(copy.ended(5000));
}

TEST_F(Installer, UpgradeOverARunningCopyKeepsItsSettingsEndsItCleanlyAndStartsTheNewOne) {
    ASSERT_EQ(runSetup(), 0u);
    TempDir services{L"升级 服务"};
    const auto tessel =
        makeExeService(services.file(L"tessel"), L"tessel_upgrade", "mode=ctrl-c\n");
    const auto ai = makeExeService(services.file(L"ai"), L"ai_upgrade", "mode=ctrl-c\n");
    const std::string settings = toCodePage936(settingsText(tessel.path, ai.path));
    ASSERT_TRUE(writeBytes(installDir() + L"\\TesselAIRun.ini", settings));
    CreateDirectoryW((installDir() + L"\\logs").c_str(), nullptr);
    ASSERT_TRUE(writeBytes(installDir() + L"\\logs\\kept.log", "a log line\r\n"));

    InstalledCopy old;
    ASSERT_TRUE(old.start());
    HWND start = findChild(old.window, L"Button", L"启动");
    ASSERT_TRUE(waitUntil([&] { return IsWindowEnabled(start) != FALSE; }, 10s));
    click(start);
    ASSERT_TRUE(old.waitForLog("～★　后台服务启动完成　★～", 40s)) << logOf(old.window);
    ASSERT_EQ(processesRunningFrom(services.path()).size(), 2u);

    ASSERT_EQ(runSetup(), 0u);

    // The old copy ended the normal way, stopping its services.
    EXPECT_TRUE(old.ended(0));
    EXPECT_EQ(old.exitCode(), 0u);
    EXPECT_EQ(processesRunningFrom(services.path()), std::vector<DWORD>{});
    // The user's files are as they were.
    EXPECT_EQ(readBytes(installDir() + L"\\TesselAIRun.ini"), settings);
    EXPECT_EQ(readBytes(installDir() + L"\\logs\\kept.log"), "a log line\r\n");
    // A copy was running, so the new one runs now, with the same settings.
    std::vector<DWORD> copies;
    ASSERT_TRUE(waitUntil([&] { return (copies = installedCopies()).size() == 1; }, 15s));
    EXPECT_NE(copies[0], old.info.dwProcessId);
    HWND window = mainWindowOf(copies[0]);
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(waitUntil(
        [&] {
            return logOf(window).find("AI 服务") != std::string::npos ||
                   logOf(window).find("软件设置") != std::string::npos;
        },
        10s))
        << logOf(window);
    EXPECT_EQ(run(L"\"" + installedExe() + L"\" /exit"), 0u);
}

TEST_F(Installer, SilentUninstallEndsTheRunningCopyRemovesTheProgramAndKeepsTheSettings) {
    ASSERT_EQ(runSetup(), 0u);
    const std::string settings = toCodePage936(settingsText(L"", L""));
    ASSERT_TRUE(writeBytes(installDir() + L"\\TesselAIRun.ini", settings));
    InstalledCopy copy;
    ASSERT_TRUE(copy.start());

    ASSERT_EQ(runUninstaller(), 0u);

    EXPECT_TRUE(copy.ended(0));
    EXPECT_EQ(copy.exitCode(), 0u);
    EXPECT_FALSE(fileExists(installedExe()));
    EXPECT_FALSE(fileExists(knownFolder(FOLDERID_CommonPrograms) + kShortcut));
    EXPECT_FALSE(fileExists(knownFolder(FOLDERID_PublicDesktop) + kShortcut));
    EXPECT_FALSE(uninstallEntryExists());
    EXPECT_EQ(readBytes(installDir() + L"\\TesselAIRun.ini"), settings);
}

TEST_F(Installer, TheUninstallerRunFromItsEntryReturnsAtOnceAndFinishesFromATemporaryCopy) {
    ASSERT_EQ(runSetup(), 0u);
    ASSERT_TRUE(writeBytes(installDir() + L"\\TesselAIRun.ini", "[TesselAIRun]\r\n"));

    // The quiet uninstall command as Add/Remove Programs or a script runs it.
    const auto quiet = uninstallText(L"QuietUninstallString");
    ASSERT_TRUE(quiet);
    ASSERT_EQ(run(*quiet), 0u);
    // Its temporary copy does the work: wait for what it leaves.
    EXPECT_TRUE(waitUntil(
        [] { return !fileExists(installDir() + L"\\uninstall.exe") && !uninstallEntryExists(); },
        60s));
    EXPECT_EQ(listDir(installDir()), std::vector<std::wstring>{L"TesselAIRun.ini"});
}

} // namespace
} // namespace e2e
#endif
