#pragma once

// What must hold after every step of a stress run and at its end. Each check counts itself; a
// check that fails records a violation with what it saw.
#include <windows.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "stress/stress_world.h"

namespace stress {

// The window's answer time limit.
inline constexpr DWORD kAnswerMs = 200;

class Checks {
  public:
    explicit Checks(const World& world) : world_(world) {}

    // The step being checked, for the violation's text.
    void setStep(int step) { step_ = step; }

    // The window answers a message in time (nothing to check while it does not exist).
    void windowAnswers(HWND window);
    // At most one service process of each kind; none after a completed stop. The log is read
    // (`readLog`) after the process list, so a start that began in between shows in it.
    void serviceCounts(const std::function<std::string()>& readLog);
    // After an exit: nothing the program started still runs. `log` is the program's last log.
    void nothingLeftAfterExit(const std::string& log);
    // Canaries: nothing reached them and none was ended.
    void canaries();
    // Every "unexpected stop" line matches an end the driver caused or a service made.
    void alarms(const std::string& log);
    // Every levelled log line is "[tag] hh:mm:ss  text"; the banner comes first.
    void logLines(const std::string& log);
    // The settings file is what the run last saved (or what it was given), or still missing
    // when the run began without one.
    void settingsFile();
    // The program runs (unless it was asked to end).
    void programRuns(HANDLE process, bool exitAsked);

    // After a save through the settings window: the file holds exactly the saved values.
    void savedFile(const std::string& tesselPath, const std::string& aiPath, bool autoRun,
                   bool guard);
    // What the file must hold from now on; no bytes: there must be no file.
    void expectSettings(std::optional<std::string> bytes) {
        expectedSettings_ = std::move(bytes);
        settingsKnown_ = true;
    }
    bool expectsNoSettingsFile() const { return settingsKnown_ && !expectedSettings_; }

    void driverEnded(Kind kind) { ++driverEnds_[kind == Kind::AI ? 1 : 0]; }

    void violation(const std::string& what);
    // Something the program does as written that an invariant forbids: reported for a
    // decision, counted apart from the violations.
    void finding(const std::string& what);

    long long checks() const { return checks_; }
    const std::vector<std::string>& violations() const { return violations_; }
    const std::vector<std::string>& findings() const { return findings_; }
    DWORD slowestAnswerMs() const { return slowestAnswerMs_; }

  private:
    // Records a violation once per distinct text, so a lasting fault is not counted each poll.
    void once(const std::string& key, const std::string& what);

    const World& world_;
    int step_ = 0;
    long long checks_ = 0;
    // Splits off AIs that relaunched themselves and were never adopted: not the program's.
    std::vector<ServiceProcess> withoutUnowned(const std::vector<ServiceProcess>& services,
                                               const std::string& log, const char* when);

    std::vector<std::string> violations_;
    std::vector<std::string> findings_;
    std::vector<std::string> seen_;
    std::optional<std::string> expectedSettings_;
    bool settingsKnown_ = false;
    int driverEnds_[2] = {0, 0};
    DWORD slowestAnswerMs_ = 0;
};

} // namespace stress
