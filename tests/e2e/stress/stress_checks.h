#pragma once

// What must hold after every step of a stress run and at its end. Each check counts itself; a
// check that fails records a violation with what it saw.
#include <windows.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "stress/stress_log.h"
#include "stress/stress_world.h"

namespace stress {

// The window's answer time limit.
inline constexpr DWORD kAnswerMs = 200;
// How long the guard may take to adopt an AI that relaunched itself: it notices a new process
// within about a second.
inline constexpr ULONGLONG kAdoptMs = 5000;

class Checks {
  public:
    explicit Checks(const World& world) : world_(world) {}

    // The step being checked, for the violation's text.
    void setStep(int step) { step_ = step; }

    // A launch of the program begins (before its process is created): what each launch is
    // judged by starts afresh, as its window's log does.
    void beginLaunch();
    // The launch's process, once created.
    void launched(HANDLE process, DWORD pid);
    // The user chose the exit (the first attempt counts).
    void exitChosen();
    // The driver ended a service process; `chain` is it and its ancestors, nearest first.
    void driverKilled(Kind kind, std::vector<DWORD> chain) {
        killed_.push_back({kind, std::move(chain)});
    }

    // The window answers a message in time (nothing to check while it does not exist).
    void windowAnswers(HWND window);
    // At most one service process of each kind; none after a completed stop. The log is read
    // (`readLog`) before and after the process list: a stop is complete by the first read, and
    // no start has begun since by the second. Returns the second read.
    Lines serviceCounts(const std::function<std::string()>& readLog);
    // Every AI that relaunched itself during this launch was adopted, unless no guard could.
    void relaunchesAdopted(const Lines& log);
    // Canaries: nothing reached them and none was ended.
    void canaries();
    // Every "unexpected stop" line of this launch matches an end the driver caused (of a
    // process the program had recorded) or one a service made itself.
    void alarms(const Lines& log);
    // Every levelled log line is "[tag] hh:mm:ss  text"; the banner comes first.
    void logLines(const Lines& log);
    // The settings file is what the run last saved (or what it was given), or still missing
    // when the run began without one.
    void settingsFile();
    // The program runs (unless it was asked to end).
    void programRuns(HANDLE process, bool exitAsked);
    // Notes the processes the program runs itself (for the check after its exit).
    void programChildren();

    // After an exit: the launch's part of the log files (the exit's own lines included) passes
    // the log checks, and nothing the program started still runs. `normalEnd`: the program
    // ended through the exit, so its last line says so.
    void afterExit(bool normalEnd);
    // This launch's part of the log files as last read by afterExit (for a failure report).
    const Lines& exitLog() const { return exitLog_; }

    // After a save through the settings window: the file holds exactly the saved values.
    void savedFile(const std::string& tesselPath, const std::string& aiPath, bool autoRun,
                   bool guard);
    // What the file must hold from now on; no bytes: there must be no file.
    void expectSettings(std::optional<std::string> bytes) {
        expectedSettings_ = std::move(bytes);
        settingsKnown_ = true;
    }
    bool expectsNoSettingsFile() const { return settingsKnown_ && !expectedSettings_; }

    void violation(const std::string& what);
    // Something the program does as written that an invariant forbids: reported for a
    // decision, counted apart from the violations.
    void finding(const std::string& what);

    long long checks() const { return checks_; }
    const std::vector<std::string>& violations() const { return violations_; }
    const std::vector<std::string>& findings() const { return findings_; }
    DWORD slowestAnswerMs() const { return slowestAnswerMs_; }
    // Slow answers that a starved machine explains (see windowAnswers).
    int starvedAnswers() const { return starvedAnswers_; }
    int relaunchesAdoptedCount() const { return static_cast<int>(adopted_.size()); }
    // Why each relaunch that was not adopted was excused, one line each.
    const std::vector<std::string>& relaunchesExcused() const { return excused_; }

  private:
    enum class Verdict { Adopted, Undecided, Exempt, Unadopted };
    struct Judged {
        Verdict verdict;
        std::string why;
    };
    struct Killed {
        Kind kind;
        std::vector<DWORD> chain;
    };
    struct Read {
        ULONGLONG begun;
        ULONGLONG done;
        std::size_t lines;
    };

    // Records a violation once per distinct text, so a lasting fault is not counted each poll.
    void once(const std::string& key, const std::string& what);
    Lines readWindowLog(const std::function<std::string()>& readLog);
    // When line `index` of this launch's log was written, as far as the reads tell: after the
    // first, by the second (~0 when no read has shown it yet).
    ULONGLONG writtenAfter(std::size_t index) const;
    ULONGLONG writtenBy(std::size_t index) const;
    // Whether the program adopted the AI that relaunched itself in `r`, or why no guard could.
    // `final`: the log is complete (the launch has ended).
    Judged judge(const Relaunch& r, const Lines& log, ULONGLONG now, bool final) const;
    // Splits off AIs that relaunched themselves and were not adopted: not the program's.
    std::vector<ServiceProcess> withoutUnowned(const std::vector<ServiceProcess>& services,
                                               const Lines& log, const char* when, bool final);
    std::vector<Relaunch> relaunchesOfThisLaunch() const;
    void nothingLeftAfterExit(const Lines& log);
    void childrenGoneAfterExit();

    const World& world_;
    int step_ = 0;
    long long checks_ = 0;

    std::vector<std::string> violations_;
    std::vector<std::string> findings_;
    std::vector<std::string> seen_;
    std::optional<std::string> expectedSettings_;
    bool settingsKnown_ = false;
    DWORD slowestAnswerMs_ = 0;
    int starvedAnswers_ = 0;
    std::vector<DWORD> adopted_;
    std::vector<DWORD> excusedPids_;
    std::vector<std::string> excused_;
    // Counts an adoption or an excuse once per relaunched process.
    void noteVerdict(DWORD pid, const Judged& judged);

    // This launch.
    int launch_ = -1;
    ULONGLONG launchTick_ = 0;
    ULONGLONG exitTick_ = 0;
    DWORD programPid_ = 0;
    ULONGLONG programCreated_ = 0;
    int selfEndsBase_[2] = {0, 0};
    std::vector<Killed> killed_;
    std::vector<Read> reads_;
    std::vector<StampedProcess> children_;
    Lines exitLog_;
};

} // namespace stress
