// The program's logic under random interleavings: from a seed, a run of user commands, process
// ends and faults, and clock advances, with every thread of the program run one step at a time in
// an order the seed chooses (fakes/fake_scheduler.h), on virtual time. Process events reach the
// guard late, on watcher threads of their own, so its callbacks land between commands and the
// exit. After every action, what must always hold is checked; a failing seed prints its actions
// and the log.
//
//   TAR_INTERLEAVING_SEEDS=N   how many seeds (default below; fewer under the sanitizers)
//   TAR_INTERLEAVING_SEED=S    only seed S (to replay a failure); its transcript is printed
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/controls.h"
#include "app/main_window_logic.h"
#include "fakes/fake_clock.h"
#include "fakes/fake_main_view.h"
#include "fakes/fake_scheduler.h"
#include "fakes/run_watchdog.h"
#include "fakes/scheduled_fakes.h"
#include "guard/guard.h"
#include "guard/guard_messages.h"
#include "log/activity_log.h"
#include "main_window_fakes.h"
#include "services/service_control.h"

namespace tar::test {
namespace {

constexpr const char* kTesselPath = "C:\\Tessel DRX\\run & go.bat";
constexpr const char* kAIPath = "C:\\ai (x86)\\main.py";

// Thousands of runs natively (about 10 to 20 ms each on a 2-core machine); the sanitizers make a
// run 3 to 4 times (address) or 5 to 8 times (thread) slower, so they take a few hundred.
#if defined(__SANITIZE_THREAD__)
constexpr int kDefaultSeeds = 300;
#elif defined(__SANITIZE_ADDRESS__)
constexpr int kDefaultSeeds = 600;
#else
constexpr int kDefaultSeeds = 3000;
#endif

constexpr int kActionsPerRun = 60;
// Real-time limits of one run (normally well under a second, even under a sanitizer and load):
// past the first the baton is given up so that every thread can end; past the second as well the
// run cannot end, and the test stops with its story rather than hang.
constexpr std::chrono::seconds kRunLimit{30};
constexpr std::chrono::seconds kEndLimit{30};
// How long the guard waits for an AI to come back by itself before it restarts it.
constexpr std::int64_t kAIComeBackWaitMs = 10000;
// An end of a recorded service under a watching guard is answered well within this (the event's
// delay, a restart before it, the wait and the start): a record left dead longer has no owner.
constexpr std::int64_t kEndAnsweredWithinMs = 30000;

enum class Kind { Tessel = 0, AI = 1 };

const char* nameOf(Kind kind) {
    return kind == Kind::AI ? "AI" : "Tessel";
}

// How a service-like process came to run. A relaunched AI, a service's child or an AI someone
// else started is the program's only once it has adopted it.
enum class Origin { Started, Relaunched, Child, Stray };

struct Proc {
    Kind kind = Kind::AI;
    Origin origin = Origin::Started;
    bool python = false; // its events name python.exe and the script
};

// An AI that relaunched itself, and whether a guard could have adopted it.
struct Relaunch {
    ProcessId pid = 0;
    std::int64_t atMs = 0;
    std::size_t logAt = 0;      // log lines at the relaunch
    std::size_t logHandled = 0; // log lines once its event was handled
    long long launchEdges = 0;  // AI launches begun or ended before the relaunch
    bool launchUnderWay = false;
    bool handled = false;
    // Why no guard could adopt it, as far as known when its event was handled.
    std::string excuse;
};

// Figures of one run.
struct Figures {
    long long switches = 0;
    long long blocked = 0;
    long long checks = 0;
    long long events = 0;
    long long terminations = 0;
    long long giveUps = 0;
    long long adoptions = 0;
    Figures& operator+=(const Figures& o) {
        switches += o.switches;
        blocked += o.blocked;
        checks += o.checks;
        events += o.events;
        terminations += o.terminations;
        giveUps += o.giveUps;
        adoptions += o.adoptions;
        return *this;
    }
};

int countOf(const std::vector<std::string>& lines, const std::string& part, std::size_t from = 0,
            std::size_t to = SIZE_MAX) {
    int n = 0;
    for (std::size_t i = from; i < lines.size() && i < to; ++i) {
        n += lines[i].find(part) != std::string::npos ? 1 : 0;
    }
    return n;
}

// One run of the whole logic over scheduled fakes.
class Scenario {
    // First: the members below are built from them.
    std::uint64_t seed_;
    std::mt19937_64 rng_; // the test thread's draws

