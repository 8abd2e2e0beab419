// A randomized stress run of the real program: from a seed it draws the run's settings and a
// sequence of user actions and service faults, runs them with random gaps (mostly short, so
// that steps land inside the program's waits), and checks after every step, during the gaps
// and at the end what must always hold (stress_checks.h).
//
//   stress_driver.exe [--seed N] [--seconds S]
//
// The seed replays the steps, not their timing: a failing run prints its steps with their
// times, the program's log and the services' logs. The last two lines say which steps took
// effect and sum the run up:
//   stress effects: settings-saved=N settings-cancelled=N ... exits=N
//   stress seed=N steps=S checks=C violations=V result=PASS|FAIL
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <memory>
#include <random>
#include <string>

#include "settings_e2e_support.h"
#include "stress/stress_backtraces.h"
#include "stress/stress_checks.h"
#include "stress/stress_world.h"
#include "support/e2e.h"

namespace stress {
namespace {

using namespace std::chrono_literals;
using e2e::narrow;

enum class Step {
    Start,
    Stop,
    ConsoleTessel,
    ConsoleAI,
    ShowAll,
    HideAll,
    MenuAI,
    SettingsCancel,
    SettingsSave,
    CloseToTray,
    Restore,
    ExitAndLaunch,
    KillTessel,
    KillAI,
    CrashLoop,
    IgnoreCtrlC,
    Relaunch,
    Child,
    Heal,
    AICanary,
};

// "a=1\nb=2\n" as "a=1; b=2".
std::string oneLine(std::string text) {
    while (!text.empty() && text.back() == '\n') {
        text.pop_back();
    }
    for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at)) {
        text.replace(at, 1, "; ");
    }
    return text;
}

// What a service does unless a step says otherwise.
const char* const kPlainBehaviour = "mode=ctrl-c\n";

struct Weighted {
    Step step;
    int weight;
    const char* name;
};

const Weighted kSteps[] = {
    {Step::Start, 10, "start"},
    {Step::Stop, 7, "stop"},
    {Step::ConsoleTessel, 5, "Tessel console button"},
    {Step::ConsoleAI, 5, "AI console button"},
    {Step::ShowAll, 3, "menu 显示全部后台"},
    {Step::HideAll, 3, "menu 隐藏全部后台"},
    {Step::MenuAI, 4, "menu AI toggle"},
    {Step::SettingsCancel, 3, "settings, cancel"},
    {Step::SettingsSave, 4, "settings, change a run file, save"},
    {Step::CloseToTray, 3, "close to the tray"},
    {Step::Restore, 3, "restore from the tray"},
    {Step::ExitAndLaunch, 3, "exit, then launch again"},
    {Step::KillTessel, 6, "kill Tessel"},
    {Step::KillAI, 6, "kill AI"},
    {Step::CrashLoop, 2, "crash at once after start"},
    {Step::IgnoreCtrlC, 3, "ignore Ctrl+C"},
    {Step::Relaunch, 3, "AI relaunches itself as python.exe"},
    {Step::Child, 2, "start a child"},
    {Step::Heal, 5, "behave normally again"},
    {Step::AICanary, 4, "AI canary"},
};

class Run {
  public:
    Run(std::uint64_t seed, int seconds)
        : seed_(seed), seconds_(seconds), rng_(seed), extra_(seed ^ 0xAF7E4u),
          world_(seed, drawVariant()), checks_(world_) {}

    int go();

  private:
    Variant drawVariant() {
        Variant v;
        v.pythonAI = chance(0.5);
        v.batchTessel = chance(0.3);
        v.guard = chance(0.75);
        v.autoRun = chance(0.4);
        v.folder = chance(0.5) ? 1 : 0;
        // Drawn apart, so that the seeds drawn before this choice existed keep their steps.
        std::mt19937_64 apart(seed_ ^ 0x5EEDF11Eu);
        v.noSettingsFile = std::uniform_real_distribution<double>(0, 1)(apart) < 0.15;
        if (v.noSettingsFile) {
            // What the created file holds, and therefore what every later save keeps.
            v.guard = v.autoRun = false;
        }
        return v;
    }
    bool chance(double p) { return std::uniform_real_distribution<double>(0, 1)(rng_) < p; }
    int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
    // 0 to 12 s, mostly short: the cube of a uniform draw.
    int gapMs() {
        const double u = std::uniform_real_distribution<double>(0, 1)(rng_);
        return static_cast<int>(12000 * u * u * u);
    }
    const Weighted& drawStep() {
        int total = 0;
        for (const auto& s : kSteps) {
            total += s.weight;
        }
        int pick = below(total);
        for (const auto& s : kSteps) {
            if (pick < s.weight) {
                return s;
            }
            pick -= s.weight;
        }
        return kSteps[0];
    }

