// One running copy per program folder: a second launch brings the running copy back, copies in
// different folders run side by side, a launch during an exit waits for it, and "/exit" ends
// the folder's copy the way its exit menu item does.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "instance/folder_identity.h"
#include "services_e2e_support.h"

// After <windows.h>, which the support header brings.
#include <sddl.h>

namespace e2e {
namespace {

using services::makeExeService;
using services::RunFile;
using services::serviceLog;
using services::serviceLogShows;
using services::servicePid;
using services::settingsText;

// A process of the program started with a command line of our choosing. Ended by id if it still
// runs at the end of the test.
class Launch {
  public:
    Launch(const std::wstring& exePath, const std::wstring& folder,
           const std::wstring& arguments = L"") {
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION info{};
        std::wstring commandLine = L"\"" + exePath + L"\"";
        if (!arguments.empty())
            commandLine += L" " + arguments;
        if (CreateProcessW(exePath.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                           folder.c_str(), &startup, &info)) {
            CloseHandle(info.hThread);
            process_ = info.hProcess;
            pid_ = info.dwProcessId;
        }
    }
    ~Launch() {
        if (running())
            killProcess(pid_);
        if (process_)
            CloseHandle(process_);
    }
    Launch(const Launch&) = delete;
    Launch& operator=(const Launch&) = delete;

    bool started() const { return process_ != nullptr; }
    DWORD pid() const { return pid_; }
    HANDLE process() const { return process_; }
    bool running() const { return process_ && WaitForSingleObject(process_, 0) == WAIT_TIMEOUT; }
    bool waitForEnd(std::chrono::milliseconds timeout) const {
        return process_ &&
               WaitForSingleObject(process_, static_cast<DWORD>(timeout.count())) == WAIT_OBJECT_0;
    }
    DWORD exitCode() const {
        DWORD code = STILL_ACTIVE;
        if (process_)
            GetExitCodeProcess(process_, &code);
        return code;
    }