  public:
    explicit Scenario(std::uint64_t seed)
        : seed_(seed), rng_(seed ^ 0x9e3779b97f4a7c15ULL), world_(seed * 0x2545f4914f6cdd1dULL) {
        log.setView(&view);
        view.setLogSource(&log);
        Settings settings;
        settings.TesselPath = kTesselPath;
        settings.AIPath = kAIPath;
        settings.AIFileName = "main.py";
        settings.Guard = chance(0.8);
        state.settings.set(settings);
        state.tesselFileExists = true;
        state.aiFileExists = true;
        services.setGuard(&guardSwitch);
        toolkit.onStarted = [this](const std::string& path, const ProcessRef& process) {
            started(path, process);
        };
        toolkit.onEnded = [this](const ProcessRef& process) { publishEnd(process); };
        toolkit.onLaunching = [this](const std::string& path) {
            // Now and then someone starts the AI by hand just as the program does.
            bool now = false;
            {
                std::lock_guard lock(mutex_);
                now = path == kAIPath && draw(0, 4) == 0;
            }
            if (now) {
                strayAI(0);
            }
        };
        toolkit.onCtrlC = [this](const ProcessRef& process) -> std::int64_t {
            std::lock_guard lock(mutex_);
            return ignoresCtrlC_.count(process.pid) != 0 ? -1 : draw(0, 1000);
        };
        events.onDelivering = [this](const ProcessEvent& event) { delivering(event); };
        events.onHandled = [this](const ProcessEvent& event) { handled(event, false); };
        events.onDropped = [this](const ProcessEvent& event) { handled(event, true); };
        events.onWatching = [this](ProcessEventKind kind) {
            if (kind == ProcessEventKind::Deleted) {
                lastEndWatchMs_ = scheduler.nowMs();
            }
        };
    }

    // Runs the actions and the end; returns the violations (empty when all held).
    std::vector<std::string> run(int actions) {
        RunWatchdog watchdog({{kRunLimit,
                               [this] {
                                   overran_ = true;
                                   scheduler.release();
                               }},
                              {kEndLimit, [this] { giveUp(); }}});
        scheduler.enter();
        controls.refreshControls();
        say(std::string("guard ") + (state.settings.get().Guard ? "on" : "off"));
        // Most runs begin as a launch with the services' automatic start does.
        if (chance(0.7)) {
            say("start");
            logic.onStartClicked();
        }
        for (int i = 0; i < actions && !exited_; ++i) {
            act();
            check();
        }
        // The user exits at the end: asked again while a sequence holds 退出后台管理.
        for (int tries = 0; tries < 240 && !exited_; ++tries) {
            exit();
            if (!exited_) {
                scheduler.sleep(500);
            }
        }
        if (!exited_) {
            violation("退出后台管理 stayed disabled for 2 virtual minutes");
            logic.onDestroying();
            exited_ = true;
        }
        drain();
        check();
        checkAfterExit();
        if (overran_) {
            violation("the run took over " + std::to_string(kRunLimit.count()) + " real seconds");
        }
        // A run that went wrong may leave threads waiting for a baton that no longer comes.
        if (!violations_.empty()) {
            scheduler.release();
        }
        scheduler.leave();
        scheduler.joinAll();
        return violations_;
    }

    // The run cannot end even with the baton given up: its story, then a failing stop.
    [[noreturn]] void giveUp() {
        std::fprintf(stderr,
                     "the run did not end %lld real seconds after the baton was given up "
                     "(replay: TAR_INTERLEAVING_SEED=%llu); threads left: %d\n%s",
                     static_cast<long long>(kEndLimit.count()),
                     static_cast<unsigned long long>(seed_), scheduler.othersAlive(),
                     transcript().c_str());
        std::fflush(stderr);
        std::abort();
    }

    std::string transcript() {
        std::string text = "seed " + std::to_string(seed_) + "\n";
        {
            std::lock_guard lock(sayMutex_);
            for (const auto& line : actions_) {
                text += "  " + line + "\n";
            }
        }
        text += "log:\n";
        for (const auto& line : view.logTexts()) {
            text += "  " + line + "\n";
        }
        return text;
    }
    Figures figures() {
        const auto lines = view.logTexts();
        Figures f;
        f.switches = scheduler.switches();
        f.blocked = scheduler.blockedHandOvers();
        f.checks = checks_;
        f.events = events.delivered();
        f.terminations = toolkit.terminations();
        f.giveUps = countOf(lines, "无法启动");
        f.adoptions = countOf(lines, guard_text::kAINewProcessId);
        return f;
    }
    const std::vector<std::string>& findings() const { return findings_; }

    // Declared first: the scheduler outlives everything its tasks use.
    FakeClock clock;
    FakeScheduler scheduler{seed_, clock};
    ScheduledToolkit toolkit{clock, scheduler};
    ScheduledThreads threads{scheduler};
    ScheduledProcessEvents events{scheduler};
    mutable FakeMainView view;
    AppState state;
    ActivityLog log{clock};
    FakeShell shell;
    Controls controls{state, toolkit, view, threads};
    ServiceControl services{state, log, toolkit, controls, view, threads};
    Guard guard{GuardDeps{state, log, toolkit, controls, services, services, clock, events}};
    ScheduledGuardSwitch guardSwitch{guard};
    MainWindowLogic logic{state, controls, services, toolkit, view, shell};

  private:
    bool chance(double p) { return std::uniform_real_distribution<double>(0, 1)(rng_) < p; }
    int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
    // The world's own draws (process ends, event delays), on whichever thread; under mutex_.
    std::int64_t draw(std::int64_t low, std::int64_t high) {
        return std::uniform_int_distribution<std::int64_t>(low, high)(world_);
    }
    // A watcher notices a process event up to one and a half seconds late.
    std::int64_t eventDelay() { return draw(0, 1500); }