    double elapsed() const { return (GetTickCount64() - started_) / 1000.0; }
    void say(const std::string& text) {
        std::printf("[%7.3f] %s\n", elapsed(), text.c_str());
        std::fflush(stdout);
    }

    // Every random choice of a step, drawn before it runs, so that how a step went (a window
    // that was not there, a wait that took longer) never changes the steps that follow.
    struct Draw {
        Kind kind;
        int relaunchAfterMs;
    };
    Draw drawChoices() {
        Draw d;
        d.kind = chance(0.5) ? Kind::AI : Kind::Tessel;
        // From a generator of its own, so that the seeds drawn before it existed keep their
        // steps. At once now and then (inside the AI's start); mostly under a watching guard.
        const double u = std::uniform_real_distribution<double>(0, 1)(extra_);
        d.relaunchAfterMs = u < 0.2 ? 0 : 1000 + static_cast<int>((u - 0.2) / 0.8 * 7000);
        return d;
    }

    bool launch();
    void runStep(const Weighted& step, const Draw& draw);
    void checkAll();
    void checkEach();
    void gap(int ms);
    void finish();
    void report();

    HWND button(const char* shown, const char* hidden) const;
    bool chooseMenu(int fromBottom);
    void killService(Kind kind);
    void setBehaviour(Kind kind, const std::string& behaviour);
    bool restoreWindow();
    bool openSettings(HWND& window);
    void saveSettings(Kind kind);
    void cancelSettings();
    bool exitProgram();
    bool aiCanaryAllowed();

    std::uint64_t seed_;
    int seconds_;
    std::mt19937_64 rng_;
    std::mt19937_64 extra_;
    World world_;
    Checks checks_;
    std::unique_ptr<e2e::Program> program_;
    HWND tesselButton_ = nullptr;
    HWND aiButton_ = nullptr;
    bool exitAsked_ = false;
    // The program can no longer be driven (an exit or a launch failed): the run ends.
    bool dead_ = false;
    int folder_[2] = {0, 0}; // run-file folder per kind, as saved; -1: none named yet
    ULONGLONG started_ = GetTickCount64();
    ULONGLONG lastAIDisturbance_ = 0;
    std::string lastLog_;
    std::string logAtViolation_;
    int steps_ = 0;
    // Steps that took effect.
    int settingsSaved_ = 0;
    int settingsCancelled_ = 0;
    int settingsUnusable_ = 0;
    int aiCanaries_ = 0;
    int exits_ = 0;
};

bool Run::launch() {
    program_ = std::make_unique<e2e::Program>(world_.programDir(), std::nullopt);
    exitAsked_ = false;
    checks_.beginLaunch();
    if (!program_->start()) {
        checks_.violation("the program could not be started");
        dead_ = true;
        return false;
    }
    checks_.launched(program_->process(), program_->pid());
    if (program_->waitForMainWindow(20s) == nullptr) {
        checks_.violation("no main window 20 s after the start");
        dead_ = true;
        return false;
    }
    tesselButton_ = button("显示 Tessel 后台", "隐藏 Tessel 后台");
    aiButton_ = button("显示 AI 后台", "隐藏 AI 后台");
    return true;
}

HWND Run::button(const char* shown, const char* hidden) const {
    HWND found = program_->control(shown);
    return found ? found : program_->control(hidden);
}

bool Run::chooseMenu(int fromBottom) {
    HWND window = program_->mainWindow();
    HWND menu = IsWindowVisible(window) ? program_->openLogMenu(2s) : program_->openTrayMenu(2s);
    if (menu == nullptr) {
        say("  no menu appeared");
        return false;
    }
    e2e::chooseMenuItemAt(menu, fromBottom, true);
    // A disabled item leaves the menu open.
    if (!e2e::waitUntil([&] { return e2e::findOpenMenu(program_->pid()) == nullptr; }, 1s)) {
        e2e::closeMenu(menu);
        e2e::waitUntil([&] { return e2e::findOpenMenu(program_->pid()) == nullptr; }, 2s);
    }
    return true;
}

