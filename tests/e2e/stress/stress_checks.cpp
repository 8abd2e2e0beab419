/*
 * Judges a stress run of the program from the outside. Checks collects violations, each reported
 * once per key, and findings. It bases them on the window's log read through readWindowLog, on the
 * log files after exit, on the service processes World lists, and on the program's child
 * processes. beginLaunch comes before each launch's checks, because it resets the per-launch state
 * and the baseline of self-ends. Each window-log read stores its ticks and line count so that a
 * line's time of writing can be bracketed, and judge uses these to decide the fate of every AI
 * that relaunched itself.
 */
#include "stress/stress_checks.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <thread>

namespace stress {
namespace {

// Fixed log lines the program writes, matched as substrings: the stop and start brackets, a failed
// start, the two alarms, the two adoption lines, the exit line, and the guard's start and stop.
const char* const kStopDone = "～★　后台服务停止完成　★～";
const char* const kStopBegun = "～★　后台服务停止开始　★～";
const char* const kStartBegun = "～★　后台服务启动开始　★～";
const char* const kStartDone = "～★　后台服务启动完成　★～";
const char* const kStartFailed = "服务启动失败";
const char* const kTesselAlarm = "Tessel 服务意外停止";
const char* const kAIAlarm = "AI 服务意外停止";
const char* const kRestartedItself = "AI 服务已自动重新启动";
const char* const kNewProcessId = "AI 服务新进程ID：";
const char* const kProgramExited = "～★　后台管理已退出　★～";
const char* const kGuardStarted = "☆　守护后台服务已开始　☆";
const char* const kGuardStopped = "☆　守护后台服务已停止　☆";
constexpr std::size_t npos = std::string::npos;

// A message-only window of the driver's own, answered by a thread that does nothing else: how
// long a message to it takes is what the machine alone costs a message right now.
HWND referenceWindow() {
    // Made once, on first use, by a function-local static; the caller waits up to 5 s for the
    // thread to create the window, and the thread then keeps dispatching its messages.
    static HWND window = [] {
        HWND made = nullptr;
        HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        std::thread([&made, ready] {
            HWND own = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                       nullptr, nullptr);
            made = own;
            SetEvent(ready);
            MSG message;
            while (GetMessageW(&message, nullptr, 0, 0) > 0) {
                DispatchMessageW(&message);
            }
        }).detach();
        WaitForSingleObject(ready, 5000);
        CloseHandle(ready);
        return made;
    }();
    return window;
}

// Milliseconds until `window` answered a message; kAnswerMs or more when it did not in time.
DWORD answerMs(HWND window) {
    const DWORD t0 = GetTickCount();
    DWORD_PTR result = 0;
    const LRESULT answered =
        SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, kAnswerMs, &result);
    const DWORD took = GetTickCount() - t0;
    // A timeout or a hung window reports at least kAnswerMs, so callers can compare against
    // kAnswerMs alone even when the call returned early.
    return answered == 0 ? std::max(took, kAnswerMs) : took;
}

bool isTagged(const std::string& line) {
    for (const char* tag : {"[提示] ", "[成功] ", "[警告] ", "[错误] "}) {
        if (line.rfind(tag, 0) == 0) {
            return true;
        }
    }
    return false;
}

bool isWellFormed(const std::string& line) {
    // "[提示] 12:34:56  text": the tag is 8 bytes and a blank, the time 8, two blanks, text.
    if (!isTagged(line) || line.size() < 20) {
        return false;
    }
    // Bytes 9 to 16 must read like "12:34:56": positions 2 and 5 are colons and the other six are
    // digits.
    const std::string time = line.substr(9, 8);
    for (int i = 0; i < 8; ++i) {
        const char c = time[static_cast<std::size_t>(i)];
        if (i == 2 || i == 5 ? c != ':' : (c < '0' || c > '9')) {
            return false;
        }
    }
    // Then come exactly two blanks at bytes 17 and 18 and a non-blank at byte 19, which the size
    // check of 20 makes sure exists.
    return line.compare(17, 2, "  ") == 0 && line[19] != ' ';
}

