#include "instance/single_copy.h"

namespace tar {

LaunchDecision decideLaunch(FolderInstance& folder, const SingleCopyLimits& limits) {
    const std::int64_t start = folder.steadyMs();
    const std::uint32_t session = folder.currentSession();
    if (folder.tryTakeFolder(0)) {
        return LaunchDecision::FirstCopy;
    }
    for (;;) {
        const std::optional<RunningCopy> copy = folder.runningCopy();
        if (copy && copy->state != CopyState::Exiting) {
            if (copy->session != session) {
                return LaunchDecision::OtherSession;
            }
            // A copy still coming up has no window to show yet: wait for it below.
            if (copy->state == CopyState::Running && copy->window != 0 &&
                folder.activateRunningCopy(*copy)) {
                return LaunchDecision::ActivatedRunning;
            }
        }
        // Exiting, coming up, or not published yet: the lock tells when it is gone.
        if (folder.steadyMs() - start >= limits.waitMs) {
            return LaunchDecision::TimedOut;
        }
        if (folder.tryTakeFolder(limits.sliceMs)) {
            return LaunchDecision::FirstCopy;
        }
    }
}

int launchExitCode(LaunchDecision decision) {
    switch (decision) {
    case LaunchDecision::FirstCopy:
    case LaunchDecision::ActivatedRunning:
        return 0;
    case LaunchDecision::OtherSession:
    case LaunchDecision::TimedOut:
        return 1;
    }
    return 1;
}

} // namespace tar
