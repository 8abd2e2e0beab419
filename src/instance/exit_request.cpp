#include "instance/exit_request.h"

namespace tar {

ExitRequestResult requestFolderExit(FolderInstance& folder, const ExitRequestLimits& limits) {
    const std::int64_t start = folder.steadyMs();
    // Taking the lock is how "no copy runs" reads; give it back at once, this process is no copy.
    if (folder.tryTakeFolder(0)) {
        folder.releaseFolder();
        return ExitRequestResult::NoneRunning;
    }
    bool sent = false;
    bool watching = false;
    for (;;) {
        // The lock goes before the process has ended and let go of its exe: hold on to the
        // process while its record still names it, so that its end can be awaited too.
        if (!watching) {
            if (const std::optional<RunningCopy> copy = folder.runningCopy();
                copy && copy->pid != 0) {
                watching = folder.watchCopyProcess(copy->pid);
            }
        }
        if (!sent) {
            // A copy coming up opens its channel right after taking the lock; keep trying.
            switch (folder.sendExitRequest()) {
            case ExitSend::Sent:
                sent = true;
                break;
            case ExitSend::Denied:
                return ExitRequestResult::Denied;
            case ExitSend::NotYet:
                break;
            }
        }
        if (folder.steadyMs() - start >= limits.waitMs) {
            return ExitRequestResult::TimedOut;
        }
        if (folder.tryTakeFolder(limits.sliceMs)) {
            folder.releaseFolder();
            const std::int64_t left = limits.waitMs - (folder.steadyMs() - start);
            return folder.copyProcessEnded(left) ? ExitRequestResult::Ended
                                                 : ExitRequestResult::TimedOut;
        }
    }
}

int exitRequestExitCode(ExitRequestResult result) {
    switch (result) {
    case ExitRequestResult::NoneRunning:
    case ExitRequestResult::Ended:
        return 0;
    case ExitRequestResult::TimedOut:
        return 2;
    case ExitRequestResult::Denied:
        return 3;
    }
    return 2;
}

} // namespace tar