    void say(const std::string& text) {
        const std::string line = "[" + std::to_string(scheduler.nowMs()) + " ms] " + text;
        std::lock_guard lock(sayMutex_);
        actions_.push_back(line);
    }

    static ProcessEvent aiEvent(ProcessEventKind kind, const ProcessRef& process, bool python) {
        return python
                   ? ProcessEvent{kind,
                                  "python.exe",
                                  process.pid,
                                  "python.exe \"C:\\ai (x86)\\main.py\"",
                                  "C:\\Python\\python.exe",
                                  process.createdAt}
                   : ProcessEvent{kind,
                                  "cmd.exe",
                                  process.pid,
                                  "C:\\Windows\\system32\\cmd.exe /c py \"C:\\ai (x86)\\main.py\"",
                                  "C:\\Windows\\system32\\cmd.exe",
                                  process.createdAt};
    }
    static ProcessEvent tesselEvent(const ProcessRef& process) {
        return {ProcessEventKind::Deleted,
                "cmd.exe",
                process.pid,
                "C:\\Windows\\system32\\cmd.exe /c \"C:\\Tessel DRX\\run & go.bat\"",
                "C:\\Windows\\system32\\cmd.exe",
                process.createdAt};
    }
    static std::string describe(const ProcessEvent& event) {
        return std::string(event.kind == ProcessEventKind::Created ? "created " : "ended ") +
               event.name.value_or("") + " " + std::to_string(event.processId);
    }

    // --- the world: processes start and end, and their events follow --------------------

    // A process the program started (on the starting thread).
    void started(const std::string& path, const ProcessRef& process) {
        const Kind kind = path == kTesselPath ? Kind::Tessel : Kind::AI;
        std::int64_t crashAfter = -1;
        std::int64_t delay = 0;
        int endAtTheCheck = -1; // the kind that ends as the start looks at the AI
        {
            std::lock_guard lock(mutex_);
            procs_[process.pid] = {kind, Origin::Started, false};
            if (crashing_[static_cast<int>(kind)]) {
                crashAfter = draw(0, 1500);
                ++worldPending_;
            }
            if (kind == Kind::AI && draw(0, 5) == 0) {
                endAtTheCheck = static_cast<int>(draw(0, 1));
                ++worldPending_;
            }
            delay = eventDelay();
        }
        if (endAtTheCheck >= 0) {
            // As the start's window lookup ends, so the end lands among its last steps: before
            // it looks whether the AI runs, or between that and the guard's watch going live,
            // or after.
            scheduler.startTask([this, process, endAtTheCheck] {
                scheduler.sleep(ScheduledToolkit::kWindowLookupDelayMs);
                const ProcessRef ending = endAtTheCheck == static_cast<int>(Kind::AI)
                                              ? process
                                              : state.tessel.get().process;
                selfEnd(ending, "ends as the AI's start looks at it");
                std::lock_guard lock(mutex_);
                --worldPending_;
            });
        }
        if (kind == Kind::AI) {
            events.publish(aiEvent(ProcessEventKind::Created, process, false), delay);
        }
        if (crashAfter >= 0) {
            scheduler.startTask([this, process, crashAfter] {
                scheduler.sleep(crashAfter);
                selfEnd(process, "crashes at once after its start");
                std::lock_guard lock(mutex_);
                --worldPending_;
            });
        }
    }

    // The process ends by its own doing (or the driver's).
    void selfEnd(const ProcessRef& process, const std::string& how) {
        if (!toolkit.FakeToolkit::terminateProcessById(process)) {
            return;
        }
        Kind kind = Kind::AI;
        {
            std::lock_guard lock(mutex_);
            const auto it = procs_.find(process.pid);
            kind = it == procs_.end() ? Kind::AI : it->second.kind;
            ++driverEnds_[static_cast<int>(kind)];
        }
        say(std::string(nameOf(kind)) + " " + std::to_string(process.pid) + " " + how);
        publishEnd(process);
    }

    void publishEnd(const ProcessRef& process) {
        ProcessEvent event;
        std::int64_t delay = 0;
        const std::int64_t now = scheduler.nowMs();
        {
            std::lock_guard lock(mutex_);
            const auto it = procs_.find(process.pid);
            if (it == procs_.end()) {
                return; // a canary's end: the check of canaries reports it
            }
            endedAt_[process.pid] = now;
            const Proc& p = it->second;
            event = p.kind == Kind::AI ? aiEvent(ProcessEventKind::Deleted, process, p.python)
                                       : tesselEvent(process);
            delay = eventDelay();
        }
        events.publish(event, delay);
    }

