#pragma once

// The world of one stress run: the program's folder, two folders of run files made of the test
// service (the settings switch between them), a canary folder the program does not know, and
// what the services wrote about themselves.
#include <windows.h>

#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "support/e2e.h"

namespace stress {

// The seed's choices for the whole run.
struct Variant {
    bool pythonAI = false;    // the AI is main.py run through the stand-in Python launcher
    bool batchTessel = false; // the Tessel run file is a batch file that runs tessel.exe
    bool guard = true;
    bool autoRun = false;
    int folder = 0; // which run-file folder the settings name first (0 or 1)
    // The run begins without a settings file: the services are named only by a save, and
    // opening the settings window creates the file (empty texts, both switches off).
    bool noSettingsFile = false;
};

enum class Kind { Tessel, AI };

struct ServiceProcess {
    DWORD pid = 0;
    Kind kind = Kind::Tessel;
    std::wstring image;
};

// An AI's relaunch of itself, as its log tells it: the new process, the one that relaunched
// and that one's ancestors (nearest first), and the moment (tick count) just before.
struct Relaunch {
    DWORD pid = 0;
    std::vector<DWORD> by;
    ULONGLONG tick = 0;
};

// A process known by its identifier and its creation time, so a reused identifier is not it.
struct StampedProcess {
    DWORD pid = 0;
    ULONGLONG created = 0;
    std::wstring name;
};

// Files and processes of one run.
class World {
  public:
    World(std::uint64_t seed, const Variant& variant);

    const Variant& variant() const { return variant_; }
    const e2e::TempDir& programDir() const { return programDir_; }
    std::wstring programFolder() const { return programDir_.path(); }
    std::wstring settingsPath() const { return programDir_.file(e2e::kSettingsFileName); }

    // The run files of folder 0 or 1.
    std::wstring tesselRunFile(int folder) const;
    std::wstring aiRunFile(int folder) const;
    // The settings file's text naming the run files of `folder`.
    std::string settingsText(int folder) const;

    // Behaviour of every copy of a service (takes effect at its next start).
    void setBehaviour(Kind kind, const std::string& behaviour);
    std::string behaviour(Kind kind) const {
        return kind == Kind::AI ? aiBehaviour_ : tesselBehaviour_;
    }

    // The services' processes that run now: their own children and a relaunched AI's parent
    // overlap are told apart (children never count; a relaunched copy counts with its parent).
    std::vector<ServiceProcess> serviceProcesses() const;
    // Every process running from the run-file folders (children included).
    std::vector<DWORD> everythingFromRunFolders() const;

    // Ends made by the services themselves ("crash" and "relaunched" lines in their logs).
    int selfEnds(Kind kind) const;
    // Process ids of AIs that relaunched themselves ("relaunched pid=" lines).
    std::set<DWORD> relaunchedPids() const;
    std::vector<Relaunch> relaunches() const;
    // Process ids the services' children logged.
    std::set<DWORD> childPids() const;
    // What the program runs: its direct children (consoles' hosts aside), and below a command
    // interpreter or the Python launcher what they run in turn (a service's own children are
    // the service's). Created after `notBefore` (a FILETIME), so a reused identifier is not one.
    static std::vector<StampedProcess> programChildren(DWORD programPid, ULONGLONG notBefore);
    static bool stillRuns(const StampedProcess& process);
    // The process and its running ancestors as the system lists them now, nearest first.
    static std::vector<DWORD> ancestry(DWORD pid);
    // The program's log files (logs\TesselAIRun-*.log), oldest day first, one text.
    std::string programLogFiles() const;

    // Every service log, for a failure report.
    std::string serviceLogs() const;

    // Canaries: copies of the test service named like the services, in a folder of their own,
    // each in a console of its own. They log whatever reaches them.
    DWORD startCanary(Kind kind);
    void endCanary(Kind kind);
    bool canaryRunning(Kind kind) const;
    // What reached the canaries beyond their start lines; empty when nothing did.
    std::string canaryComplaints() const;
    // A canary the driver did not end has gone.
    std::string canaryLosses() const;
    void endAllCanaries();

    // Ends every process of the run folders and canaries (children included).
    void cleanUp();

  private:
    std::wstring runFolder(int folder) const;
    std::wstring relaunchScript(int folder) const;
    std::vector<std::wstring> logPaths() const;
    void writeBehaviours();

    Variant variant_;
    e2e::TempDir programDir_;
    e2e::TempDir servicesDir_;
    std::wstring canaryFolder_;
    std::string tesselBehaviour_ = "mode=ctrl-c\n";
    std::string aiBehaviour_ = "mode=ctrl-c\n";
    struct Canary {
        DWORD pid = 0;
        HANDLE process = nullptr;
        std::wstring log;
    };
    mutable Canary canaries_[2];
    std::vector<std::wstring> canaryLogs_;
    mutable std::vector<std::string> lost_;
};

const char* kindName(Kind kind);

} // namespace stress
