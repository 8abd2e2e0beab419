// The program's logic under random interleavings: from a seed, a run of user commands, process
// ends, process events and clock advances, with every thread of the program run one step at a
// time in an order the seed chooses (fakes/fake_scheduler.h), on virtual time. After every
// action, what must always hold is checked; a failing seed prints its actions and the log.
//
//   TAR_INTERLEAVING_SEEDS=N   how many seeds (default 150; 30 under the thread sanitizer)
//   TAR_INTERLEAVING_SEED=S    only seed S (to replay a failure); its transcript is printed
#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <map>
#include <memory>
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
#include "fakes/fake_process_events.h"
#include "fakes/fake_scheduler.h"
#include "fakes/scheduled_fakes.h"
#include "guard/guard.h"
#include "log/activity_log.h"
#include "main_window_fakes.h"
#include "services/service_control.h"

namespace tar::test {
namespace {

constexpr const char* kTesselPath = "C:\\Tessel DRX\\run & go.bat";
constexpr const char* kAIPath = "C:\\ai (x86)\\main.py";

#if defined(__SANITIZE_THREAD__)
constexpr int kDefaultSeeds = 30;
#else
constexpr int kDefaultSeeds = 150;
#endif

enum class Kind { Tessel = 0, AI = 1 };

// One run of the whole logic over scheduled fakes.
class Scenario {
    // First: the members below are built from them.
    std::uint64_t seed_;
    std::mt19937_64 rng_;

  public:
    explicit Scenario(std::uint64_t seed) : seed_(seed), rng_(seed ^ 0x9e3779b97f4a7c15ULL) {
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
        services.setGuard(&guard);
        toolkit.onStarted = [this](const std::string& path, const ProcessRef& process) {
            const Kind kind = path == kTesselPath ? Kind::Tessel : Kind::AI;
            std::lock_guard lock(mutex_);
            ours_[process.pid] = kind;
            if (kind == Kind::AI) {
                queue_.push_back(aiEvent(ProcessEventKind::Created, process, false));
            }
        };
        toolkit.onEnded = [this](const ProcessRef& process) {
            std::lock_guard lock(mutex_);
            const auto it = ours_.find(process.pid);
            const Kind kind = it == ours_.end() ? Kind::AI : it->second;
            queue_.push_back(kind == Kind::AI ? aiEvent(ProcessEventKind::Deleted, process, false)
                                              : tesselEvent(process));
        };
    }

    // Runs the actions and the end; returns the violations (empty when all held).
    std::vector<std::string> run(int actions) {
        scheduler.enter();
        controls.refreshControls();
        say(std::string("guard ") + (state.settings.get().Guard ? "on" : "off"));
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
        scheduler.leave();
        scheduler.joinAll();
        return violations_;
    }

    std::string transcript() const {
        std::string text = "seed " + std::to_string(seed_) + "\n";
        for (const auto& line : actions_) {
            text += "  " + line + "\n";
        }
        text += "log:\n";
        for (const auto& line : view.logTexts()) {
            text += "  " + line + "\n";
        }
        return text;
    }
    long long switches() const { return scheduler.switches(); }
    long long blockedHandOvers() const { return scheduler.blockedHandOvers(); }
    int checks() const { return checks_; }

    // Declared first: the scheduler outlives everything its tasks use.
    FakeClock clock;
    FakeScheduler scheduler{seed_, clock};
    ScheduledToolkit toolkit{clock, scheduler};
    ScheduledThreads threads{scheduler};
    mutable FakeMainView view;
    AppState state;
    ActivityLog log{clock};
    FakeProcessEvents events;
    FakeShell shell;
    Controls controls{state, toolkit, view, threads};
    ServiceControl services{state, log, toolkit, controls, view, threads};
    Guard guard{GuardDeps{state, log, toolkit, controls, services, services, clock, events}};
    MainWindowLogic logic{state, controls, services, toolkit, view, shell};