    // Now and then an AI comes back by itself just as the guard's wait for it ends, and so just
    // as the guard's own restart begins.
    void lateComeBack(const ProcessEvent& event, bool dropped) {
        std::int64_t after = -1;
        {
            std::lock_guard lock(mutex_);
            const auto it = procs_.find(event.processId);
            if (dropped || it == procs_.end() || it->second.kind != Kind::AI || draw(0, 3) != 0) {
                return;
            }
            // Virtual time stands still between step points: only what is due at the same
            // moment can interleave, so half of them come exactly then.
            after = kAIComeBackWaitMs + (draw(0, 1) == 0 ? 0 : draw(-40, 40));
            ++worldPending_;
        }
        scheduler.startTask([this, after] {
            scheduler.sleep(after);
            strayAI(0);
            std::lock_guard lock(mutex_);
            --worldPending_;
        });
    }

    // On a watcher's task, as its callback begins: the callback reads the AI's record next.
    void delivering(const ProcessEvent& event) {
        if (event.kind != ProcessEventKind::Created) {
            return;
        }
        const ProcessRef recorded = state.ai.get().process;
        const bool runs = toolkit.running(recorded.pid);
        std::lock_guard lock(mutex_);
        const auto it = relaunches_.find(event.processId);
        if (it != relaunches_.end() && it->second.excuse.empty() && runs &&
            recorded.pid != event.processId) {
            // An AI is the service already (adopted, say, from a child that came first): a
            // second one must not be taken.
            it->second.excuse = "another AI was the service when its event came";
        }
    }

    // On a watcher's task: its callback has returned, or the watch dropped the event unseen.
    void handled(const ProcessEvent& event, bool dropped) {
        if (event.kind == ProcessEventKind::Deleted) {
            lateComeBack(event, dropped);
            return;
        }
        const bool exiting = state.exitRequested;
        const ProcessId recorded = state.ai.get().process.pid;
        const std::size_t lines = view.logTexts().size();
        const long long edges = toolkit.launchEdges(kAIPath);
        const int underWay = toolkit.launchesUnderWay(kAIPath);
        std::lock_guard lock(mutex_);
        if (recorded == event.processId && procs_.count(recorded) != 0) {
            adopted_.insert(recorded);
        }
        const auto it = relaunches_.find(event.processId);
        if (it == relaunches_.end() || it->second.handled) {
            return;
        }
        Relaunch& r = it->second;
        r.handled = true;
        r.logHandled = lines;
        if (!r.excuse.empty()) {
            return;
        }
        if (dropped) {
            r.excuse = "the guard stopped watching before its event came";
        } else if (exiting) {
            r.excuse = "the exit was chosen";
        } else if (r.launchUnderWay || underWay > 0 || edges != r.launchEdges) {
            r.excuse = "an AI start was under way";
        }
    }

    // Service processes that run now, and whether each is the program's.
    struct Alive {
        ProcessId pid;
        Kind kind;
        bool owned;
    };
    std::vector<Alive> running(const std::vector<std::string>& lines) {
        std::map<ProcessId, Proc> all;
        {
            std::lock_guard lock(mutex_);
            all = procs_;
        }
        std::vector<Alive> alive;
        for (const auto& [pid, p] : all) {
            if (!toolkit.running(pid)) {
                continue;
            }
            const bool owned = p.origin == Origin::Started || adopted(pid, lines);
            if ((p.origin == Origin::Child || p.origin == Origin::Stray) && !owned) {
                continue; // the service's own child, or someone else's AI: not a service
            }
            alive.push_back({pid, p.kind, owned});
        }
        return alive;
    }
    bool adopted(ProcessId pid, const std::vector<std::string>& lines) {
        {
            std::lock_guard lock(mutex_);
            if (adopted_.count(pid) != 0) {
                return true;
            }
        }
        const std::string suffix = guard_text::kAINewProcessId + std::to_string(pid);
        for (const auto& line : lines) {
            if (line.size() >= suffix.size() &&
                line.compare(line.size() - suffix.size(), suffix.size(), suffix) == 0) {
                return true;
            }
        }
        return false;
    }
    // The running process recorded for the kind, if any.
    ProcessRef recordedAlive(Kind kind) {
        const ProcessRef process = (kind == Kind::AI ? state.ai : state.tessel).get().process;
        return toolkit.running(process.pid) ? toolkit.identify(process.pid) : ProcessRef{};
    }
    // A canary's creation event is on its way: the AI must not end before the guard has seen
    // it, or the guard may rightly adopt the canary.
    bool canaryPending() { return canary_ != 0 && events.pendingFor(canary_); }

    // --- the driver's actions ------------------------------------------------------------

    void kill(Kind kind) {
        if (kind == Kind::AI && canaryPending()) {
            say("kill AI: not now (a canary's event is on its way)");
            return;
        }
        ProcessRef process;
        for (const auto& a : running(view.logTexts())) {
            if (a.kind == kind) {
                process = toolkit.identify(a.pid);
                break;
            }
        }
        if (process.pid == 0) {
            say(std::string("kill ") + nameOf(kind) + ": none runs");
            return;
        }
        selfEnd(process, "killed");
    }

