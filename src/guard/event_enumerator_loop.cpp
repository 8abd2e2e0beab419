/*
 * Pulls one step at a time from an event enumerator, passes each event to the callback and counts
 * failed steps in a row, ending on a stop, on the callback's request or on too many failures.
 */
#include "guard/event_enumerator_loop.h"

namespace tar {

EnumeratorLoopEnd runEnumeratorLoop(const std::function<EnumeratorStep()>& next,
                                    const ProcessEventCallback& callback,
                                    const std::function<bool(std::stop_token)>& pauseAfterFailure,
                                    std::stop_token stop) {
    int failuresInARow = 0;
    // Checked once per step, so a stop is seen only after the current wait returns.
    while (!stop.stop_requested()) {
        const EnumeratorStep step = next();
        switch (step.outcome) {
        case EnumeratorStep::TimedOut:
        case EnumeratorStep::Empty:
            failuresInARow = 0;
            break;
        case EnumeratorStep::Failed:
            // Every other outcome resets the count, so only consecutive failures add up: with the
            // limit of 5, the fifth failure in a row ends the loop without a pause.
            if (++failuresInARow >= kEnumeratorFailuresBeforeGivingUp) {
                return EnumeratorLoopEnd::KeptFailing;
            }
            // A false answer from the pause ends the loop as a stop rather than a failure.
            if (!pauseAfterFailure(stop)) {
                return EnumeratorLoopEnd::Stopped;
            }
            break;
        case EnumeratorStep::Event:
            failuresInARow = 0;
            if (callback(step.event, stop) == WatchResult::StopWatching) {
                return EnumeratorLoopEnd::Stopped;
            }
            break;
        }
    }
    return EnumeratorLoopEnd::Stopped;
}

} // namespace tar