// " Tessel:123(C:\...\tessel.exe)", built by appending (GCC 12 warns on `" " + string`).
std::string describe(const ServiceProcess& p) {
    std::string text(" ");
    text.append(kindName(p.kind)).append(":").append(std::to_string(p.pid));
    text.append("(").append(e2e::narrow(p.image)).append(")");
    return text;
}

std::string pidList(const std::vector<DWORD>& pids) {
    std::string text;
    for (DWORD pid : pids) {
        // Commas go only between items: {12, 34} gives "12,34", and an empty list gives an empty
        // string.
        text.append(text.empty() ? "" : ",").append(std::to_string(pid));
    }
    return text;
}

// Whether the guard's watchers ran just after line `index`, as the log tells it.
bool guardWatching(const Lines& log, std::size_t index) {
    // The bound is index + 1 so that line index itself counts; the guard watched when a start line
    // is found and any stop line found lies before it.
    const std::size_t started = findLastLine(log, kGuardStarted, index + 1);
    const std::size_t stopped = findLastLine(log, kGuardStopped, index + 1);
    return started != npos && (stopped == npos || stopped < started);
}

ULONGLONG creationTimeOf(HANDLE process) {
    FILETIME created{}, exited{}, kernel{}, user{};
    if (process == nullptr || !GetProcessTimes(process, &created, &exited, &kernel, &user)) {
        return 0;
    }
    // The creation time as one 64-bit count, with 0 meaning unknown; programChildren compares it
    // together with the pid.
    return (static_cast<ULONGLONG>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

} // namespace

void Checks::violation(const std::string& what) {
    // Every violation is kept with its step and printed at once, flushed so it shows even if the
    // run hangs afterwards.
    violations_.push_back("step " + std::to_string(step_) + ": " + what);
    std::printf("VIOLATION at step %d: %s\n", step_, what.c_str());
    std::fflush(stdout);
}

void Checks::finding(const std::string& what) {
    // Findings are deduplicated by their exact text, so the same finding at a later step is
    // neither kept nor printed again.
    if (std::find(findings_.begin(), findings_.end(), what) != findings_.end()) {
        return;
    }
    findings_.push_back(what);
    std::printf("FINDING at step %d: %s\n", step_, what.c_str());
    std::fflush(stdout);
}

void Checks::beginLaunch() {
    ++launch_;
    launchTick_ = GetTickCount64();
    exitTick_ = 0;
    programPid_ = 0;
    programCreated_ = 0;
    // Index 0 holds Tessel and index 1 AI, as in alarms; the counts taken now are subtracted later
    // so that only this launch's self-ends count.
    for (int i = 0; i < 2; ++i) {
        selfEndsBase_[i] = world_.selfEnds(i == 1 ? Kind::AI : Kind::Tessel);
    }
    // Kills, window-log reads, children seen and the exit's log part start empty for each launch.
    killed_.clear();
    reads_.clear();
    children_.clear();
    exitLog_.clear();
}

void Checks::launched(HANDLE process, DWORD pid) {
    programPid_ = pid;
    programCreated_ = creationTimeOf(process);
}

void Checks::exitChosen() {
    // Only the first choice of exit counts, and judge compares that tick with a relaunch's tick.
    if (exitTick_ == 0) {
        exitTick_ = GetTickCount64();
    }
}

Lines Checks::readWindowLog(const std::function<std::string()>& readLog) {
    const ULONGLONG begun = GetTickCount64();
    Lines lines = logLinesOf(readLog());
    // The read's start, end and line count bracket when each line appeared; writtenAfter and
    // writtenBy use them.
    reads_.push_back({begun, GetTickCount64(), lines.size()});
    return lines;
}

ULONGLONG Checks::writtenAfter(std::size_t index) const {
    // Gives a lower bound for when line index was written: the latest start among reads that did
    // not yet hold it, or the launch tick. With reads starting at 100 with 3 lines and at 200 with
    // 5 lines, index 4 gives 100 and index 5 gives 200.
    ULONGLONG after = launchTick_;
    for (const auto& read : reads_) {
        if (read.lines <= index) {
            after = std::max(after, read.begun);
        }
    }
    return after;
}

ULONGLONG Checks::writtenBy(std::size_t index) const {
    // Gives an upper bound: the end tick of the first read that held line index, or all ones when
    // no read has held it. With the reads above, index 4 gives the second read's end tick.
    for (const auto& read : reads_) {
        if (read.lines > index) {
            return read.done;
        }
    }
    return ~0ULL;
}

std::vector<Relaunch> Checks::relaunchesOfThisLaunch() const {
    std::vector<Relaunch> mine;
    for (const auto& r : world_.relaunches()) {
        // Relaunches from before this launch's start tick belong to an earlier launch.
        if (r.tick >= launchTick_) {
            mine.push_back(r);
        }
    }
    return mine;
}

Checks::Judged Checks::judge(const Relaunch& r, const Lines& log, ULONGLONG now, bool final) const {
    // The tests run in order and the first that decides returns: an adoption line, a relauncher
    // never recorded, adoption by the window, the Guard setting, a failed start, no guard
    // watching, a relaunch before watching began, then a stop or exit too soon. Only after all of
    // these is a relaunch Unadopted, or Undecided until kAdoptMs have passed.
    if (adoptionLine(log, r.pid) != npos) {
        return {Verdict::Adopted, ""};
    }
    const std::string who = "AI " + std::to_string(r.pid) + " relaunched by " + pidList(r.by) +
                            " at tick " + std::to_string(r.tick);
    // The relauncher as the program recorded it: a script's process runs below the interpreter
    // the program started.
    std::size_t recorded = npos;
    for (DWORD pid : r.by) {
        const std::size_t at = recordLine(log, Kind::AI, pid);
        // Of the relauncher's pids, the one recorded latest in the log wins.
        if (at != npos && (recorded == npos || at > recorded)) {
            recorded = at;
        }
    }
    // A relaunch is settled once kAdoptMs have passed since it, or at the final check after exit;
    // before that an open case stays Undecided.
    const bool settled = final || now >= r.tick + kAdoptMs;
    if (recorded == npos) {
        return {settled ? Verdict::Exempt : Verdict::Undecided,
                who + ": the program never recorded the AI that relaunched"};
    }
    // Adopted by its window: the new process shares the recorded console, so only the first
    // of the two adoption lines is written and the recorded identifier stays.
    for (std::size_t at = findLine(log, kRestartedItself, recorded + 1); at != npos;
         at = findLine(log, kRestartedItself, at + 1)) {
        // A restart line followed by a new-identifier line is passed over; one standing alone, or
        // last in the log, counts as adopted by the window.
        if (at + 1 >= log.size() || log[at + 1].find(kNewProcessId) == npos) {
            return {Verdict::Adopted, ""};
        }
    }
    if (!world_.variant().guard) {
        return {Verdict::Exempt, who + ": the Guard setting is off"};
    }
    // The start that recorded the relauncher: it may have failed, or not yet have switched the
    // guard on (a user's start does that after recording the AI; a restart by the guard is
    // done when it has recorded it).
    if (log[recorded - (recorded > 0 ? 1 : 0)].find(kStartFailed) != npos) {
        return {Verdict::Exempt, who + ": inside a start that failed"};
    }
    std::size_t next = npos;
    for (const char* line : {kStartDone, kStartFailed, kStopBegun, kStartBegun}) {
        // npos is the largest value, so the minimum is the earliest of these lines after the
        // record, or npos when none follows.
        next = std::min(next, findLine(log, line, recorded + 1));
    }
    if (next != npos && log[next].find(kStartFailed) != npos) {
        return {Verdict::Exempt, who + ": inside a start that failed"};
    }
    // A start completed right after the record is where the guard should be on; otherwise the
    // record line itself is looked at.
    const std::size_t watched =
        next != npos && log[next].find(kStartDone) != npos ? next : recorded;
    if (!guardWatching(log, watched)) {
        return {Verdict::Exempt, who + ": no guard watched when its start was done"};
    }
    const ULONGLONG watchedBy = writtenBy(watched);
    // If no read has held the watching line yet, now is used instead, since the line was written
    // no earlier than now.
    if (r.tick < (watchedBy == ~0ULL ? now : watchedBy)) {
        return {Verdict::Exempt, who + ": before the guard watched it (its start was not done)"};
    }
    const std::size_t stop = findLine(log, kStopBegun, recorded + 1);
    // writtenAfter is the earliest the stop line can have been written; if even that falls within
    // kAdoptMs after the relaunch, the guard did not have its full time to adopt.
    if (stop != npos && writtenAfter(stop) <= r.tick + kAdoptMs) {
        return {Verdict::Exempt, who + ": a stop began before the guard could adopt it"};
    }
    if (exitTick_ != 0 && exitTick_ <= r.tick + kAdoptMs) {
        return {Verdict::Exempt, who + ": the exit was chosen before the guard could adopt it"};
    }
    if (!settled) {
        return {Verdict::Undecided, ""};
    }
    return {Verdict::Unadopted, who + ", recorded by the program in \"" + log[recorded] +
                                    "\", was never adopted although a guard watched it"};
}

std::vector<ServiceProcess> Checks::withoutUnowned(const std::vector<ServiceProcess>& services,
                                                   const Lines& log, const char* when, bool final) {
    // Keeps Tessel services, AIs that did not relaunch themselves, and adopted AIs. An exempt AI
    // becomes a finding, an unadopted one becomes a violation reported once per pid, and an
    // undecided one is dropped quietly; all three are left out of the result.
    const auto relaunches = world_.relaunches();
    const ULONGLONG now = GetTickCount64();
    std::vector<ServiceProcess> owned;
    for (const auto& p : services) {
        const auto r = std::find_if(relaunches.begin(), relaunches.end(),
                                    [&](const Relaunch& x) { return x.pid == p.pid; });
        if (p.kind != Kind::AI || r == relaunches.end()) {
            owned.push_back(p);
            continue;
        }
        const Judged judged = judge(*r, log, now, final);
        switch (judged.verdict) {
        case Verdict::Adopted:
            owned.push_back(p);
            break;
        case Verdict::Exempt:
            finding(std::string("an AI that relaunched itself was never adopted and runs on ") +
                    when + ":" + describe(p) + " (" + judged.why + ")");
            break;
        case Verdict::Unadopted:
            once("relaunch:" + std::to_string(r->pid), judged.why);
            break;
        case Verdict::Undecided:
            break; // the guard may still adopt it
        }
    }
    return owned;
}

void Checks::noteVerdict(DWORD pid, const Judged& judged) {
    // Each pid is noted once under its verdict, and an excused pid keeps its reason alongside.
    if (judged.verdict == Verdict::Adopted &&
        std::find(adopted_.begin(), adopted_.end(), pid) == adopted_.end()) {
        adopted_.push_back(pid);
    } else if (judged.verdict == Verdict::Exempt &&
               std::find(excusedPids_.begin(), excusedPids_.end(), pid) == excusedPids_.end()) {
        excusedPids_.push_back(pid);
        excused_.push_back(judged.why);
    }
}

void Checks::relaunchesAdopted(const Lines& log) {
    const ULONGLONG now = GetTickCount64();
    for (const auto& r : relaunchesOfThisLaunch()) {
        ++checks_;
        // final is false here, so a relaunch younger than kAdoptMs can still come out Undecided.
        const Judged judged = judge(r, log, now, false);
        if (judged.verdict == Verdict::Unadopted) {
            once("relaunch:" + std::to_string(r.pid), judged.why);
        }
        noteVerdict(r.pid, judged);
    }
}

void Checks::once(const std::string& key, const std::string& what) {
    // Keys name the incident, so the same incident found at many steps is one violation, while a
    // new key, such as a higher count, reports again.
    if (std::find(seen_.begin(), seen_.end(), key) != seen_.end()) {
        return;
    }
    seen_.push_back(key);
    violation(what);
}

void Checks::windowAnswers(HWND window) {
    if (window == nullptr || !IsWindow(window)) {
        return;
    }
    ++checks_;
    const DWORD took = answerMs(window);
    if (!IsWindow(window)) {
        return; // destroyed meanwhile: the exit has ended it
    }
    slowestAnswerMs_ = std::max(slowestAnswerMs_, took);
    if (took < kAnswerMs) {
        return;
    }
    // A machine so busy that a message waits for the processor that long says nothing of the
    // program: then a window of the driver's own answers slowly too, or the program's window
    // answers at once when asked again. A program that is busy itself does neither.
    const DWORD reference = referenceWindow() != nullptr ? answerMs(referenceWindow()) : 0;
    const DWORD again = answerMs(window);
    // The machine counts as starved when the driver's own window needs half of kAnswerMs or more,
    // or when a second ask is answered within a quarter of it.
    if (reference >= kAnswerMs / 2 || again < kAnswerMs / 4) {
        ++starvedAnswers_;
        std::printf(
            "  slow answer on a starved machine: %lu ms (own window %lu ms, again %lu ms)\n",
            static_cast<unsigned long>(took), static_cast<unsigned long>(reference),
            static_cast<unsigned long>(again));
        return;
    }
    violation("the window did not answer within " + std::to_string(kAnswerMs) + " ms (" +
              std::to_string(took) + " ms; asked again " + std::to_string(again) +
              " ms; the driver's own window " + std::to_string(reference) + " ms)");
}

Lines Checks::serviceCounts(const std::function<std::string()>& readLog) {
    // A stop completed by the first read has ended every service before the list is taken; a
    // start that begins before the second read shows in it.
    const Lines before = readWindowLog(readLog);
    const auto services = world_.serviceProcesses();
    const Lines log = readWindowLog(readLog);
    ++checks_;
    // count[0] is Tessel and count[1] AI; the list names every service for both the message and
    // the once key.
    int count[2] = {0, 0};
    std::string list;
    for (const auto& p : services) {
        ++count[p.kind == Kind::AI ? 1 : 0];
        list += describe(p);
    }
    if (count[0] > 1) {
        // Keyed by the whole list, so the same set of processes is reported once however many
        // steps see it.
        once("count:" + list, std::to_string(count[0]) + " Tessel services run at once:" + list);
    }
    // An AI that relaunched itself and was never adopted is no one's: a second AI beside it is
    // reported for a decision.
    if (count[1] > 1) {
        int owned = 0;
        for (const auto& p : withoutUnowned(services, log, "beside another AI", false)) {
            owned += p.kind == Kind::AI ? 1 : 0;
        }
        if (owned > 1) {
            once("count:" + list, std::to_string(owned) + " AI services run at once:" + list);
        }
    }
    ++checks_;
    const std::size_t stopDone = findLastLine(before, kStopDone);
    // The stop must be complete in the first read with no start begun after it in the second;
    // services still running are then judged, and each owned one is reported once per pid and stop
    // line.
    if (!services.empty() && stopDone != npos && findLine(log, kStartBegun, stopDone + 1) == npos) {
        const auto owned = withoutUnowned(services, log, "after a completed stop", false);
        for (const auto& p : owned) {
            once("after-stop:" + std::to_string(p.pid) + ":" + std::to_string(stopDone),
                 "a service runs after a completed stop:" + describe(p));
        }
    }
    return log;
}

void Checks::programChildren() {
    if (programPid_ == 0) {
        return;
    }
    // Children seen at any check accumulate across calls, matched on pid and creation time, so a
    // pid used again by another process adds a new entry.
    for (const auto& child : World::programChildren(programPid_, programCreated_)) {
        const bool known = std::any_of(children_.begin(), children_.end(), [&](const auto& c) {
            return c.pid == child.pid && c.created == child.created;
        });
        if (!known) {
            children_.push_back(child);
        }
    }
}

void Checks::afterExit(bool normalEnd) {
    // From here on the launch's part of the log files, not the window, is the log for every check
    // after the exit.
    const LaunchLog part = launchPartOfLogFiles(world_.programLogFiles(), launch_);
    exitLog_ = part.lines;
    ++checks_;
    if (!part.found) {
        violation("the log files hold no part for launch " + std::to_string(launch_ + 1) +
                  " (no banner)");
    }
    for (const auto& line : part.malformed) {
        once("file-line:" + line, "a log file line without its date and time: \"" + line + "\"");
    }
    logLines(part.lines);
    alarms(part.lines);
    const ULONGLONG now = GetTickCount64();
    for (const auto& r : relaunchesOfThisLaunch()) {
        ++checks_;
        // final is true, so no relaunch can stay Undecided now.
        const Judged judged = judge(r, part.lines, now, true);
        if (judged.verdict == Verdict::Unadopted) {
            once("relaunch:" + std::to_string(r.pid), judged.why);
        }
        noteVerdict(r.pid, judged);
    }
    if (normalEnd && part.found) {
        ++checks_;
        // A normal end with a part found must finish with the exit line; an empty part reports an
        // empty last line.
        if (part.lines.empty() || part.lines.back().find(kProgramExited) == npos) {
            violation(std::string("the launch's log file part does not end with \"") +
                      kProgramExited + "\": \"" + (part.lines.empty() ? "" : part.lines.back()) +
                      "\"");
        }
    }
    nothingLeftAfterExit(part.lines);
    childrenGoneAfterExit();
}

void Checks::nothingLeftAfterExit(const Lines& log) {
    ++checks_;
    std::vector<ServiceProcess> left;
    // Ended processes leave the list at once; a short poll covers a slow list.
    e2e::waitUntil([&] { return (left = world_.serviceProcesses()).empty(); },
                   std::chrono::seconds(2));
    // Final judgement: unadopted and exempt relaunched AIs are reported by withoutUnowned and left
    // out, and the rest must be gone.
    left = withoutUnowned(left, log, "after the exit", true);
    if (!left.empty()) {
        std::string list;
        for (const auto& p : left) {
            list += describe(p);
        }
        violation("after the exit, processes the program started still run:" + list);
    }
}

void Checks::childrenGoneAfterExit() {
    ++checks_;
    std::vector<StampedProcess> left;
    e2e::waitUntil(
        [&] {
            left.clear();
            for (const auto& child : children_) {
                // Each pass rebuilds the list, so only children still running at the last poll
                // within 2 s are reported.
                if (World::stillRuns(child)) {
                    left.push_back(child);
                }
            }
            return left.empty();
        },
        std::chrono::seconds(2));
    if (!left.empty()) {
        std::string list;
        for (const auto& child : left) {
            list.append(" ").append(std::to_string(child.pid)).append("(");
            list.append(e2e::narrow(child.name)).append(")");
        }
        violation("after the exit, processes the program ran itself still run:" + list);
    }
}

void Checks::canaries() {
    ++checks_;
    // Complaints are deduplicated by their text, while losses are reported at every call that
    // returns some.
    const std::string complaints = world_.canaryComplaints();
    if (!complaints.empty()) {
        once("canary:" + complaints, "a canary was reached:\n" + complaints);
    }
    ++checks_;
    const std::string losses = world_.canaryLosses();
    if (!losses.empty()) {
        violation("a canary was ended by someone else:\n" + losses);
    }
}

void Checks::alarms(const Lines& log) {
    const Kind kinds[2] = {Kind::Tessel, Kind::AI};
    for (int i = 0; i < 2; ++i) {
        ++checks_;
        const int lines = countLines(log, i == 0 ? kTesselAlarm : kAIAlarm);
        // A kill counts when the program had recorded the killed process, or the interpreter
        // it runs under, as the service: an ended or unowned process is no service's end.
        int kills = 0;
        for (const auto& k : killed_) {
            if (k.kind == kinds[i] && std::any_of(k.chain.begin(), k.chain.end(), [&](DWORD pid) {
                    return recordLine(log, kinds[i], pid) != npos;
                })) {
                ++kills;
            }
        }
        const int selfEnds = world_.selfEnds(kinds[i]) - selfEndsBase_[i];
        // More alarm lines than causes is a violation: 3 lines with 1 recorded kill and 1 self-end
        // give 3 > 2. The key holds the launch, kind and count, so a later, higher count reports
        // anew.
        if (lines > kills + selfEnds) {
            once(std::string("alarm:") + std::to_string(launch_) + kindName(kinds[i]) +
                     std::to_string(lines),
                 std::to_string(lines) + " \"" + kindName(kinds[i]) +
                     " 服务意外停止\" lines in launch " + std::to_string(launch_ + 1) +
                     ", but only " + std::to_string(kills + selfEnds) +
                     " ends caused by the driver (" + std::to_string(kills) +
                     ", of recorded services) or made by the service itself");
        }
    }
}

void Checks::logLines(const Lines& lines) {
    ++checks_;
    bool banner = true;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        // Untagged lines before the first tagged one form the banner and are skipped; after it,
        // every line must be well formed.
        if (banner && !isTagged(line)) {
            continue;
        }
        banner = false;
        // An empty last line is allowed; empty lines elsewhere fail the form check.
        if (line.empty() && i + 1 == lines.size()) {
            continue;
        }
        if (!isWellFormed(line)) {
            once("line:" + line, "a malformed log line: \"" + line + "\"");
        }
    }
}

