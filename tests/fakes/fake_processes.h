#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "fakes/call_journal.h"
#include "platform/processes.h"

namespace tar::test {

// Imaginary processes known by identifier and creation time. Terminations, Ctrl+C events and
// starts are recorded and written to the journal ("ctrl-c 1000", "terminate 1000",
// "job 1000", "create <application>").
class FakeProcesses : public Processes {
  public:
    struct CreateCall {
        std::string application;
        std::optional<std::string> commandLine;
        std::string workingDirectory;
        bool operator==(const CreateCall&) const = default;
    };

    explicit FakeProcesses(CallJournal* journal = nullptr) : journal_(journal) {}

    // --- test controls --------------------------------------------------------------------
    bool listFails = false; // the process list cannot be read
    bool creationTimeUnreadable = false;
    bool createFails = false;      // every start fails
    bool terminateRefused = false; // TerminateProcess is refused
    bool jobRefused = false;       // and so is the job route
    // Runs after a start succeeded, with the new process (e.g. to give it a window).
    std::function<void(const ProcessRef&)> onCreate;
    // Runs when a Ctrl+C event is sent (e.g. the service ends on it).
    std::function<void(ProcessId)> onCtrlC;
    std::map<std::string, std::string> environment;

    ProcessRef spawn() {
        std::lock_guard lock(mutex_);
        return spawnLocked(nextPid_++ * 4);
    }
    void kill(ProcessId pid) {
        std::lock_guard lock(mutex_);
        running_.erase(pid);
    }
    // The process ends and the system hands its identifier to a newer, unrelated process.
    ProcessRef reuse(ProcessId pid) {
        std::lock_guard lock(mutex_);
        running_.erase(pid);
        return spawnLocked(pid);
    }
    bool running(ProcessId pid) {
        std::lock_guard lock(mutex_);
        return running_.count(pid) != 0;
    }
    std::vector<CreateCall> creates() {
        std::lock_guard lock(mutex_);
        return creates_;
    }

    // --- Processes ------------------------------------------------------------------------
    bool listIds(std::vector<ProcessId>& out) override {
        std::lock_guard lock(mutex_);
        if (listFails) {
            return false;
        }
        out.clear();
        for (const auto& [pid, createdAt] : running_) {
            out.push_back(pid);
        }
        return true;
    }
    std::uint64_t creationTime(ProcessId pid) override {
        std::lock_guard lock(mutex_);
        auto it = running_.find(pid);
        return it == running_.end() || creationTimeUnreadable ? 0 : it->second;
    }
    ProcessRef create(const std::string& application, const std::string* commandLine,
                      const std::string& workingDirectory) override {
        ProcessRef process;
        {
            std::lock_guard lock(mutex_);
            creates_.push_back({application,
                                commandLine != nullptr ? std::optional(*commandLine) : std::nullopt,
                                workingDirectory});
            if (!createFails && !application.empty()) {
                process = spawnLocked(nextPid_++ * 4);
            }
        }
        note("create " + application);
        if (process.pid != 0 && onCreate) {
            onCreate(process);
        }
        return process;
    }
    bool terminate(ProcessId pid, std::uint32_t) override {
        note("terminate " + std::to_string(pid));
        std::lock_guard lock(mutex_);
        return !terminateRefused && running_.erase(pid) != 0;
    }
    bool terminateThroughJob(ProcessId pid, std::uint32_t) override {
        note("job " + std::to_string(pid));
        std::lock_guard lock(mutex_);
        return !jobRefused && running_.erase(pid) != 0;
    }
    bool sendCtrlC(ProcessId pid) override {
        note("ctrl-c " + std::to_string(pid));
        if (onCtrlC) {
            onCtrlC(pid);
        }
        return true;
    }
    std::string environmentVariable(const std::string& name) override {
        std::lock_guard lock(mutex_);
        auto it = environment.find(name);
        return it == environment.end() ? std::string() : it->second;
    }

  private:
    ProcessRef spawnLocked(ProcessId pid) {
        const std::uint64_t createdAt = nextCreated_++;
        running_[pid] = createdAt;
        return {pid, createdAt};
    }
    void note(std::string entry) {
        if (journal_ != nullptr) {
            journal_->add(std::move(entry));
        }
    }

    CallJournal* journal_;
    std::mutex mutex_;
    std::map<ProcessId, std::uint64_t> running_; // pid -> creation time
    std::vector<CreateCall> creates_;
    ProcessId nextPid_ = 250;
    std::uint64_t nextCreated_ = 133000000000000000ull;
};

} // namespace tar::test