void Run::killService(Kind kind) {
    if (kind == Kind::AI && world_.canaryRunning(Kind::AI)) {
        world_.endCanary(Kind::AI);
        say("  AI canary ended first");
    }
    for (const auto& p : world_.serviceProcesses()) {
        if (p.kind != kind) {
            continue;
        }
        // Only a process this call ended counts: one that had ended by itself is no kill.
        const auto chain = World::ancestry(p.pid);
        HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, p.pid);
        if (process == nullptr) {
            continue;
        }
        if (WaitForSingleObject(process, 0) == WAIT_TIMEOUT && TerminateProcess(process, 1)) {
            WaitForSingleObject(process, 5000);
            checks_.driverKilled(kind, chain);
            say("  killed " + std::to_string(p.pid) + " " + narrow(p.image));
        }
        CloseHandle(process);
    }
    if (kind == Kind::AI) {
        lastAIDisturbance_ = GetTickCount64();
    }
}

void Run::setBehaviour(Kind kind, const std::string& behaviour) {
    if (kind == Kind::AI) {
        world_.endCanary(Kind::AI);
        lastAIDisturbance_ = GetTickCount64();
    }
    world_.setBehaviour(kind, behaviour);
    say(std::string("  ") + kindName(kind) + " behaviour now: " + oneLine(behaviour));
}

bool Run::restoreWindow() {
    if (IsWindowVisible(program_->mainWindow())) {
        return true;
    }
    // As a user does: a double click on the tray icon.
    const auto icons = e2e::trayIcons();
    if (icons.empty()) {
        return false;
    }
    e2e::postTrayMouse(icons.back(), WM_LBUTTONDBLCLK);
    const bool shown =
        e2e::waitUntil([&] { return IsWindowVisible(program_->mainWindow()) != FALSE; }, 5s);
    say(shown ? "  window restored from the tray" : "  the window did not come back");
    return shown;
}

bool Run::openSettings(HWND& window) {
    restoreWindow();
    HWND settingsButton = program_->control("设置");
    if (settingsButton == nullptr || !IsWindowEnabled(settingsButton) ||
        !IsWindowVisible(program_->mainWindow())) {
        ++settingsUnusable_;
        say("  设置 is not usable now (a service runs or a sequence holds the controls)");
        return false;
    }
    e2e::click(settingsButton);
    window = e2e::settings::waitForSettingsWindow(program_->pid(), 5s);
    if (window == nullptr) {
        say("  no settings window");
        return false;
    }
    if (checks_.expectsNoSettingsFile()) {
        // Opened with no file: the window creates it from its empty boxes and clear switches.
        e2e::waitUntil([&] { return e2e::readBytes(world_.settingsPath()).has_value(); }, 5s);
        say("  settings file created by the window");
        checks_.savedFile("", "", false, false);
    }
    return true;
}

void Run::cancelSettings() {
    HWND window = nullptr;
    if (!openSettings(window)) {
        return;
    }
    e2e::click(e2e::findChild(window, L"Button", L"取消"));
    if (!e2e::waitUntil([&] { return !IsWindow(window) || !IsWindowVisible(window); }, 5s)) {
        checks_.violation("the settings window stayed open after 取消");
        return;
    }
    ++settingsCancelled_;
}

void Run::saveSettings(Kind kind) {
    HWND window = nullptr;
    if (!openSettings(window)) {
        return;
    }
    const int k = kind == Kind::AI ? 1 : 0;
    const int folder = folder_[k] < 0 ? world_.variant().folder : 1 - folder_[k];
    const std::wstring path =
        kind == Kind::AI ? world_.aiRunFile(folder) : world_.tesselRunFile(folder);
    e2e::settings::typeInto(e2e::settings::settingsBox(window, k), narrow(path));
    say(std::string("  ") + kindName(kind) + " run file := " + narrow(path));
    e2e::click(e2e::findChild(window, L"Button", L"保存"));
    // Questions are answered Yes (asked only for a run file not named yet: an empty AI box).
    e2e::waitUntil(
        [&] {
            if (HWND question = e2e::findDialog(program_->pid(), L"保存警告")) {
                say("  question: " + narrow(e2e::dialogMessage(question)));
                e2e::pressDialogButtonById(question, IDYES);
            }
            return !IsWindow(window) || !IsWindowVisible(window);
        },
        10s, 50ms);
    if (IsWindow(window) && IsWindowVisible(window)) {
        checks_.violation("the settings window stayed open after 保存");
        return;
    }
    folder_[k] = folder;
    ++settingsSaved_;
    checks_.savedFile(folder_[0] < 0 ? "" : narrow(world_.tesselRunFile(folder_[0])),
                      folder_[1] < 0 ? "" : narrow(world_.aiRunFile(folder_[1])),
                      world_.variant().autoRun, world_.variant().guard);
}

