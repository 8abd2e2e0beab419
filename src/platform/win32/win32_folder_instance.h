#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include "instance/folder_identity.h"
#include "platform/folder_instance.h"
#include "platform/win32/win32_admin_objects.h"

namespace tar {

// The name of the registered message that asks a running copy to show its main window. The
// main window lets it through its message filter: the copy runs elevated, and a second launch
// may not be (under Wine, or with the elevation refused).
inline constexpr wchar_t kShowWindowMessageName[] = L"TesselAIRun-ShowMainWindow";

// The exe's folder in full, long, upper-case form (UTF-8): what makes a copy.
std::string exeFolderIdentity();

// One program folder's machine-wide objects:
//   lock    a mutex that the running copy holds until its process ends; a launch that waits on
//           it learns when an exiting copy is gone;
//   record  a small file mapping with the copy's process, session, window and state;
//   exit    an event that asks the copy to exit.
// Only SYSTEM and elevated administrators may open them (Win32AdminObjects), so an unprivileged
// program cannot stop the services. It can take a name first; the copy then runs without the
// single-copy check, or without an exit channel, and /exit answers that it is refused.
class Win32FolderInstance : public FolderInstance {
  public:
    explicit Win32FolderInstance(const FolderObjectNames& names);
    ~Win32FolderInstance() override;
    Win32FolderInstance(const Win32FolderInstance&) = delete;
    Win32FolderInstance& operator=(const Win32FolderInstance&) = delete;

    // False when the lock could be neither created nor opened (no rights to the machine-wide
    // namespace), or when someone without the program's rights made it first: the program then
    // runs unguarded, as it did before it had a lock.
    bool usable() const { return lock_ != nullptr; }

    // FolderInstance.
    std::int64_t steadyMs() override;
    bool tryTakeFolder(std::int64_t waitMs) override;
    void releaseFolder() override;
    std::optional<RunningCopy> runningCopy() override;
    std::uint32_t currentSession() override;
    bool activateRunningCopy(const RunningCopy& copy) override;
    ExitSend sendExitRequest() override;
    bool watchCopyProcess(std::uint32_t pid) override;
    bool copyProcessEnded(std::int64_t waitMs) override;

    // The holder's side, once it has taken the folder: publishes itself as coming up and opens
    // its exit channel (a request that comes now waits until watchExitRequest).
    void publishStarting();
    void publishWindow(HWND window);
    // At the start of the exit sequence: later launches wait for this process to end.
    void markExiting();
    // Calls `onRequest` once, on a pool thread, when an exit request arrives.
    void watchExitRequest(std::function<void()> onRequest);

  private:
    struct Record;
    static void CALLBACK exitRequested(void* self, BOOLEAN timedOut);
    void writeState(CopyState state);

    std::wstring recordName_;
    std::wstring exitName_;
    HANDLE lock_ = nullptr;
    HANDLE record_ = nullptr;
    Record* view_ = nullptr;
    HANDLE exitEvent_ = nullptr;
    HANDLE exitWait_ = nullptr;
    HANDLE copyProcess_ = nullptr;
    std::function<void()> onExitRequest_;
};

} // namespace tar