    void relaunchAI() {
        if (canaryPending()) {
            say("AI relaunch: not now (a canary's event is on its way)");
            return;
        }
        const ProcessRef old = recordedAlive(Kind::AI);
        if (old.pid == 0) {
            say("AI relaunch: none runs");
            return;
        }
        const ProcessRef fresh = toolkit.spawn();
        toolkit.kill(old.pid);
        say("AI " + std::to_string(old.pid) + " relaunches itself as python.exe " +
            std::to_string(fresh.pid));
        Relaunch r;
        r.pid = fresh.pid;
        r.atMs = scheduler.nowMs();
        const std::int64_t now = r.atMs;
        r.logAt = view.logTexts().size();
        r.launchEdges = toolkit.launchEdges(kAIPath);
        r.launchUnderWay = toolkit.launchesUnderWay(kAIPath) > 0;
        ProcessEvent ended;
        std::int64_t endDelay = 0;
        std::int64_t startDelay = 0;
        {
            std::lock_guard lock(mutex_);
            ++driverEnds_[1];
            endedAt_[old.pid] = now;
            const auto it = procs_.find(old.pid);
            ended =
                aiEvent(ProcessEventKind::Deleted, old, it != procs_.end() && it->second.python);
            procs_[fresh.pid] = {Kind::AI, Origin::Relaunched, true};
            endDelay = eventDelay();
            startDelay = eventDelay();
            relaunches_[fresh.pid] = r;
        }
        events.publish(ended, endDelay);
        const int watchers =
            events.publish(aiEvent(ProcessEventKind::Created, fresh, true), startDelay);
        if (watchers == 0) {
            std::lock_guard lock(mutex_);
            relaunches_[fresh.pid].excuse = "the guard was not watching";
        }
    }

    // A service starts a child of its own: the child is the service's, not the program's.
    void startChild(Kind kind) {
        const ProcessRef parent = recordedAlive(kind);
        if (parent.pid == 0) {
            say(std::string(nameOf(kind)) + " child: none runs");
            return;
        }
        const ProcessRef child = toolkit.spawn(false);
        say(std::string(nameOf(kind)) + " " + std::to_string(parent.pid) + " starts a child " +
            std::to_string(child.pid));
        std::int64_t delay = 0;
        {
            std::lock_guard lock(mutex_);
            procs_[child.pid] = {kind, Origin::Child, kind == Kind::AI};
            delay = eventDelay();
        }
        if (kind == Kind::AI) {
            events.publish(aiEvent(ProcessEventKind::Created, child, true), delay);
        }
    }

    // Someone else starts the AI's script. While the AI does not run the guard may adopt it.
    // The watchers notice it after `delay` ms (negative: the usual draw).
    void strayAI(std::int64_t delay) {
        const ProcessRef stray = toolkit.spawn();
        say("an AI started by someone else " + std::to_string(stray.pid));
        {
            std::lock_guard lock(mutex_);
            procs_[stray.pid] = {Kind::AI, Origin::Stray, true};
            if (delay < 0) {
                delay = eventDelay();
            }
        }
        events.publish(aiEvent(ProcessEventKind::Created, stray, true), delay);
    }

    void ignoreCtrlC(Kind kind) {
        const ProcessRef process = recordedAlive(kind);
        if (process.pid == 0) {
            say(std::string(nameOf(kind)) + " ignores Ctrl+C: none runs");
            return;
        }
        say(std::string(nameOf(kind)) + " " + std::to_string(process.pid) + " ignores Ctrl+C");
        std::lock_guard lock(mutex_);
        ignoresCtrlC_.insert(process.pid);
    }

    void crashLoop(Kind kind, bool on) {
        say(std::string(nameOf(kind)) +
            (on ? " crashes at once after each start from now on" : " starts normally again"));
        std::lock_guard lock(mutex_);
        crashing_[static_cast<int>(kind)] = on;
    }

    // A canary named like the AI, only while the AI runs and no restart can be pending.
    void aiCanary() {
        int coming = 0;
        {
            std::lock_guard lock(mutex_);
            coming = worldPending_;
        }
        const ProcessRef recorded = state.ai.get().process;
        if (events.pending() != 0 || coming != 0 || recorded.pid == 0 ||
            !toolkit.running(recorded.pid) || guard.snapshot().aiRestartPending ||
            toolkit.launchesUnderWay(kAIPath) != 0) {
            say("AI canary: not now");
            return;
        }
        const ProcessRef canary = toolkit.spawn();
        toolkit.protect(canary, toolkit.findMainWindow(canary.pid));
        canary_ = canary.pid;
        say("AI canary " + std::to_string(canary.pid));
        events.publish({ProcessEventKind::Created, "python.exe", canary.pid,
                        "python.exe \"D:\\canary\\main.py\"", "D:\\canary\\python.exe",
                        canary.createdAt},
                       0);
    }

    // 退出后台管理, as the menu gives it: the window is destroyed only while the item is enabled.
    void exit() {
        if (!logic.onExitChosen()) {
            say("exit: 退出后台管理 is disabled");
            return;
        }
        say("exit");
        logic.onDestroying();
        exited_ = true;
    }

