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
    for (;;) {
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
            return ExitRequestResult::Ended;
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