bool Run::exitProgram() {
    world_.endCanary(Kind::AI);
    exitAsked_ = true;
    checks_.exitChosen();
    // 退出后台管理 is disabled while a sequence holds the controls: ask again until the exit
    // begins (it removes the tray icon first), for up to 60 s.
    const ULONGLONG giveUp = GetTickCount64() + 60000;
    bool begun = false;
    while (!begun && program_->isRunning() && GetTickCount64() < giveUp) {
        lastLog_ = program_->logText();
        checks_.programChildren();
        HWND window = program_->mainWindow();
        HWND menu =
            IsWindowVisible(window) ? program_->openLogMenu(2s) : program_->openTrayMenu(2s);
        if (menu == nullptr) {
            // At start-up neither menu may answer yet.
            Sleep(200);
            continue;
        }
        e2e::chooseMenuItemAt(menu, 1, true);
        begun =
            e2e::waitUntil([&] { return !program_->isRunning() || e2e::trayIcons().empty(); }, 2s);
        if (!begun) {
            say("  退出后台管理 not taken (disabled?); again");
            e2e::closeMenu(menu);
            e2e::waitUntil([&] { return e2e::findOpenMenu(program_->pid()) == nullptr; }, 2s);
        }
    }
    // Until the window is destroyed it answers, hidden or not; what the program runs is noted
    // until it has ended.
    bool ended = false;
    while (!ended && GetTickCount64() < giveUp) {
        checks_.windowAnswers(program_->mainWindow());
        checks_.programChildren();
        ended = WaitForSingleObject(program_->process(), 100) == WAIT_OBJECT_0;
    }
    if (!ended) {
        checks_.violation(begun ? "the program did not end within 60 s of 退出后台管理"
                                : "退出后台管理 could not be chosen for 60 s");
        std::printf("==== where the program's threads wait\n%s\n", programBacktraces().c_str());
        dead_ = true;
        return false;
    }
    const DWORD code = program_->exitCode();
    say("  ended, exit code " + std::to_string(code));
    ++exits_;
    const bool crashed = code >= 0x80000000u;
    if (crashed) {
        checks_.violation("the program crashed: exit code " + std::to_string(code));
    }
    checks_.afterExit(!crashed);
    return true;
}

bool Run::aiCanaryAllowed() {
    // Only while the AI runs and no restart can be pending: a plain AI, left alone for a while,
    // and the last word of the log about the AI is its start.
    if (world_.behaviour(Kind::AI) != kPlainBehaviour ||
        GetTickCount64() - lastAIDisturbance_ < 15000) {
        return false;
    }
    int ai = 0;
    for (const auto& p : world_.serviceProcesses()) {
        ai += p.kind == Kind::AI ? 1 : 0;
    }
    const std::string log = program_->logText();
    const auto started = log.rfind("～★　后台服务启动完成　★～");
    const auto stopBegun = log.rfind("～★　后台服务停止开始　★～");
    const auto alarm = log.rfind("AI 服务意外停止");
    const auto aiStart = log.rfind("AI 服务进程ID：");
    return ai == 1 && started != std::string::npos &&
           (stopBegun == std::string::npos || stopBegun < started) &&
           (alarm == std::string::npos || (aiStart != std::string::npos && aiStart > alarm));
}