    void act() {
        const int pick = below(100);
        const Kind kind = below(2) == 0 ? Kind::Tessel : Kind::AI;
        if (pick < 10) {
            say("start");
            logic.onStartClicked();
        } else if (pick < 13) {
            say("stop");
            logic.onStopClicked();
        } else if (pick < 16) {
            say("Tessel console button");
            logic.onBackendClicked(BackendService::Tessel);
        } else if (pick < 19) {
            say("AI console button");
            logic.onBackendClicked(BackendService::AI);
        } else if (pick < 21) {
            say("show all");
            logic.onShowAll();
        } else if (pick < 23) {
            say("hide all");
            logic.onHideAll();
        } else if (pick < 28) {
            kill(Kind::Tessel);
        } else if (pick < 33) {
            kill(Kind::AI);
        } else if (pick < 39) {
            relaunchAI();
        } else if (pick < 41) {
            aiCanary();
        } else if (pick < 42) {
            const ProcessRef canary = toolkit.spawn();
            toolkit.protect(canary, toolkit.findMainWindow(canary.pid));
            say("Tessel-named canary " + std::to_string(canary.pid));
        } else if (pick < 43) {
            exit();
        } else if (pick < 48) {
            crashLoop(kind, true);
        } else if (pick < 50) {
            crashLoop(kind, false);
        } else if (pick < 54) {
            ignoreCtrlC(kind);
        } else if (pick < 58) {
            startChild(kind);
        } else if (pick < 61) {
            strayAI(-1);
        } else if (pick < 64) {
            // The user looks away: long enough for a crash loop to run its course.
            const std::int64_t ms = 15000 + below(30001);
            say("wait " + std::to_string(ms) + " ms");
            scheduler.sleep(ms);
        } else if (pick < 85) {
            // 0 to 12 s, mostly short, so that actions land inside the program's waits.
            const double u = std::uniform_real_distribution<double>(0, 1)(rng_);
            const auto ms = static_cast<std::int64_t>(12000 * u * u * u);
            say("wait " + std::to_string(ms) + " ms");
            scheduler.sleep(ms);
        } else {
            scheduler.yield();
        }
    }

    // --- the invariants ------------------------------------------------------------------

    // What the program does as written but an invariant forbids: reported, not failed.
    void finding(const std::string& what) {
        if (std::find(findings_.begin(), findings_.end(), what) == findings_.end()) {
            findings_.push_back(what);
        }
    }

    void violation(const std::string& what) {
        if (std::find(violations_.begin(), violations_.end(), what) == violations_.end()) {
            violations_.push_back(what);
        }
    }

    // Why no guard could adopt this relaunched AI; empty when one could have. Only for a
    // relaunch whose event has been handled.
    std::string excuseOf(const Relaunch& r, const std::vector<std::string>& lines) {
        if (!r.excuse.empty()) {
            return r.excuse;
        }
        if (countOf(lines, "后台服务停止开始", r.logAt, r.logHandled) > 0) {
            return "a stop began";
        }
        if (countOf(lines, "后台服务启动失败", r.logAt) > 0) {
            return "inside a start that then failed";
        }
        return {};
    }

    // Relaunched AIs that run on and were never adopted, with the reason no guard could.
    std::map<ProcessId, std::string> unadoptedRelaunches(const std::vector<std::string>& lines) {
        std::map<ProcessId, Relaunch> all;
        {
            std::lock_guard lock(mutex_);
            all = relaunches_;
        }
        std::map<ProcessId, std::string> unadopted;
        for (const auto& [pid, r] : all) {
            if (!r.handled || !toolkit.running(pid) || adopted(pid, lines)) {
                continue;
            }
            const std::string excuse = excuseOf(r, lines);
            if (excuse.empty()) {
                violation("an AI that relaunched itself at " + std::to_string(r.atMs) +
                          " ms under a watching guard was never adopted (pid " +
                          std::to_string(pid) + ")");
            }
            unadopted[pid] = excuse;
        }
        return unadopted;
    }

