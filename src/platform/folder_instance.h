#pragma once

#include <cstdint>
#include <optional>

namespace tar {

// What a copy of the program publishes about itself for later launches from its folder.
enum class CopyState { Starting, Running, Exiting };

struct RunningCopy {
    std::uint32_t pid = 0;
    std::uint32_t session = 0;
    CopyState state = CopyState::Starting;
    // Its main window as the system knows it, 0 while it has none yet.
    std::uint64_t window = 0;
};

enum class ExitSend {
    Sent,   // the running copy has been asked to exit
    NotYet, // it has no channel for the request yet (still coming up)
    Denied, // the caller lacks the rights to ask
};

// The machine-wide objects that tie one program folder to at most one running copy: a lock held
// for the copy's whole life, the record it publishes, and its exit-request channel.
class FolderInstance {
  public:
    virtual ~FolderInstance() = default;

    // A steady clock in milliseconds, for the time limits.
    virtual std::int64_t steadyMs() = 0;
    // Takes the folder's lock, waiting up to `waitMs` for the holder to end. True when this
    // process holds it now; it keeps it until it ends or releases it.
    virtual bool tryTakeFolder(std::int64_t waitMs) = 0;
    virtual void releaseFolder() = 0;
    // What the holder has published; nullopt while it has published nothing.
    virtual std::optional<RunningCopy> runningCopy() = 0;
    virtual std::uint32_t currentSession() = 0;
    // Lets the running copy take the foreground, then asks it to show its window. False when the
    // signal could not be delivered.
    virtual bool activateRunningCopy(const RunningCopy& copy) = 0;
    // Asks the holder to exit as its exit menu item does.
    virtual ExitSend sendExitRequest() = 0;
    // Keeps hold of the running copy's process `pid`, read from its record while it holds the
    // folder, so that its end can be awaited after the lock has gone. False when it cannot.
    virtual bool watchCopyProcess(std::uint32_t pid) = 0;
    // True once the watched process has ended (at once when none is watched), waiting up to
    // `waitMs`.
    virtual bool copyProcessEnded(std::int64_t waitMs) = 0;
};

} // namespace tar
