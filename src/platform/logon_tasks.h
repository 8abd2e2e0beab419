#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tar {

// What the scheduler does when the task is due while an earlier start of it still runs.
enum class TaskInstances { Parallel, Queue, IgnoreNew, StopExisting };

// A scheduled task that starts a program at one user's logon, field by field as the scheduler
// takes it.
struct LogonTaskDefinition {
    std::string name; // in the scheduler's root folder
    std::string description;
    std::string userId; // "DOMAIN\user": whose logon triggers it, and who it runs as
    bool highestPrivileges = false;
    std::string programPath;
    std::string workingFolder;
    std::string executionTimeLimit; // an ISO 8601 duration; "PT0S" is none
    bool disallowStartIfOnBatteries = true;
    bool stopIfGoingOnBatteries = true;
    TaskInstances instances = TaskInstances::IgnoreNew;
    int priority = 7; // 0 (real time) to 10 (idle); 4 to 6 is a normal process
    bool operator==(const LogonTaskDefinition&) const = default;
};

// How a scheduler call ended: ok, or the system's error code and its text.
struct SchedulerOutcome {
    bool ok = true;
    std::uint32_t code = 0; // HRESULT
    std::string reason;
};

struct ScheduledTask {
    std::string name;
    std::string programPath; // of its first action; empty when it starts no program
};

// The system's task scheduler, as far as the program uses it (its root folder only).
class LogonTasks {
  public:
    virtual ~LogonTasks() = default;
    // Looks the task up: `programPath` gets its first action's program, or nullopt when no task
    // has that name.
    virtual SchedulerOutcome findTask(const std::string& name,
                                      std::optional<std::string>& programPath) = 0;
    // Creates the task, or replaces the one of that name, in one step: on failure nothing of it
    // is left and an earlier task of that name stays as it was.
    virtual SchedulerOutcome registerTask(const LogonTaskDefinition& task) = 0;
    // Deletes the task; one that does not exist counts as deleted.
    virtual SchedulerOutcome deleteTask(const std::string& name) = 0;
    // The tasks whose names start with `prefix`.
    virtual SchedulerOutcome listTasks(const std::string& prefix,
                                       std::vector<ScheduledTask>& tasks) = 0;
};

} // namespace tar
