#include "guard/process_table.h"

namespace tar {

std::vector<ProcessEvent> ProcessTable::update(const std::vector<SnapshotEntry>& snapshot,
                                               const Describe& describe) {
    std::vector<ProcessEvent> ended;
    std::vector<ProcessEvent> started;
    for (auto& [pid, known] : known_) {
        known.seen = false;
    }
    for (const auto& entry : snapshot) {
        // A process still being set up may be listed without its name yet (Wine does): it is
        // taken in once it has one, or it would read as ending when its name appears.
        if (entry.pid == 0 || entry.name.empty()) {
            continue;
        }
        auto it = known_.find(entry.pid);
        if (it != known_.end() && it->second.parentPid == entry.parentPid &&
            it->second.event.name == entry.name) {
            it->second.seen = true;
            continue;
        }
        if (it != known_.end()) {
            // The identifier now belongs to another process.
            ended.push_back(it->second.event);
            known_.erase(it);
        }
        const ProcessDetails details = describe(entry.pid);
        Known fresh{entry.parentPid,
                    ProcessEvent{ProcessEventKind::Created, entry.name, entry.pid,
                                 details.commandLine, details.executablePath, details.createdAt},
                    true};
        if (primed_) {
            started.push_back(fresh.event);
        }
        known_.emplace(entry.pid, std::move(fresh));
    }
    for (auto it = known_.begin(); it != known_.end();) {
        if (!it->second.seen) {
            ended.push_back(it->second.event);
            it = known_.erase(it);
        } else {
            ++it;
        }
    }
    primed_ = true;

    for (auto& event : ended) {
        event.kind = ProcessEventKind::Deleted;
    }
    ended.insert(ended.end(), started.begin(), started.end());
    return ended;
}

} // namespace tar
