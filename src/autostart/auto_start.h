#pragma once

#include <atomic>
#include <mutex>
#include <string>

#include "log/activity_log.h"
#include "platform/accounts.h"
#include "platform/logon_tasks.h"
#include "platform/threads.h"

namespace tar {

// Where the check mark of "开机自动运行" is shown.
class AutoStartMark {
  public:
    virtual ~AutoStartMark() = default;
    virtual void showAutoStart(bool registered) = 0;
};

// "开机自动运行": a scheduled task that starts this program at its user's logon. The scheduler
// can take a while to answer, so every look at it runs on a worker thread, never on the
// interface thread.
class AutoStart {
  public:
    AutoStart(LogonTasks& tasks, Accounts& accounts, ActivityLog& log, Threads& threads,
              std::string programPath)
        : tasks_(tasks), accounts_(accounts), log_(log), threads_(threads),
          programPath_(std::move(programPath)) {}

    // Set once while wiring, before any thread runs.
    void setMark(AutoStartMark* mark) { mark_ = mark; }

    // Reads on a worker whether the task is registered and shows the mark.
    void refreshInBackground();
    // The menu item was chosen: registers or removes the task on a worker. A choice made while
    // the previous one is still at work is ignored.
    void toggleInBackground();

    // A task for this user and folder exists and starts this program.
    bool isRegistered();
    // Registers the task when it is not, removes it when it is, logs the outcome and shows the
    // mark the scheduler reads afterwards.
    void toggle();

  private:
    void enable(const Account& user);
    void disable(const Account& user);
    void showMark();

    LogonTasks& tasks_;
    Accounts& accounts_;
    ActivityLog& log_;
    Threads& threads_;
    const std::string programPath_;
    AutoStartMark* mark_ = nullptr;
    std::atomic<bool> busy_{false};
    // One worker at a time reads or changes the task, so a mark read before a change is never
    // shown after it.
    std::mutex workMutex_;
};

// Removes every logon task of the program that starts `programPath`, whoever's it is (the
// uninstaller's clean-up): `user`'s own by its name first, then any other the scheduler lists.
// False, with the system's reason, when one could not be removed or the list cannot be read.
bool removeLogonTasksOf(LogonTasks& tasks, const std::optional<Account>& user,
                        const std::string& programPath, std::string& failure);

} // namespace tar
