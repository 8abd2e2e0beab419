/*
 * Keeps logon tasks in a map keyed by task name, behind one mutex, so a test can plant tasks with
 * add(), script scheduler failures and read back what the program did through snapshot() and the
 * call counters. Each scheduler call checks only its own failure field. FakeAccounts hands back
 * fixed accounts and an elevation flag that a test can overwrite.
 */
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/accounts.h"
#include "platform/logon_tasks.h"

namespace tar::test {

// A scheduler root folder in memory. A failure set for a call is returned by every such call
// and changes nothing, as the real scheduler does.
class FakeLogonTasks : public LogonTasks {
  public:
    SchedulerOutcome findTask(const std::string& name,
                              std::optional<std::string>& programPath) override {
        std::lock_guard lock(mutex_);
        // Cleared first, so a failure or an unknown name leaves no stale path behind.
        programPath.reset();
        if (!findFailure.ok) {
            return findFailure;
        }
        if (auto it = tasks.find(name); it != tasks.end()) {
            programPath = it->second.programPath;
        }
        return {};
    }
    SchedulerOutcome registerTask(const LogonTaskDefinition& task) override {
        std::lock_guard lock(mutex_);
        // Counted before the failure check, so refused attempts are counted too.
        ++registerCalls;
        if (!registerFailure.ok) {
            return registerFailure;
        }
        // A task with the same name is replaced, not duplicated.
        tasks[task.name] = task;
        return {};
    }
    SchedulerOutcome deleteTask(const std::string& name) override {
        std::lock_guard lock(mutex_);
        ++deleteCalls;
        if (!deleteFailure.ok) {
            return deleteFailure;
        }
        // Erasing a name that is absent changes nothing and still reports success.
        tasks.erase(name);
        return {};
    }
    SchedulerOutcome listTasks(const std::string& prefix,
                               std::vector<ScheduledTask>& found) override {
        std::lock_guard lock(mutex_);
        // Cleared first, as in findTask, so a failed listing returns no entries.
        found.clear();
        if (!listFailure.ok) {
            return listFailure;
        }
        for (const auto& [name, task] : tasks) {
            // A starts-with test: prefix "ab" matches "abc" but not "xab", and an empty prefix
            // matches every task.
            if (name.compare(0, prefix.size(), prefix) == 0) {
                found.push_back({name, task.programPath});
            }
        }
        return {};
    }

    // Puts a task in place directly (one registered earlier, by another copy or user).
    void add(const LogonTaskDefinition& task) {
        std::lock_guard lock(mutex_);
        tasks[task.name] = task;
    }
    std::map<std::string, LogonTaskDefinition> snapshot() {
        std::lock_guard lock(mutex_);
        return tasks;
    }

    SchedulerOutcome findFailure;
    SchedulerOutcome registerFailure;
    SchedulerOutcome deleteFailure;
    SchedulerOutcome listFailure;
    int registerCalls = 0;
    int deleteCalls = 0;

  private:
    std::mutex mutex_;
    std::map<std::string, LogonTaskDefinition> tasks;
};

class FakeAccounts : public Accounts {
  public:
    std::optional<Account> programUser() override { return program; }
    std::optional<Account> desktopUser() override { return desktop; }
    bool isElevated() override { return elevated; }

    // Both accounts start equal, so by default the program runs as the desktop user; a test
    // changes or empties one to script a mismatch.
    std::optional<Account> program = Account{"S-1-5-21-1-2-3-1001", "PC\\alice"};
    std::optional<Account> desktop = Account{"S-1-5-21-1-2-3-1001", "PC\\alice"};
    bool elevated = true;
};

} // namespace tar::test