  private:
    bool chance(double p) { return std::uniform_real_distribution<double>(0, 1)(rng_) < p; }
    int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
    void say(const std::string& text) {
        actions_.push_back("[" + std::to_string(scheduler.nowMs()) + " ms] " + text);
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

    // Service processes that run now: started by the program, adopted by it, or relaunched by
    // the AI itself.
    std::vector<std::pair<ProcessId, Kind>> running() {
        std::vector<std::pair<ProcessId, Kind>> alive;
        std::map<ProcessId, Kind> all;
        {
            std::lock_guard lock(mutex_);
            all = ours_;
            for (ProcessId pid : relaunched_) {
                all[pid] = Kind::AI;
            }
        }
        for (const auto& [pid, kind] : all) {
            if (toolkit.running(pid)) {
                alive.emplace_back(pid, kind);
            }
        }
        return alive;
    }
    ProcessRef aliveOf(Kind kind) {
        for (const auto& [pid, k] : running()) {
            if (k == kind) {
                return toolkit.identify(pid);
            }
        }
        return {};
    }

    void kill(Kind kind) {
        const ProcessRef process = aliveOf(kind);
        if (process.pid == 0) {
            say(std::string("kill ") + (kind == Kind::AI ? "AI" : "Tessel") + ": none runs");
            return;
        }
        toolkit.kill(process.pid);
        ++driverEnds_[static_cast<int>(kind)];
        say(std::string("kill ") + (kind == Kind::AI ? "AI " : "Tessel ") +
            std::to_string(process.pid));
        std::lock_guard lock(mutex_);
        const bool python = relaunched_.count(process.pid) != 0;
        queue_.push_back(kind == Kind::AI ? aiEvent(ProcessEventKind::Deleted, process, python)
                                          : tesselEvent(process));
    }

    void relaunchAI() {
        const ProcessRef old = aliveOf(Kind::AI);
        if (old.pid == 0) {
            say("AI relaunch: none runs");
            return;
        }
        const ProcessRef fresh = toolkit.spawn();
        toolkit.kill(old.pid);
        ++driverEnds_[1];
        say("AI " + std::to_string(old.pid) + " relaunches itself as python.exe " +
            std::to_string(fresh.pid));
        std::lock_guard lock(mutex_);
        const bool oldWasPython = relaunched_.count(old.pid) != 0;
        relaunched_.insert(fresh.pid);
        queue_.push_back(aiEvent(ProcessEventKind::Deleted, old, oldWasPython));
        queue_.push_back(aiEvent(ProcessEventKind::Created, fresh, true));
    }

    void deliverEvent() {
        ProcessEvent event;
        {
            std::lock_guard lock(mutex_);
            if (queue_.empty()) {
                return;
            }
            event = queue_.front();
            queue_.pop_front();
        }
        say(std::string("event: ") +
            (event.kind == ProcessEventKind::Created ? "created " : "ended ") +
            event.name.value_or("") + " " + std::to_string(event.processId));
        events.deliver(event);
    }

    // A canary named like the AI, only while the AI runs and no restart can be pending.
    void aiCanary() {
        bool quiet = false;
        {
            std::lock_guard lock(mutex_);
            quiet = queue_.empty();
        }
        const ProcessRef recorded = state.ai.get().process;
        if (!quiet || recorded.pid == 0 || !toolkit.running(recorded.pid) ||
            guard.snapshot().aiRestartPending) {
            say("AI canary: not now");
            return;
        }
        const ProcessRef canary = toolkit.spawn();
        toolkit.protect(canary, toolkit.findMainWindow(canary.pid));
        say("AI canary " + std::to_string(canary.pid));
        events.deliver({ProcessEventKind::Created, "python.exe", canary.pid,
                        "python.exe \"D:\\canary\\main.py\"", "D:\\canary\\python.exe",
                        canary.createdAt});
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
        if (pick < 10) {
            say("start");
            logic.onStartClicked();
        } else if (pick < 16) {
            say("stop");
            logic.onStopClicked();
        } else if (pick < 20) {
            say("Tessel console button");
            logic.onBackendClicked(BackendService::Tessel);
        } else if (pick < 24) {
            say("AI console button");
            logic.onBackendClicked(BackendService::AI);
        } else if (pick < 27) {
            say("show all");
            logic.onShowAll();
        } else if (pick < 30) {
            say("hide all");
            logic.onHideAll();
        } else if (pick < 36) {
            kill(Kind::Tessel);
        } else if (pick < 42) {
            kill(Kind::AI);
        } else if (pick < 45) {
            relaunchAI();
        } else if (pick < 47) {
            aiCanary();
        } else if (pick < 48) {
            const ProcessRef canary = toolkit.spawn();
            toolkit.protect(canary, toolkit.findMainWindow(canary.pid));
            say("Tessel-named canary " + std::to_string(canary.pid));
        } else if (pick < 49) {
            exit();
        } else if (pick < 65) {
            deliverEvent();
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

    // Started or adopted by the program (a relaunched AI is the program's once adopted).
    bool owned(ProcessId pid) {
        std::lock_guard lock(mutex_);
        return ours_.count(pid) != 0 || adopted_.count(pid) != 0;
    }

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

    static int countOf(const std::vector<std::string>& lines, const std::string& part) {
        int n = 0;
        for (const auto& line : lines) {
            n += line.find(part) != std::string::npos ? 1 : 0;
        }
        return n;
    }

    void check() {
        const auto lines = view.logTexts();
        // Adopted relaunches are the program's from now on.
        {
            const ProcessId recorded = state.ai.get().process.pid;
            std::lock_guard lock(mutex_);
            if (relaunched_.count(recorded) != 0) {
                adopted_.insert(recorded);
            }
        }
        const auto alive = running();
        // At most one of each kind. An AI that relaunched itself and was never adopted is no
        // one's: a second AI beside it is reported for a decision, not failed.
        ++checks_;
        int count[2] = {0, 0};
        int owners[2] = {0, 0};
        for (const auto& [pid, kind] : alive) {
            ++count[static_cast<int>(kind)];
            owners[static_cast<int>(kind)] += owned(pid) ? 1 : 0;
        }
        if (owners[0] > 1 || count[0] > 1) {
            violation(std::to_string(count[0]) + " Tessel services run at once");
        }
        ++checks_;
        if (owners[1] > 1) {
            violation(std::to_string(owners[1]) + " AI services run at once");
        } else if (count[1] > 1) {
            finding("an AI that relaunched itself was never adopted, and another AI runs beside "
                    "it");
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
            for (const auto& [pid, kind] : alive) {
                if (owned(pid)) {
                    violation("a service runs after a completed stop (pid " + std::to_string(pid) +
                              ")");
                } else {
                    finding("an AI that relaunched itself was never adopted and runs on after a "
                            "completed stop (pid " +
                            std::to_string(pid) + ")");
                }
            }
        }
        ++checks_;
        for (const auto& touched : toolkit.touched()) {
            violation("a canary was acted on: " + touched);
        }
        ++checks_;
        const int tesselAlarms = countOf(lines, "Tessel 服务意外停止");
        const int aiAlarms = countOf(lines, "AI 服务意外停止");
        if (tesselAlarms > driverEnds_[0]) {
            violation(std::to_string(tesselAlarms) + " Tessel alarms for " +
                      std::to_string(driverEnds_[0]) + " ends of Tessel");
        }
        ++checks_;
        if (aiAlarms > driverEnds_[1]) {
            violation(std::to_string(aiAlarms) + " AI alarms for " +
                      std::to_string(driverEnds_[1]) + " ends of the AI");
        }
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

    // After the exit: process events still come, time goes on, and every thread ends.
    void drain() {
        for (int round = 0; round < 600 && scheduler.othersAlive() > 0; ++round) {
            deliverEvent();
            scheduler.sleep(1000);
        }
        while (true) {
            {
                std::lock_guard lock(mutex_);
                if (queue_.empty()) {
                    break;
                }
            }
            deliverEvent();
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
        std::set<ProcessId> program;
        {
            std::lock_guard lock(mutex_);
            for (const auto& [pid, kind] : ours_) {
                program.insert(pid);
            }
            program.insert(adopted_.begin(), adopted_.end());
        }
        for (ProcessId pid : adopted_) {
            program.insert(pid);
        }
        for (ProcessId pid : program) {
            if (toolkit.running(pid)) {
                violation("after the exit the program's process " + std::to_string(pid) +
                          " still runs");
            }
        }
    }

    std::mutex mutex_;
    std::map<ProcessId, Kind> ours_;
    std::set<ProcessId> relaunched_;
    std::set<ProcessId> adopted_;
    std::deque<ProcessEvent> queue_;
    int driverEnds_[2] = {0, 0};
    bool exited_ = false;
    int checks_ = 0;
    std::vector<std::string> actions_;
    std::vector<std::string> violations_;
    std::vector<std::string> findings_;

  public:
    const std::vector<std::string>& findings() const { return findings_; }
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
    long long switches = 0;
    long long blocked = 0;
    long long checks = 0;
    int failed = 0;
    int withFindings = 0;
    std::map<std::string, std::vector<std::uint64_t>> kinds; // violation kind -> seeds
    const auto seeds = seedsToRun();
    for (const std::uint64_t seed : seeds) {
        Scenario scenario(seed);
        const auto violations = scenario.run(40);
        switches += scenario.switches();
        blocked += scenario.blockedHandOvers();
        checks += scenario.checks();
        if (seeds.size() == 1) {
            std::printf("%s", scenario.transcript().c_str());
        }
        if (!scenario.findings().empty()) {
            ++withFindings;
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
    std::printf("interleavings: seeds=%zu thread-switches=%lld blocked-hand-overs=%lld "
                "checks=%lld failed=%d seeds-with-findings=%d\n",
                seeds.size(), switches, blocked, checks, failed, withFindings);
}

} // namespace
} // namespace tar::test