void Checks::settingsFile() {
    if (!settingsKnown_) {
        return;
    }
    ++checks_;
    const auto bytes = e2e::readBytes(world_.settingsPath());
    // Both sides are optional, so a missing file matches only when none is expected; the key holds
    // the bytes, so each distinct content is reported once.
    if (bytes != expectedSettings_) {
        once("settings:" + bytes.value_or("<none>"),
             "the settings file changed without a save:\n---- expected\n" +
                 expectedSettings_.value_or("<none>") + "\n---- found\n" +
                 e2e::fromCodePage936(bytes.value_or("<none>")));
    }
}

void Checks::programRuns(HANDLE process, bool exitAsked) {
    if (process == nullptr || exitAsked) {
        return;
    }
    ++checks_;
    // A zero wait only polls, and a signalled handle means the program has ended although no exit
    // was asked.
    if (WaitForSingleObject(process, 0) == WAIT_OBJECT_0) {
        DWORD code = 0;
        GetExitCodeProcess(process, &code);
        once("ended", "the program ended by itself, exit code " + std::to_string(code));
    }
}

void Checks::savedFile(const std::string& tesselPath, const std::string& aiPath, bool autoRun,
                       bool guard) {
    ++checks_;
    const auto bytes = e2e::readBytes(world_.settingsPath());
    if (!bytes) {
        violation("no settings file after a save");
        return;
    }
    const std::string text = e2e::fromCodePage936(*bytes);
    std::map<std::string, std::vector<std::string>> values;
    std::string strays;
    for (const auto& line : logLinesOf(text)) {
        // The section header and empty lines are skipped, and a line without '=' is collected as
        // stray.
        if (line.empty() || line == "[TesselAIRun]") {
            continue;
        }
        const auto equals = line.find('=');
        if (equals == std::string::npos) {
            strays += "\"" + line + "\" ";
            continue;
        }
        values[line.substr(0, equals)].push_back(line.substr(equals + 1));
    }
    const std::map<std::string, std::string> expected = {{"TesselPath", tesselPath},
                                                         {"AIPath", aiPath},
                                                         {"CloudUrl", ""},
                                                         {"AutoRunAI", autoRun ? "1" : "0"},
                                                         {"Guard", guard ? "1" : "0"}};
    std::string wrong = strays.empty() ? "" : "stray lines " + strays;
    for (const auto& [key, value] : expected) {
        const auto found = values.find(key);
        // Each key must appear exactly once with the exact value, so a repeated key gives a vector
        // of two and fails.
        if (found == values.end() || found->second != std::vector<std::string>{value}) {
            wrong += key + " should be \"" + value + "\"; ";
        }
    }
    if (!wrong.empty()) {
        violation("the saved file does not hold what was saved: " + wrong + "\n" + text);
    }
    // What was just read becomes the expected content for settingsFile, even when it was found
    // wrong.
    expectSettings(bytes);
}

} // namespace stress