    void check() {
        const auto lines = view.logTexts();
        {
            // Adopted processes are the program's from now on.
            const ProcessId recorded = state.ai.get().process.pid;
            std::lock_guard lock(mutex_);
            const auto it = procs_.find(recorded);
            if (it != procs_.end() && it->second.origin != Origin::Started) {
                adopted_.insert(recorded);
            }
        }
        ++checks_;
        const auto unadopted = unadoptedRelaunches(lines);
        const auto alive = running(lines);
        // At most one of each kind. A relaunched AI that no guard could adopt is no one's: a
        // second AI beside it is reported for a decision, not failed.
        ++checks_;
        int count[2] = {0, 0};
        int owners[2] = {0, 0};
        std::string noOnes;
        for (const auto& a : alive) {
            ++count[static_cast<int>(a.kind)];
            owners[static_cast<int>(a.kind)] += a.owned ? 1 : 0;
            const auto it = unadopted.find(a.pid);
            if (!a.owned && it != unadopted.end() && !it->second.empty()) {
                noOnes = it->second;
            }
        }
        if (count[0] > 1) {
            violation(std::to_string(count[0]) + " Tessel services run at once");
        }
        ++checks_;
        if (owners[1] > 1) {
            violation(std::to_string(owners[1]) + " AI services run at once");
        } else if (count[1] > 1 && !noOnes.empty()) {
            finding("an AI that relaunched itself where no guard could adopt it (" + noOnes +
                    ") runs beside another AI");
        }
        ++checks_;
        int lastStart = -1;
        int lastStopDone = -1;
        for (int i = 0; i < static_cast<int>(lines.size()); ++i) {
            if (lines[static_cast<std::size_t>(i)].find("后台服务启动开始") != std::string::npos) {
                lastStart = i;
            }
            if (lines[static_cast<std::size_t>(i)].find("后台服务停止完成") != std::string::npos) {
                lastStopDone = i;
            }
        }
        if (lastStopDone > lastStart) {
            for (const auto& a : alive) {
                const auto it = unadopted.find(a.pid);
                if (a.owned) {
                    violation("a service runs after a completed stop (pid " +
                              std::to_string(a.pid) + ")");
                } else if (it != unadopted.end() && !it->second.empty()) {
                    finding("an AI that relaunched itself where no guard could adopt it (" +
                            it->second + ") runs on after a completed stop");
                }
            }
        }
        ++checks_;
        for (const auto& touched : toolkit.touched()) {
            violation("a canary was acted on: " + touched);
        }
        ++checks_;
        int ends[2] = {0, 0};
        {
            std::lock_guard lock(mutex_);
            ends[0] = driverEnds_[0];
            ends[1] = driverEnds_[1];
        }
        const int tesselAlarms = countOf(lines, "Tessel 服务意外停止");
        const int aiAlarms = countOf(lines, "AI 服务意外停止");
        if (tesselAlarms > ends[0]) {
            violation(std::to_string(tesselAlarms) + " Tessel alarms for " +
                      std::to_string(ends[0]) + " ends of Tessel");
        }
        ++checks_;
        if (aiAlarms > ends[1]) {
            violation(std::to_string(aiAlarms) + " AI alarms for " + std::to_string(ends[1]) +
                      " ends of the AI");
        }
        ++checks_;
        checkEndsAnswered(lines);
        ++checks_;
        for (const auto& line : lines) {
            // "[提示] 12:34:56  text"
            const bool tagged = line.size() > 19 && line[0] == '[' &&
                                line.compare(7, 2, "] ") == 0 && line[11] == ':' &&
                                line[14] == ':' && line.compare(17, 2, "  ") == 0;
            if (!tagged) {
                violation("a malformed log line: \"" + line + "\"");
            }
        }
    }

    // Every end of a recorded service under a watching guard is answered (warned, then restarted,
    // adopted or given up on), also one that came just before the guard's watch was live. An
    // unanswered one leaves the service down and recorded under a guard that is on: no one's.
    void checkEndsAnswered(const std::vector<std::string>& lines) {
        if (!state.servicesStarted || state.exitRequested ||
            countOf(lines, "后台服务停止开始") > countOf(lines, "后台服务停止完成")) {
            return; // a stop or the exit answers it
        }
        const auto guarding = guard.snapshot();
        const std::int64_t now = scheduler.nowMs();
        for (const Kind kind : {Kind::Tessel, Kind::AI}) {
            const bool watched =
                kind == Kind::AI ? guarding.aiDeletionWatcher : guarding.tesselWatcher;
            const ProcessRef recorded = (kind == Kind::AI ? state.ai : state.tessel).get().process;
            if (!watched || recorded.pid == 0 || toolkit.running(recorded.pid)) {
                continue;
            }
            std::int64_t since = -1;
            {
                std::lock_guard lock(mutex_);
                const auto it = endedAt_.find(recorded.pid);
                if (it != endedAt_.end()) {
                    since = std::max(it->second, lastEndWatchMs_.load());
                }
            }
            if (since >= 0 && now - since > kEndAnsweredWithinMs) {
                violation(std::string("an ended ") + nameOf(kind) +
                          " service stayed recorded and unanswered under a watching guard (pid " +
                          std::to_string(recorded.pid) + ", unanswered since " +
                          std::to_string(since) + " ms)");
            }
        }
    }

    // After the exit: process events still come, time goes on, and every thread ends.
    void drain() {
        for (int round = 0; round < 600 && scheduler.othersAlive() > 0; ++round) {
            scheduler.sleep(1000);
        }
        guard.stopGuard();
        for (int round = 0; round < 600 && scheduler.othersAlive() > 0; ++round) {
            scheduler.sleep(1000);
        }
        if (scheduler.othersAlive() > 0) {
            violation("a thread still runs 10 virtual minutes after the exit");
        }
        if (scheduler.deadlocked()) {
            violation("deadlock: every thread blocked");
        }
    }

    void checkAfterExit() {
        ++checks_;
        const auto lines = view.logTexts();
        const auto unadopted = unadoptedRelaunches(lines);
        for (const auto& a : running(lines)) {
            const auto it = unadopted.find(a.pid);
            if (a.owned) {
                violation("after the exit the program's process " + std::to_string(a.pid) +
                          " still runs");
            } else if (it != unadopted.end() && !it->second.empty()) {
                finding("an AI that relaunched itself where no guard could adopt it (" +
                        it->second + ") runs on after the exit");
            }
        }
    }