void Run::runStep(const Weighted& step, const Draw& draw) {
    HWND window = program_->mainWindow();
    const Kind kind = draw.kind;
    switch (step.step) {
    case Step::Start:
        e2e::click(program_->control("启动"));
        break;
    case Step::Stop:
        world_.endCanary(Kind::AI);
        e2e::click(program_->control("停止"));
        break;
    case Step::ConsoleTessel:
        e2e::click(tesselButton_);
        break;
    case Step::ConsoleAI:
        e2e::click(aiButton_);
        break;
    // Counted from the bottom: 退出后台管理, 打开日志文件夹, 开机自动运行, 隐藏全部后台,
    // 显示全部后台, then the AI item.
    case Step::ShowAll:
        chooseMenu(5);
        break;
    case Step::HideAll:
        chooseMenu(4);
        break;
    case Step::MenuAI:
        chooseMenu(6);
        break;
    case Step::SettingsCancel:
        cancelSettings();
        break;
    case Step::SettingsSave:
        saveSettings(kind);
        break;
    case Step::CloseToTray:
        PostMessageW(window, WM_CLOSE, 0, 0);
        break;
    case Step::Restore: {
        const auto icons = e2e::trayIcons();
        if (!icons.empty()) {
            e2e::postTrayMouse(icons.back(), WM_LBUTTONDBLCLK);
        }
        break;
    }
    case Step::ExitAndLaunch:
        if (exitProgram()) {
            launch();
        }
        break;
    case Step::KillTessel:
        killService(Kind::Tessel);
        break;
    case Step::KillAI:
        killService(Kind::AI);
        break;
    case Step::CrashLoop:
        setBehaviour(kind, std::string(kPlainBehaviour) + "crash-after=1\n");
        break;
    case Step::IgnoreCtrlC:
        setBehaviour(kind, "mode=ignore\n");
        break;
    case Step::Relaunch:
        setBehaviour(Kind::AI, std::string(kPlainBehaviour) + "relaunch-after=" +
                                   std::to_string(draw.relaunchAfterMs) + "\nrelaunch=script\n");
        break;
    case Step::Child:
        setBehaviour(kind, std::string(kPlainBehaviour) + "child=1\n");
        break;
    case Step::Heal:
        setBehaviour(kind, kPlainBehaviour);
        break;
    case Step::AICanary:
        if (world_.canaryRunning(Kind::AI)) {
            world_.endCanary(Kind::AI);
            say("  AI canary ended");
        } else if (aiCanaryAllowed()) {
            const DWORD pid = world_.startCanary(Kind::AI);
            if (pid == 0) {
                checks_.violation("the AI canary could not be started");
                dead_ = true;
                break;
            }
            ++aiCanaries_;
            say("  AI canary started: " + std::to_string(pid));
        } else {
            say("  no AI canary now (the AI does not run quietly)");
        }
        break;
    }
}

void Run::checkAll() {
    const std::size_t before = checks_.violations().size() + checks_.findings().size();
    checkEach();
    // The window's log as it was at the first violation: a later launch starts a new one.
    if (logAtViolation_.empty() &&
        checks_.violations().size() + checks_.findings().size() > before) {
        logAtViolation_ = lastLog_.empty() ? "(none read yet)" : lastLog_;
    }
}

void Run::checkEach() {
    checks_.programRuns(program_->process(), exitAsked_);
    checks_.windowAnswers(program_->isRunning() ? program_->mainWindow() : nullptr);
    checks_.canaries();
    checks_.settingsFile();
    if (program_->isRunning()) {
        checks_.programChildren();
        std::string text;
        const Lines log = checks_.serviceCounts([&] { return text = program_->logText(); });
        lastLog_ = text;
        checks_.relaunchesAdopted(log);
        checks_.alarms(log);
        checks_.logLines(log);
    }
}

void Run::gap(int ms) {
    const ULONGLONG end = GetTickCount64() + static_cast<ULONGLONG>(ms);
    while (GetTickCount64() + 400 < end) {
        Sleep(400);
        checkAll();
    }
    const ULONGLONG now = GetTickCount64();
    if (now < end) {
        Sleep(static_cast<DWORD>(end - now));
    }
}

void Run::finish() {
    say("end of the run: exit");
    if (program_ && !dead_ && program_->isRunning()) {
        checkAll();
        exitProgram();
    }
    checks_.canaries();
    checks_.settingsFile();
    world_.endAllCanaries();
    checks_.canaries();
    world_.cleanUp();
}

void Run::report() {
    if (checks_.violations().empty() && checks_.findings().empty()) {
        return;
    }
    std::printf("\n==== replay: stress_driver.exe --seed %llu\n",
                static_cast<unsigned long long>(seed_));
    std::printf("==== violations\n");
    for (const auto& v : checks_.violations()) {
        std::printf("%s\n", v.c_str());
    }
    for (const auto& f : checks_.findings()) {
        std::printf("finding: %s\n", f.c_str());
    }
    if (!logAtViolation_.empty() && logAtViolation_ != lastLog_) {
        std::printf("==== the program's log at the first violation\n%s\n", logAtViolation_.c_str());
    }
    std::printf("==== the program's log (last read)\n%s\n", lastLog_.c_str());
    if (!checks_.exitLog().empty()) {
        std::printf("==== the last exited launch's part of the log files (window form)\n");
        for (const auto& line : checks_.exitLog()) {
            std::printf("%s\n", line.c_str());
        }
    }
    // The log files, where the program keeps them: the window's log ends with the window.
    const std::wstring logs = world_.programFolder() + L"\\logs";
    for (const auto& name : e2e::listDir(logs)) {
        std::printf("==== %s\n%s\n", narrow(name).c_str(),
                    e2e::readBytes(logs + L"\\" + name).value_or("").c_str());
    }
    std::printf("==== the services' logs\n%s\n", world_.serviceLogs().c_str());
    std::printf(
        "==== settings file\n%s\n",
        e2e::fromCodePage936(e2e::readBytes(world_.settingsPath()).value_or("<none>")).c_str());
}