  private:
    HANDLE process_ = nullptr;
    DWORD pid_ = 0;
};

// A process's main window once it has its log box and shows; nullptr when none comes.
HWND mainWindowOf(DWORD pid, std::chrono::milliseconds timeout = 10s) {
    HWND found = nullptr;
    waitUntil(
        [&] {
            for (HWND window : topWindowsOf(pid)) {
                if (windowText(window) == kMainCaption && IsWindowVisible(window) &&
                    findChild(window, L"RichEdit") != nullptr) {
                    found = window;
                    return true;
                }
            }
            return false;
        },
        timeout);
    return found;
}

bool hasVisibleWindow(DWORD pid) {
    const auto windows = topWindowsOf(pid);
    return std::any_of(windows.begin(), windows.end(),
                       [](HWND window) { return IsWindowVisible(window) != FALSE; });
}

// Closing the main window hides it in the tray. The window is found before it is first shown:
// a close before that would be undone by the showing.
bool hideInTray(HWND window) {
    if (!waitUntil([window] { return IsWindowVisible(window) != FALSE; }, 5s))
        return false;
    PostMessageW(window, WM_CLOSE, 0, 0);
    return waitUntil([window] { return !IsWindowVisible(window); }, 5s);
}

std::size_t countOf(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

std::size_t lineCount(const std::string& text) {
    std::size_t count = 0;
    bool inLine = false;
    for (char c : text) {
        const bool end = c == '\r' || c == '\n';
        count += !end && !inLine ? 1 : 0;
        inLine = !end;
    }
    return count;
}

// The logs folder's files and their bytes.
std::map<std::wstring, std::string> logsContent(const TempDir& dir) {
    std::map<std::wstring, std::string> content;
    const std::wstring logs = dir.file(L"logs");
    for (const auto& name : listDir(logs)) {
        content[name] = readBytes(logs + L"\\" + name).value_or("");
    }
    return content;
}

std::size_t logsLineCount(const std::map<std::wstring, std::string>& content) {
    std::size_t count = 0;
    for (const auto& [name, bytes] : content) {
        count += lineCount(bytes);
    }
    return count;
}

TEST(SingleCopy, SecondLaunchBringsBackTheCopyHiddenInTheTrayAndStartsNothing) {
    TempDir dir{L"单份 copy"};
    const std::string settings = settingsText(dir.file(L"none\\tessel.exe"), dir.file(L"ai.exe"));
    Program program{dir, settings};
    ASSERT_TRUE(program.start());
    HWND window = program.waitForMainWindow();
    ASSERT_NE(window, nullptr) << "exit code " << program.exitCode();
    ASSERT_TRUE(program.waitForLog("当前版本")) << program.logText();
    ASSERT_TRUE(waitUntil([] { return !trayIcons().empty(); }, 5s)) << "no tray icon";
    ASSERT_TRUE(hideInTray(window));
    const std::size_t iconsBefore = trayIcons().size();
    const auto settingsBefore = readBytes(dir.file(kSettingsFileName));
    // Once the writer has caught up with the window, the logs change only if something logs.
    std::map<std::wstring, std::string> logsBefore;
    ASSERT_TRUE(waitUntil(
        [&] {
            logsBefore = logsContent(dir);
            return logsLineCount(logsBefore) >= lineCount(program.logText());
        },
        5s))
        << program.logText();

    Launch second(program.exePath(), program.folder());
    ASSERT_TRUE(second.started());
    ASSERT_TRUE(second.waitForEnd(15s)) << "the second launch kept running";
    EXPECT_EQ(second.exitCode(), 0u);

    EXPECT_TRUE(waitUntil([window] { return IsWindowVisible(window) != FALSE; }, 5s))
        << "the running copy's window did not come back";
    EXPECT_TRUE(waitUntil([window] { return GetForegroundWindow() == window; }, 5s))
        << "the running copy's window is not in front";
    waitForPainted(window);
    saveScreenshot(window, L"single-copy-restored");
    EXPECT_TRUE(program.isRunning());
    // Nothing of a second copy: no second banner, icon or process, the settings file as it was.
    EXPECT_EQ(countOf(program.logText(), "当前版本"), 1u) << program.logText();
    EXPECT_EQ(trayIcons().size(), iconsBefore);
    EXPECT_EQ(processesRunningFrom(program.folder()), std::vector<DWORD>{program.pid()});
    EXPECT_EQ(readBytes(dir.file(kSettingsFileName)), settingsBefore);
    EXPECT_EQ(listDir(dir.path()),
              (std::vector<std::wstring>{L"TesselAIRun.exe", L"TesselAIRun.ini", L"logs"}));
    // The second launch has ended, so anything it wrote is there: it wrote no log.
    EXPECT_EQ(logsContent(dir), logsBefore);

    // The folder is the same however the path is spelt: letter case, a short name, a "." part.
    // A window already on the screen stays there.
    wchar_t shortPath[MAX_PATH] = {};
    const DWORD shortLength = GetShortPathNameW(program.exePath().c_str(), shortPath, MAX_PATH);
    std::wstring upper = program.folder() + L"\\.\\TESSELAIRUN.EXE";
    CharUpperBuffW(upper.data(), static_cast<DWORD>(upper.size()));
    for (const std::wstring& spelling :
         {upper, shortLength > 0 && shortLength < MAX_PATH ? std::wstring(shortPath) : upper}) {
        Launch again(spelling, program.folder());
        ASSERT_TRUE(again.started()) << narrow(spelling);
        ASSERT_TRUE(again.waitForEnd(15s)) << narrow(spelling) << " started a second copy";
        EXPECT_EQ(again.exitCode(), 0u) << narrow(spelling);
    }
    EXPECT_TRUE(IsWindowVisible(window));
    EXPECT_TRUE(program.isRunning());
    EXPECT_EQ(processesRunningFrom(program.folder()), std::vector<DWORD>{program.pid()});
}

TEST(SingleCopy, CopiesInTwoFoldersRunSideBySideAndEachLaunchFindsItsOwn) {
    TempDir dirA{L"side A"};
    TempDir dirB{L"side B"};
    Program a{dirA};
    Program b{dirB};
    ASSERT_TRUE(a.start());
    HWND windowA = a.waitForMainWindow();
    ASSERT_NE(windowA, nullptr) << "exit code " << a.exitCode();
    // Arguments the program does not know are ignored.
    Launch launchB(b.exePath(), b.folder(), L"--unknown \"C:\\x y\"");
    ASSERT_TRUE(launchB.started());
    HWND windowB = mainWindowOf(launchB.pid());
    ASSERT_NE(windowB, nullptr) << "the second folder's copy did not start; exit code "
                                << launchB.exitCode();
    EXPECT_TRUE(a.isRunning());
    EXPECT_TRUE(launchB.running());

    ASSERT_TRUE(hideInTray(windowA));
    ASSERT_TRUE(hideInTray(windowB));
    Launch againA(a.exePath(), a.folder());
    ASSERT_TRUE(againA.waitForEnd(15s));
    EXPECT_EQ(againA.exitCode(), 0u);
    EXPECT_TRUE(waitUntil([windowA] { return IsWindowVisible(windowA) != FALSE; }, 5s));
    EXPECT_FALSE(IsWindowVisible(windowB)) << "a launch from one folder showed the other's copy";

    Launch exitB(b.exePath(), b.folder(), L"/exit");
    ASSERT_TRUE(exitB.waitForEnd(30s));
    EXPECT_EQ(exitB.exitCode(), 0u);
    EXPECT_FALSE(launchB.running());
    EXPECT_TRUE(a.isRunning()) << "the exit request of one folder ended the other's copy";
}

TEST(SingleCopy, ALaunchDuringAnExitWaitsForItAndThenStarts) {
    TempDir dir{L"exit then start"};
    // It ignores Ctrl+C: the exit's stop waits its five seconds and then ends it.
    RunFile ai = makeExeService(dir.file(L"ai"), L"ai", "mode=ignore\n");
    Program program{dir, settingsText(dir.file(L"none\\tessel.exe"), ai.path)};
    ASSERT_TRUE(program.start());
    ASSERT_NE(program.waitForMainWindow(), nullptr) << "exit code " << program.exitCode();
    ASSERT_TRUE(program.waitForLog("～★　软件设置已更新　★～")) << program.logText();
    ASSERT_TRUE(waitUntil([&] { return program.clickButton("启动"); }, 5s));
    ASSERT_TRUE(program.waitForLog("～★　后台服务启动完成　★～", 15s)) << program.logText();
    const DWORD aiPid = servicePid(ai);
    ASSERT_NE(aiPid, 0u);

    HWND menu = program.openTrayMenu();
    ASSERT_NE(menu, nullptr);
    if (!chooseMenuItem(menu, L"退出后台管理"))
        chooseMenuItemAt(menu, 1, true);
    // The exit sequence hides the window first, then stops the service.
    HWND window = program.mainWindow();
    ASSERT_TRUE(waitUntil([window] { return !IsWindowVisible(window); }, 5s));
    ASSERT_TRUE(program.isRunning());

    Launch next(program.exePath(), program.folder());
    ASSERT_TRUE(next.started());
    HWND nextWindow = mainWindowOf(next.pid(), 40s);
    ASSERT_NE(nextWindow, nullptr)
        << "the launch during an exit did not start; exit code " << next.exitCode();
    // It started only once the exiting copy had ended, with its service stopped.
    EXPECT_FALSE(program.isRunning());
    EXPECT_FALSE(isProcessAlive(aiPid));
    EXPECT_NE(serviceLog(ai).find("ctrl-c"), std::string::npos) << serviceLog(ai);

    Launch exitRequest(program.exePath(), program.folder(), L"/exit");
    ASSERT_TRUE(exitRequest.waitForEnd(30s));
    EXPECT_EQ(exitRequest.exitCode(), 0u);
    EXPECT_FALSE(next.running());
}

TEST(SingleCopy, ExitRequestEndsTheCopyWithItsServicesStoppedAndNothingLeft) {
    TempDir dir{L"exit request"};
    RunFile tessel = makeExeService(dir.file(L"tessel"), L"tessel", "mode=ctrl-c\n");
    RunFile ai = makeExeService(dir.file(L"ai"), L"ai", "mode=ctrl-c\n");
    // Auto-start: the request arrives while the start sequence holds the exit item.
    Program program{dir, settingsText(tessel.path, ai.path, true)};

    Launch none(program.exePath(), program.folder(), L"/exit");
    ASSERT_TRUE(none.waitForEnd(10s)) << "an exit request with no copy running kept waiting";
    EXPECT_EQ(none.exitCode(), 0u);

    ASSERT_TRUE(program.start());
    ASSERT_NE(program.waitForMainWindow(), nullptr) << "exit code " << program.exitCode();
    const DWORD tesselPid = servicePid(tessel);
    ASSERT_NE(tesselPid, 0u) << program.logText();

    Launch request(program.exePath(), program.folder(), L"/EXIT");
    ASSERT_TRUE(request.started());
    // It shows nothing while it waits.
    bool showedWindow = false;
    waitUntil(
        [&] {
            showedWindow = showedWindow || hasVisibleWindow(request.pid());
            return !request.running();
        },
        70s);
    ASSERT_TRUE(request.waitForEnd(0ms)) << program.logText();
    EXPECT_FALSE(showedWindow);
    EXPECT_EQ(request.exitCode(), 0u);
    EXPECT_FALSE(program.isRunning());
    EXPECT_EQ(program.exitCode(), 0u);
    // The start ran to its end, then the exit stopped both services politely.
    const DWORD aiPid = servicePid(ai);
    ASSERT_NE(aiPid, 0u) << "the start sequence was cut short";
    EXPECT_TRUE(serviceLogShows(ai, "exit on ctrl-c", 1s)) << serviceLog(ai);
    EXPECT_TRUE(serviceLogShows(tessel, "exit on ctrl-c", 1s)) << serviceLog(tessel);
    EXPECT_FALSE(isProcessAlive(tesselPid));
    EXPECT_FALSE(isProcessAlive(aiPid));
    EXPECT_TRUE(processesRunningFrom(program.folder()).empty());
}

// The folder's machine-wide object names, as the program makes them for its exe's folder.
tar::FolderObjectNames objectNamesOf(const Program& program) {
    wchar_t full[MAX_PATH] = {};
    const DWORD length = GetLongPathNameW(program.folder().c_str(), full, MAX_PATH);
    std::wstring folder = length > 0 && length < MAX_PATH ? full : program.folder();
    CharUpperBuffW(folder.data(), static_cast<DWORD>(folder.size()));
    return tar::folderObjectNames(narrow(folder));
}

// An object made first by a program without administrator rights: everyone owns it and may
// use it.
class SquattedObject {
  public:
    SquattedObject(const std::string& name, bool mutex) {
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(
                L"O:WDD:(A;;GA;;;WD)", SDDL_REVISION_1, &descriptor, nullptr)) {
            return;
        }
        SECURITY_ATTRIBUTES attributes{sizeof(attributes), descriptor, FALSE};
        const std::wstring wide = widen(name);
        // A held lock is the worst case: waiting on it would never end.
        handle_ = mutex ? CreateMutexW(&attributes, TRUE, wide.c_str())
                        : CreateEventW(&attributes, TRUE, FALSE, wide.c_str());
        LocalFree(descriptor);
    }
    ~SquattedObject() {
        if (handle_)
            CloseHandle(handle_);
    }
    SquattedObject(const SquattedObject&) = delete;
    SquattedObject& operator=(const SquattedObject&) = delete;
    HANDLE handle() const { return handle_; }

  private:
    HANDLE handle_ = nullptr;
};

TEST(SingleCopy, AnExitEventMadeFirstByAnotherProgramCannotStopTheCopy) {
    TempDir dir{L"squatted exit"};
    Program program{dir};
    SquattedObject exitEvent{objectNamesOf(program).exit, false};
    ASSERT_NE(exitEvent.handle(), nullptr) << GetLastError();

    ASSERT_TRUE(program.start());
    ASSERT_NE(program.waitForMainWindow(), nullptr) << "exit code " << program.exitCode();
    ASSERT_TRUE(SetEvent(exitEvent.handle()));
    EXPECT_FALSE(waitUntil([&] { return !program.isRunning(); }, 2s))
        << "another program's event stopped the copy";

    // The exit request refuses a channel that is not the program's own.
    Launch request(program.exePath(), program.folder(), L"/exit");
    ASSERT_TRUE(request.waitForEnd(15s));
    EXPECT_EQ(request.exitCode(), 3u);
    EXPECT_TRUE(program.isRunning());
    // The lock still works: a second launch shows the running copy and ends.
    Launch second(program.exePath(), program.folder());
    ASSERT_TRUE(second.waitForEnd(15s)) << "the second launch kept running";
    EXPECT_EQ(second.exitCode(), 0u);
    EXPECT_EQ(processesRunningFrom(program.folder()), std::vector<DWORD>{program.pid()});
}

// The exit name held by an object of another kind: the copy runs without an exit channel, and
// a request is refused at once rather than waited out as a channel not yet made.
TEST(SingleCopy, AnExitNameTakenByAnotherKindOfObjectIsRefusedAtOnce) {
    TempDir dir{L"squatted exit name"};
    Program program{dir};
    SquattedObject exitName{objectNamesOf(program).exit, true};
    ASSERT_NE(exitName.handle(), nullptr) << GetLastError();

    ASSERT_TRUE(program.start());
    ASSERT_NE(program.waitForMainWindow(), nullptr) << "exit code " << program.exitCode();
    Launch request(program.exePath(), program.folder(), L"/exit");
    ASSERT_TRUE(request.waitForEnd(15s)) << "the request waited for a channel that cannot come";
    EXPECT_EQ(request.exitCode(), 3u);
    EXPECT_TRUE(program.isRunning());
}

TEST(SingleCopy, ALockMadeAndHeldByAnotherProgramDoesNotKeepTheProgramFromStarting) {
    TempDir dir{L"squatted lock"};
    Program program{dir};
    SquattedObject lock{objectNamesOf(program).lock, true};
    ASSERT_NE(lock.handle(), nullptr) << GetLastError();

    ASSERT_TRUE(program.start());
    EXPECT_NE(program.waitForMainWindow(), nullptr) << "exit code " << program.exitCode();
    EXPECT_TRUE(program.isRunning());
}

} // namespace
} // namespace e2e
