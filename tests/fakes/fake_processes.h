#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "fakes/call_journal.h"
#include "platform/processes.h"

namespace tar::test {

// Imaginary processes known by identifier and creation time, reached through handles that stay
// bound to one process: once it has ended, a newer process given its identifier is not reached
// through them. Terminations, Ctrl+C events and starts are recorded and written to the journal
// ("ctrl-c 1000", "terminate 1000", "job 1000", "create <application>").
class FakeProcesses : public Processes {
    struct Proc {
        ProcessId pid = 0;
        std::uint64_t createdAt = 0;
        bool ended = false;
        std::uint32_t exitCode = 0;
    };

    class Handle : public ProcessHandle {
      public:
        Handle(FakeProcesses& owner, std::shared_ptr<Proc> proc)
            : owner_(owner), proc_(std::move(proc)) {
            std::lock_guard lock(owner_.mutex_);
            ++owner_.openHandles_;
        }
        ~Handle() override {
            std::lock_guard lock(owner_.mutex_);
            --owner_.openHandles_;
        }
        ProcessId pid() const override { return proc_->pid; }
        std::uint64_t createdAt() const override { return proc_->createdAt; }
        bool hasEnded() override {
            std::lock_guard lock(owner_.mutex_);
            return proc_->ended;
        }
        std::optional<std::uint32_t> exitCode() override {
            std::lock_guard lock(owner_.mutex_);
            return proc_->ended ? std::optional(proc_->exitCode) : std::nullopt;
        }
        bool terminate(std::uint32_t exitCode) override {
            owner_.note("terminate " + std::to_string(proc_->pid));
            std::lock_guard lock(owner_.mutex_);
            if (owner_.terminationCompletesLater) {
                return !proc_->ended; // accepted; the test ends the process when it likes
            }
            return !owner_.terminateRefused && owner_.endLocked(proc_, exitCode);
        }
        bool terminateThroughJob(std::uint32_t exitStatus) override {
            owner_.note("job " + std::to_string(proc_->pid));
            std::lock_guard lock(owner_.mutex_);
            return !owner_.jobRefused && owner_.endLocked(proc_, exitStatus);
        }
        bool sendCtrlC() override {
            owner_.note("ctrl-c " + std::to_string(proc_->pid));
            if (owner_.onCtrlC) {
                owner_.onCtrlC(proc_->pid);
            }
            return true;
        }

      private:
        FakeProcesses& owner_;
        std::shared_ptr<Proc> proc_;
    };

  public:
    struct CreateCall {
        std::string application;
        std::optional<std::string> commandLine;
        std::string workingDirectory;
        bool operator==(const CreateCall&) const = default;
    };

    explicit FakeProcesses(CallJournal* journal = nullptr) : journal_(journal) {}

    // --- test controls --------------------------------------------------------------------
    bool createFails = false;      // every start fails
    bool terminateRefused = false; // TerminateProcess is refused
    // TerminateProcess is accepted but the process is still there when the call returns.
    bool terminationCompletesLater = false;
    bool jobRefused = false; // and so is the job route
    // Runs after a start succeeded, with the new process (e.g. to give it a window).
    std::function<void(const ProcessRef&)> onCreate;
    // Runs when a Ctrl+C event is sent (e.g. the service ends on it).
    std::function<void(ProcessId)> onCtrlC;
    std::map<std::string, std::string> environment;

    // A new running process, held open as the program holds the services it starts.
    ProcessRef spawn() {
        std::shared_ptr<Proc> proc;
        {
            std::lock_guard lock(mutex_);
            proc = spawnLocked(nextPid_++ * 4);
        }
        return heldProcess(std::make_shared<Handle>(*this, proc));
    }
    void kill(ProcessId pid) {
        std::lock_guard lock(mutex_);
        auto it = running_.find(pid);
        if (it != running_.end()) {
            endLocked(it->second, 1);
        }
    }
    // The process ends and the system hands its identifier to a newer, unrelated process (which
    // the real system never does while a handle to the old one is open: this shows that the
    // program acts only through its handles).
    ProcessRef reuse(ProcessId pid) {
        kill(pid);
        std::shared_ptr<Proc> proc;
        {
            std::lock_guard lock(mutex_);
            proc = spawnLocked(pid);
        }
        return heldProcess(std::make_shared<Handle>(*this, proc));
    }
    bool running(ProcessId pid) {
        std::lock_guard lock(mutex_);
        return running_.count(pid) != 0;
    }
    // Handles that have not been closed yet.
    int openHandles() {
        std::lock_guard lock(mutex_);
        return openHandles_;
    }
    std::vector<CreateCall> creates() {
        std::lock_guard lock(mutex_);
        return creates_;
    }

    // --- Processes ------------------------------------------------------------------------
    std::shared_ptr<ProcessHandle> open(ProcessId pid) override {
        std::shared_ptr<Proc> proc;
        {
            std::lock_guard lock(mutex_);
            auto it = running_.find(pid);
            if (it == running_.end()) {
                return nullptr;
            }
            proc = it->second;
        }
        return std::make_shared<Handle>(*this, proc);
    }
    std::shared_ptr<ProcessHandle> create(const std::string& application,
                                          const std::string* commandLine,
                                          const std::string& workingDirectory) override {
        std::shared_ptr<Proc> proc;
        {
            std::lock_guard lock(mutex_);
            creates_.push_back({application,
                                commandLine != nullptr ? std::optional(*commandLine) : std::nullopt,
                                workingDirectory});
            if (!createFails && !application.empty()) {
                proc = spawnLocked(nextPid_++ * 4);
            }
        }
        note("create " + application);
        if (!proc) {
            return nullptr;
        }
        auto handle = std::make_shared<Handle>(*this, proc);
        if (onCreate) {
            onCreate(heldProcess(handle));
        }
        return handle;
    }
    std::string environmentVariable(const std::string& name) override {
        std::lock_guard lock(mutex_);
        auto it = environment.find(name);
        return it == environment.end() ? std::string() : it->second;
    }

  private:
    std::shared_ptr<Proc> spawnLocked(ProcessId pid) {
        auto proc = std::make_shared<Proc>(Proc{pid, nextCreated_ += 10000}); // 1 ms apart
        running_[pid] = proc;
        return proc;
    }
    bool endLocked(const std::shared_ptr<Proc>& proc, std::uint32_t exitCode) {
        if (proc->ended) {
            return false;
        }
        proc->ended = true;
        proc->exitCode = exitCode;
        auto it = running_.find(proc->pid);
        if (it != running_.end() && it->second == proc) {
            running_.erase(it);
        }
        return true;
    }
    void note(std::string entry) {
        if (journal_ != nullptr) {
            journal_->add(std::move(entry));
        }
    }

    CallJournal* journal_;
    std::mutex mutex_;
    std::map<ProcessId, std::shared_ptr<Proc>> running_;
    std::vector<CreateCall> creates_;
    int openHandles_ = 0;
    ProcessId nextPid_ = 250;
    std::uint64_t nextCreated_ = 133000000000000000ull;
};

} // namespace tar::test