    std::mt19937_64 world_; // under mutex_
    std::mutex mutex_;
    std::map<ProcessId, Proc> procs_;
    std::map<ProcessId, Relaunch> relaunches_;
    std::map<ProcessId, std::int64_t> endedAt_;   // virtual ms of each service process's end
    std::atomic<std::int64_t> lastEndWatchMs_{0}; // when an end watch last went live
    std::set<ProcessId> adopted_;
    std::set<ProcessId> ignoresCtrlC_;
    bool crashing_[2] = {false, false};
    int worldPending_ = 0; // process starts and ends still to come
    int driverEnds_[2] = {0, 0};
    ProcessId canary_ = 0;
    bool exited_ = false;
    std::atomic<bool> overran_{false};
    int checks_ = 0;
    std::mutex sayMutex_;
    std::vector<std::string> actions_;
    std::vector<std::string> violations_;
    std::vector<std::string> findings_;
};

std::vector<std::uint64_t> seedsToRun() {
    if (const char* one = std::getenv("TAR_INTERLEAVING_SEED")) {
        return {std::strtoull(one, nullptr, 10)};
    }
    int count = kDefaultSeeds;
    if (const char* n = std::getenv("TAR_INTERLEAVING_SEEDS")) {
        count = std::atoi(n);
    }
    std::vector<std::uint64_t> seeds;
    for (int i = 1; i <= count; ++i) {
        seeds.push_back(static_cast<std::uint64_t>(i));
    }
    return seeds;
}

// The kind of a violation: its text without the numbers in it.
std::string kindOf(const std::string& violation) {
    std::string kind;
    for (const char c : violation) {
        if (c < '0' || c > '9') {
            kind += c;
        } else if (kind.empty() || kind.back() != '#') {
            kind += '#';
        }
    }
    return kind;
}

TEST(RandomInterleavings, EveryRunKeepsTheInvariants) {
    Figures total;
    int failed = 0;
    int withFindings = 0;
    std::map<std::string, std::vector<std::uint64_t>> findingKinds; // finding -> seeds
    std::map<std::string, std::vector<std::uint64_t>> kinds;        // violation kind -> seeds
    const auto seeds = seedsToRun();
    for (const std::uint64_t seed : seeds) {
        Scenario scenario(seed);
        const auto violations = scenario.run(kActionsPerRun);
        total += scenario.figures();
        if (seeds.size() == 1) {
            std::printf("%s", scenario.transcript().c_str());
        }
        if (!scenario.findings().empty()) {
            ++withFindings;
            for (const auto& f : scenario.findings()) {
                findingKinds[kindOf(f)].push_back(seed);
            }
            if (withFindings <= 2 || seeds.size() == 1) {
                std::printf("findings of seed %llu:\n", static_cast<unsigned long long>(seed));
                for (const auto& f : scenario.findings()) {
                    std::printf("  %s\n", f.c_str());
                }
            }
        }
        if (violations.empty()) {
            continue;
        }
        ++failed;
        bool newKind = false;
        for (const auto& v : violations) {
            auto& seen = kinds[kindOf(v)];
            newKind = newKind || seen.empty();
            if (seen.empty() || seen.back() != seed) {
                seen.push_back(seed);
            }
        }
        // The whole story once for each kind of violation; the seeds of the rest below.
        if (newKind) {
            std::ostringstream text;
            for (const auto& v : violations) {
                text << "  VIOLATION: " << v << "\n";
            }
            ADD_FAILURE() << "seed " << seed << " (replay: TAR_INTERLEAVING_SEED=" << seed << ")\n"
                          << text.str() << scenario.transcript();
        }
    }
    for (const auto& [kind, found] : kinds) {
        std::ostringstream list;
        for (std::size_t i = 0; i < found.size() && i < 20; ++i) {
            list << " " << found[i];
        }
        ADD_FAILURE() << found.size() << " runs with \"" << kind << "\"; seeds:" << list.str();
    }
    // Hand-overs because a thread blocked where no step point sees it: the only moments two
    // threads run at once, and so the only room left for a seed to replay differently.
    // Findings are what the program does as written but an invariant forbids: for a decision.
    for (const auto& [kind, found] : findingKinds) {
        std::printf("finding in %zu runs (first seed %llu): %s\n", found.size(),
                    static_cast<unsigned long long>(found.front()), kind.c_str());
    }
    // The faults' reach: events the watchers delivered, forced ends after an ignored Ctrl+C,
    // the guard giving up, adoptions.
    std::printf("interleavings: seeds=%zu thread-switches=%lld blocked-hand-overs=%lld "
                "checks=%lld events=%lld forced-ends=%lld give-ups=%lld adoptions=%lld "
                "failed=%d seeds-with-findings=%d\n",
                seeds.size(), total.switches, total.blocked, total.checks, total.events,
                total.terminations, total.giveUps, total.adoptions, failed, withFindings);
}

} // namespace
} // namespace tar::test