int Run::go() {
    const Variant& v = world_.variant();
    folder_[0] = folder_[1] = v.noSettingsFile ? -1 : v.folder;
    std::printf("stress seed=%llu python-ai=%d batch-tessel=%d guard=%d auto-run=%d folder=%d "
                "no-settings-file=%d\n",
                static_cast<unsigned long long>(seed_), v.pythonAI, v.batchTessel, v.guard,
                v.autoRun, v.folder, v.noSettingsFile);
    if (!v.noSettingsFile) {
        const std::string settings = world_.settingsText(v.folder);
        e2e::writeBytes(world_.settingsPath(), e2e::toCodePage936(settings));
    }
    checks_.expectSettings(e2e::readBytes(world_.settingsPath()));
    const DWORD tesselCanary = world_.startCanary(Kind::Tessel);
    say("Tessel canary: " + std::to_string(tesselCanary));
    if (tesselCanary == 0) {
        checks_.violation("the Tessel canary could not be started");
    } else if (launch()) {
        while (!dead_ && elapsed() < seconds_) {
            const int wait = gapMs();
            const Weighted& step = drawStep();
            const Draw draw = drawChoices();
            gap(wait);
            checks_.setStep(++steps_);
            say("step " + std::to_string(steps_) + " (after " + std::to_string(wait) +
                " ms): " + step.name);
            runStep(step, draw);
            checkAll();
        }
    }
    checks_.setStep(steps_ + 1);
    finish();
    report();
    const bool passed = checks_.violations().empty();
    for (const auto& why : checks_.relaunchesExcused()) {
        std::printf("relaunch excused: %s\n", why.c_str());
    }
    std::printf("stress effects: settings-saved=%d settings-cancelled=%d settings-unusable=%d "
                "ai-canaries=%d relaunches=%zu relaunches-adopted=%d relaunches-excused=%zu "
                "exits=%d starved-answers=%d\n",
                settingsSaved_, settingsCancelled_, settingsUnusable_, aiCanaries_,
                world_.relaunches().size(), checks_.relaunchesAdoptedCount(),
                checks_.relaunchesExcused().size(), exits_, checks_.starvedAnswers());
    std::printf("stress seed=%llu steps=%d checks=%lld violations=%zu findings=%zu "
                "slowest-answer-ms=%lu result=%s\n",
                static_cast<unsigned long long>(seed_), steps_, checks_.checks(),
                checks_.violations().size(), checks_.findings().size(),
                static_cast<unsigned long>(checks_.slowestAnswerMs()), passed ? "PASS" : "FAIL");
    std::fflush(stdout);
    return passed ? 0 : 1;
}

// The stand-in Python launcher on the PATH, as on a machine with Python installed.
void putPythonOnPath() {
    static wchar_t path[32768];
    const DWORD length = GetEnvironmentVariableW(L"PATH", path, 32768);
    std::wstring value = e2e::buildPath(L"tests/e2e/service");
    if (length > 0 && length < 32768) {
        value += L";" + std::wstring(path, length);
    }
    SetEnvironmentVariableW(L"PATH", value.c_str());
}

} // namespace
} // namespace stress

int wmain(int argc, wchar_t** argv) {
    std::uint64_t seed =
        GetTickCount64() ^ (static_cast<std::uint64_t>(GetCurrentProcessId()) << 20);
    int seconds = 90;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::wcscmp(argv[i], L"--seed") == 0) {
            seed = std::wcstoull(argv[++i], nullptr, 10);
        } else if (std::wcscmp(argv[i], L"--seconds") == 0) {
            seconds = static_cast<int>(std::wcstol(argv[++i], nullptr, 10));
        }
    }
    // Ctrl+C sent to a service's console must not end the driver.
    SetConsoleCtrlHandler(nullptr, TRUE);
    stress::putPythonOnPath();
    stress::Run run(seed, seconds);
    return run.go();
}
