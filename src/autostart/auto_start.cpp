/*
 * Registers, removes and checks the scheduler task that starts this program at its user's logon,
 * and writes each outcome to the activity log. The background calls hand their work to detached
 * worker threads, which take workMutex_ one at a time. toggleInBackground also drops a request
 * while busy_ is set. toggle picks enable or disable from isRegistered, then asks the scheduler
 * again through showMark, so the mark follows what was stored. removeLogonTasksOf is a separate
 * clean-up: it deletes the user's task by name, then every listed task with the prefix that starts
 * the same program.
 */
#include "autostart/auto_start.h"

#include "autostart/auto_start_text.h"
#include "autostart/logon_task.h"

namespace tar {
namespace {

// Compares by SID when both accounts have one and by name otherwise; both go through samePath, so
// ASCII case is ignored either way.
bool sameAccount(const Account& a, const Account& b) {
    if (!a.sid.empty() && !b.sid.empty()) {
        return samePath(a.sid, b.sid); // SIDs compare without case as well
    }
    return samePath(a.name, b.name);
}

} // namespace

void AutoStart::refreshInBackground() {
    threads_.startDetached([this] {
        std::lock_guard lock(workMutex_);
        showMark();
    });
}

void AutoStart::toggleInBackground() {
    // exchange returns the previous value, so a second call while a toggle runs sees true and
    // returns at once; the worker clears the flag only after releasing workMutex_.
    if (busy_.exchange(true)) {
        return;
    }
    threads_.startDetached([this] {
        {
            std::lock_guard lock(workMutex_);
            toggle();
        }
        busy_ = false;
    });
}

bool AutoStart::isRegistered() {
    const auto user = accounts_.programUser();
    if (!user) {
        return false;
    }
    std::optional<std::string> path;
    // findTask hands back the task's program path through path; a task that exists but reports no
    // path counts as not registered.
    const SchedulerOutcome found = tasks_.findTask(logonTaskName(*user, programPath_), path);
    // A task of this name that starts another copy is not this program's.
    return found.ok && path && samePath(*path, programPath_);
}

void AutoStart::toggle() {
    const auto user = accounts_.programUser();
    if (!user) {
        log_.appendLog(auto_start_text::kNoAccount, Error);
    } else if (isRegistered()) {
        disable(*user);
    } else {
        enable(*user);
    }
    // Runs after failures as well, so the mark shows the scheduler's state, not the requested one.
    showMark();
}

void AutoStart::enable(const Account& user) {
    // An elevation with another account's password: that account's task would wait for a
    // logon of its own, not the desktop user's.
    if (accounts_.isElevated()) {
        // Without a known desktop user the check is skipped and the task is registered.
        const auto desktop = accounts_.desktopUser();
        if (desktop && !sameAccount(*desktop, user)) {
            log_.appendLog(auto_start_text::otherAccount(user.name, desktop->name), Error);
            return;
        }
    }
    const SchedulerOutcome outcome = tasks_.registerTask(logonTaskFor(user, programPath_));
    if (outcome.ok) {
        log_.appendLog(auto_start_text::kEnabled, Success);
    } else {
        log_.appendLog(auto_start_text::kEnableFailed + auto_start_text::reasonOf(outcome), Error);
    }
}

void AutoStart::disable(const Account& user) {
    const SchedulerOutcome outcome = tasks_.deleteTask(logonTaskName(user, programPath_));
    if (outcome.ok) {
        log_.appendLog(auto_start_text::kDisabled, Success);
    } else {
        log_.appendLog(auto_start_text::kDisableFailed + auto_start_text::reasonOf(outcome), Error);
    }
}

void AutoStart::showMark() {
    const bool registered = isRegistered();
    // Until setMark is called the state is still read from the scheduler, but nothing is shown.
    if (mark_ != nullptr) {
        mark_->showAutoStart(registered);
    }
}

bool removeLogonTasksOf(LogonTasks& tasks, const std::optional<Account>& user,
                        const std::string& programPath, std::string& failure) {
    bool allRemoved = true;
    if (user) {
        // Found by name, so it goes even where the scheduler cannot list its tasks.
        const std::string own = logonTaskName(*user, programPath);
        std::optional<std::string> path;
        // A task of this name that starts another copy is left in place, and a failed lookup is
        // not reported as a failure.
        if (tasks.findTask(own, path).ok && path && samePath(*path, programPath)) {
            const SchedulerOutcome removed = tasks.deleteTask(own);
            if (!removed.ok) {
                failure = own + "：" + auto_start_text::reasonOf(removed);
                allRemoved = false;
            }
        }
    }
    std::vector<ScheduledTask> found;
    // A failed listing replaces any failure text from the named deletion and returns false before
    // any listed task is removed.
    SchedulerOutcome listed = tasks.listTasks(std::string(kLogonTaskPrefix), found);
    if (!listed.ok) {
        failure = auto_start_text::reasonOf(listed);
        return false;
    }
    for (const auto& task : found) {
        if (!samePath(task.programPath, programPath)) {
            continue;
        }
        const SchedulerOutcome removed = tasks.deleteTask(task.name);
        if (!removed.ok) {
            // Each failure overwrites the previous text, so only the last failing task's reason is
            // returned.
            failure = task.name + "：" + auto_start_text::reasonOf(removed);
            allRemoved = false;
        }
    }
    return allRemoved;
}

} // namespace tar
