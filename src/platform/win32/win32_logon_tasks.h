#pragma once

#include "platform/logon_tasks.h"

namespace tar {

// The Task Scheduler 2.0 COM interface (ITaskService), root folder only. Each call joins the
// multithreaded COM apartment for its own length, so any worker thread may make it.
class Win32LogonTasks : public LogonTasks {
  public:
    SchedulerOutcome findTask(const std::string& name,
                              std::optional<std::string>& programPath) override;
    SchedulerOutcome registerTask(const LogonTaskDefinition& task) override;
    SchedulerOutcome deleteTask(const std::string& name) override;
    SchedulerOutcome listTasks(const std::string& prefix,
                               std::vector<ScheduledTask>& tasks) override;
};

} // namespace tar
