/*
 * Builds and inspects the folders and processes a stress run works with. The constructor makes two
 * run folders holding copies of the test service, plus an optional batch launcher, a relaunch
 * script and a separate canary folder; settingsText points the program at one run folder, and
 * setBehaviour rewrites the behaviour files those copies read. The other methods read back what
 * happened: the services' own logs (child starts, relaunches, crashes), the program's dated log
 * files, and the live process list, so as to pick out the program's service processes and
 * children. Canaries are service copies the driver starts and ends itself; endCanary and
 * canaryLosses collect in lost_ each canary that ended without the driver, and cleanUp kills
 * whatever still runs from the folders.
 */
#include "stress/stress_world.h"

#include <algorithm>
#include <cwctype>
#include <map>
#include <sstream>

namespace stress {
namespace {

using e2e::narrow;

std::wstring serviceBuildFolder() {
    return e2e::buildPath(L"tests/e2e/service");
}

std::wstring lower(std::wstring text) {
    for (auto& c : text) {
        c = static_cast<wchar_t>(std::towlower(c));
    }
    return text;
}

std::string readText(const std::wstring& path) {
    // A missing or unreadable file reads as empty text, so every reader below treats it as having
    // no lines.
    return e2e::readBytes(path).value_or("");
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    // Unlike logLinesOf, splits on \n only and strips one trailing \r; a last line without \n is
    // still kept.
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        lines.push_back(line);
    }
    return lines;
}

int countLinesStarting(const std::string& text, const std::string& start) {
    int n = 0;
    for (const auto& line : linesOf(text)) {
        // rfind(start, 0) == 0 tests whether the line begins with `start`.
        n += line.rfind(start, 0) == 0 ? 1 : 0;
    }
    return n;
}

} // namespace

const char* kindName(Kind kind) {
    return kind == Kind::AI ? "AI" : "Tessel";
}

// Both folder names carry the seed, so worlds built with different seeds use different folders.
World::World(std::uint64_t seed, const Variant& variant)
    : variant_(variant), programDir_(L"压力 " + std::to_wstring(seed)),
      servicesDir_(L"压力服务 R&D " + std::to_wstring(seed)),
      canaryFolder_(servicesDir_.file(L"金丝雀")) {
    // Each of the two run folders gets tessel.exe and, unless the AI is a Python script, ai.exe,
    // both copies of the same test service; the batch file only runs its own folder's tessel.exe.
    for (int folder = 0; folder < 2; ++folder) {
        const std::wstring dir = runFolder(folder);
        CreateDirectoryW(dir.c_str(), nullptr);
        e2e::copyFile(serviceBuildFolder() + L"\\test_service.exe", dir + L"\\tessel.exe");
        if (variant_.batchTessel) {
            e2e::writeBytes(dir + L"\\run & go.bat", "@\"%~dp0tessel.exe\"\r\n");
        }
        if (!variant_.pythonAI) {
            e2e::copyFile(serviceBuildFolder() + L"\\test_service.exe", dir + L"\\ai.exe");
        }
        // The script an AI relaunches itself with carries the AI's file name, as a real
        // relaunch does ("python.exe ...\\main.py"), so the program can tell it is the AI.
        CreateDirectoryW((dir + L"\\relaunch").c_str(), nullptr);
        e2e::writeBytes(relaunchScript(folder), "mode=ctrl-c\n");
    }
    // Writes the current behaviour texts into both folders once the folders exist.
    writeBehaviours();
    // The canary copies get the mode=ignore behaviour; their logs are read back by
    // canaryComplaints and serviceLogs.
    CreateDirectoryW(canaryFolder_.c_str(), nullptr);
    e2e::copyFile(serviceBuildFolder() + L"\\test_service.exe", canaryFolder_ + L"\\tessel.exe");
    e2e::writeBytes(canaryFolder_ + L"\\tessel.behaviour", "mode=ignore\n");
    if (variant_.pythonAI) {
        e2e::copyFile(serviceBuildFolder() + L"\\test_service.exe",
                      canaryFolder_ + L"\\python.exe");
        e2e::writeBytes(canaryFolder_ + L"\\main.py", "mode=ignore\n");
    } else {
        e2e::copyFile(serviceBuildFolder() + L"\\test_service.exe", canaryFolder_ + L"\\ai.exe");
        e2e::writeBytes(canaryFolder_ + L"\\ai.behaviour", "mode=ignore\n");
    }
    // Slot 0 is the Tessel canary and slot 1 the AI canary, the same indexing every canary method
    // uses; the AI's log name follows the file it runs as.
    canaries_[0].log = canaryFolder_ + L"\\tessel.log";
    canaries_[1].log = canaryFolder_ + (variant_.pythonAI ? L"\\main.log" : L"\\ai.log");
}

std::wstring World::runFolder(int folder) const {
    return servicesDir_.file(folder == 0 ? L"运行 A" : L"运行 B&C");
}

std::wstring World::relaunchScript(int folder) const {
    return runFolder(folder) +
           (variant_.pythonAI ? L"\\relaunch\\main.py" : L"\\relaunch\\ai.exe.py");
}

std::wstring World::tesselRunFile(int folder) const {
    return runFolder(folder) + (variant_.batchTessel ? L"\\run & go.bat" : L"\\tessel.exe");
}

std::wstring World::aiRunFile(int folder) const {
    return runFolder(folder) + (variant_.pythonAI ? L"\\main.py" : L"\\ai.exe");
}

// INI text with CRLF line ends and CloudUrl left empty. With autoRun set and guard unset, the
// flags read "AutoRunAI=1" and "Guard=0".
std::string World::settingsText(int folder) const {
    return "[TesselAIRun]\r\nTesselPath=" + narrow(tesselRunFile(folder)) +
           "\r\nAIPath=" + narrow(aiRunFile(folder)) +
           "\r\nCloudUrl=\r\nAutoRunAI=" + (variant_.autoRun ? "1" : "0") +
           "\r\nGuard=" + (variant_.guard ? "1" : "0") + "\r\n";
}

// Stores the text for the kind, then rewrites both folders at once, so the change reaches the
// service copies in either folder.
void World::setBehaviour(Kind kind, const std::string& behaviour) {
    (kind == Kind::AI ? aiBehaviour_ : tesselBehaviour_) = behaviour;
    writeBehaviours();
}

void World::writeBehaviours() {
    for (int folder = 0; folder < 2; ++folder) {
        const std::wstring dir = runFolder(folder);
        e2e::writeBytes(dir + L"\\tessel.behaviour", tesselBehaviour_);
        // Only the first relaunch= line is replaced. "mode=x\nrelaunch=foo\nk=v\n" becomes
        // "mode=x\nrelaunch=<this folder's script>\nk=v\n"; when relaunch= is on the last line
        // without a newline, "\n" is appended.
        std::string ai = aiBehaviour_;
        // A relaunch names its script by full path: a Python AI's interpreter lives elsewhere.
        const auto at = ai.find("relaunch=");
        if (at != std::string::npos) {
            const auto end = ai.find('\n', at);
            ai = ai.substr(0, at) + "relaunch=" + narrow(relaunchScript(folder)) +
                 (end == std::string::npos ? "\n" : ai.substr(end));
        }
        // A Python AI is started as main.py, so its behaviour goes into that file rather than into
        // ai.behaviour.
        e2e::writeBytes(dir + (variant_.pythonAI ? L"\\main.py" : L"\\ai.behaviour"), ai);
    }
}

// Lists each log a service copy could write in either folder, 20 paths in all, whether or not the
// file exists; readText turns absent ones into empty text.
std::vector<std::wstring> World::logPaths() const {
    std::vector<std::wstring> paths;
    for (int folder = 0; folder < 2; ++folder) {
        const std::wstring dir = runFolder(folder);
        for (const wchar_t* name :
             {L"\\tessel.log", L"\\tessel.child.log", L"\\ai.log", L"\\ai.child.log", L"\\main.log",
              L"\\main.child.log", L"\\relaunch\\main.log", L"\\relaunch\\main.child.log",
              L"\\relaunch\\ai.exe.log", L"\\relaunch\\ai.exe.child.log"}) {
            paths.push_back(dir + name);
        }
    }
    return paths;
}

// Only *.child.log files count here; the 10 skipped characters are "start pid=", and strtoul stops
// at the first non-digit after them.
std::set<DWORD> World::childPids() const {
    std::set<DWORD> pids;
    for (const auto& path : logPaths()) {
        if (path.find(L".child.log") == std::wstring::npos) {
            continue;
        }
        for (const auto& line : linesOf(readText(path))) {
            if (line.rfind("start pid=", 0) == 0) {
                pids.insert(static_cast<DWORD>(std::strtoul(line.c_str() + 10, nullptr, 10)));
            }
        }
    }
    return pids;
}

// Reads every log, child logs included; 15 is the length of "relaunched pid=".
std::set<DWORD> World::relaunchedPids() const {
    std::set<DWORD> pids;
    for (const auto& path : logPaths()) {
        for (const auto& line : linesOf(readText(path))) {
            if (line.rfind("relaunched pid=", 0) == 0) {
                pids.insert(static_cast<DWORD>(std::strtoul(line.c_str() + 15, nullptr, 10)));
            }
        }
    }
    return pids;
}

// Parses lines like "relaunched pid=40 by=12,34 tick=99" into pid 40, by {12, 34} and tick 99. The
// by list stops at the first non-number or at a number not followed by a comma; a missing by or
// tick leaves those fields at their defaults.
std::vector<Relaunch> World::relaunches() const {
    std::vector<Relaunch> found;
    for (const auto& path : logPaths()) {
        for (const auto& line : linesOf(readText(path))) {
            if (line.rfind("relaunched pid=", 0) != 0) {
                continue;
            }
            Relaunch r;
            r.pid = static_cast<DWORD>(std::strtoul(line.c_str() + 15, nullptr, 10));
            const auto by = line.find(" by=");
            if (by != std::string::npos) {
                const char* at = line.c_str() + by + 4;
                for (;;) {
                    char* end = nullptr;
                    const unsigned long pid = std::strtoul(at, &end, 10);
                    if (end == at) {
                        break;
                    }
                    r.by.push_back(static_cast<DWORD>(pid));
                    if (*end != ',') {
                        break;
                    }
                    at = end + 1;
                }
            }
            const auto tick = line.find(" tick=");
            if (tick != std::string::npos) {
                r.tick = std::strtoull(line.c_str() + tick + 6, nullptr, 10);
            }
            found.push_back(r);
        }
    }
    return found;
}

namespace {

// Gives the creation time as one 64-bit FILETIME value, or 0 when the process cannot be opened or
// queried; callers treat 0 as gone.
ULONGLONG creationTime(DWORD pid) {
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (process == nullptr) {
        return 0;
    }
    FILETIME created{}, exited{}, kernel{}, user{};
    ULONGLONG value = 0;
    if (GetProcessTimes(process, &created, &exited, &kernel, &user)) {
        value = (static_cast<ULONGLONG>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
    }
    CloseHandle(process);
    return value;
}

} // namespace

// Breadth-first over the process snapshot: the children of cmd.exe and py.exe are collected too,
// because those are appended to `parents`, while other children are reported but not descended
// into. At most 64 parents are visited, and notBefore drops processes older than the launch that
// hold a reused pid.
std::vector<StampedProcess> World::programChildren(DWORD programPid, ULONGLONG notBefore) {
    const auto all = e2e::listProcesses();
    std::vector<StampedProcess> found;
    std::vector<DWORD> parents{programPid};
    for (std::size_t i = 0; i < parents.size() && i < 64; ++i) {
        for (const auto& p : all) {
            if (p.parentPid != parents[i] || p.pid == programPid) {
                continue;
            }
            const std::wstring name = lower(p.exeName);
            // Not the program's own work: consoles, and the desktop and tray host that Wine
            // starts under the first program that needs one (a folder window the program opens
            // belongs to the user, too).
            if (name == L"conhost.exe" || name == L"explorer.exe") {
                continue;
            }
            // Wine lists a process that is being set up or torn down without a name: it is
            // judged at the next poll, once it has one (or has gone).
            if (name.empty()) {
                continue;
            }
            const ULONGLONG created = creationTime(p.pid);
            if (created == 0 || created < notBefore) {
                continue; // gone already, or an older process under a reused identifier
            }
            found.push_back({p.pid, created, p.exeName});
            if (name == L"cmd.exe" || name == L"py.exe") {
                parents.push_back(p.pid);
            }
        }
    }
    return found;
}

// Counts as running only when the handle is still unsignalled and the creation time still matches
// the stamp, so a new process that took the same pid reads as not running.
bool World::stillRuns(const StampedProcess& process) {
    HANDLE handle =
        OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, process.pid);
    if (handle == nullptr) {
        return false;
    }
    const bool running = WaitForSingleObject(handle, 0) == WAIT_TIMEOUT;
    CloseHandle(handle);
    return running && creationTime(process.pid) == process.created;
}

// Returns pid and then up to six ancestors, nearest first, all from one snapshot of the process
// list.
std::vector<DWORD> World::ancestry(DWORD pid) {
    std::map<DWORD, DWORD> parentOf;
    for (const auto& p : e2e::listProcesses()) {
        parentOf[p.pid] = p.parentPid;
    }
    std::vector<DWORD> chain{pid};
    for (int level = 0; level < 6; ++level) {
        // Only a parent that still runs: an ended one's identifier may name a stranger.
        const auto found = parentOf.find(chain.back());
        if (found == parentOf.end() || parentOf.count(found->second) == 0) {
            break;
        }
        chain.push_back(found->second);
    }
    return chain;
}

// Joins every file in logs whose name starts with "TesselAIRun-", in the order listDir gives them;
// launchPartOfLogFiles counts banners across the joined text, so this order decides the launch
// numbers.
std::string World::programLogFiles() const {
    const std::wstring folder = programFolder() + L"\\logs";
    std::string text;
    for (const auto& name : e2e::listDir(folder)) {
        if (name.rfind(L"TesselAIRun-", 0) != 0) {
            continue;
        }
        std::string bytes = readText(folder + L"\\" + name);
        // A UTF-8 byte-order mark is dropped so that it cannot sit in front of a dated line in the
        // middle of the joined text, where it would make hasStamp fail.
        if (bytes.rfind("\xEF\xBB\xBF", 0) == 0) {
            bytes.erase(0, 3);
        }
        text += bytes;
    }
    return text;
}

// Counts lines starting with "crash" or "relaunched pid=". For Tessel only tessel.log is read; for
// the AI every non-child log except tessel.log is read, the relaunch folder's logs included.
int World::selfEnds(Kind kind) const {
    int n = 0;
    for (const auto& path : logPaths()) {
        if (path.find(L".child.log") != std::wstring::npos) {
            continue;
        }
        const bool tesselLog = path.find(L"\\tessel.log") != std::wstring::npos;
        if (tesselLog != (kind == Kind::Tessel)) {
            continue;
        }
        const std::string text = readText(path);
        n += countLinesStarting(text, "crash");
        n += countLinesStarting(text, "relaunched pid=");
    }
    return n;
}

// Keeps processes whose image, lowered and with '/' turned into '\', is tessel.exe, ai.exe or
// python.exe directly inside a run folder, or is the build folder's python.exe, which counts as
// the AI.
std::vector<ServiceProcess> World::serviceProcesses() const {
    const std::wstring folders[2] = {lower(runFolder(0)) + L"\\", lower(runFolder(1)) + L"\\"};
    const std::wstring python = lower(serviceBuildFolder()) + L"\\python.exe";
    std::vector<ServiceProcess> found;
    std::map<DWORD, std::pair<DWORD, Kind>> all; // pid -> parent, kind
    for (const auto& p : e2e::listProcesses()) {
        const std::wstring image = lower(p.imagePath);
        std::wstring fixed = image;
        std::replace(fixed.begin(), fixed.end(), L'/', L'\\');
        bool ours = false;
        Kind kind = Kind::Tessel;
        for (const auto& folder : folders) {
            if (fixed.rfind(folder, 0) == 0) {
                const std::wstring name = fixed.substr(folder.size());
                if (name == L"tessel.exe") {
                    ours = true;
                } else if (name == L"ai.exe" || name == L"python.exe") {
                    ours = true;
                    kind = Kind::AI;
                }
            }
        }
        if (fixed == python) {
            ours = true;
            kind = Kind::AI;
        }
        if (ours) {
            all[p.pid] = {p.parentPid, kind};
            found.push_back({p.pid, kind, p.imagePath});
        }
    }
    // Next, drops each process logged as a child and each one whose parent is a kept process of
    // the same kind.
    const std::set<DWORD> children = childPids();
    std::vector<ServiceProcess> services;
    for (const auto& p : found) {
        if (children.count(p.pid) != 0) {
            continue;
        }
        // all[p.pid] always exists here, because every process in found was also put into all.
        const auto parent = all.find(all[p.pid].first);
        if (parent != all.end() && parent->second.second == p.kind) {
            continue; // a relaunched AI while its parent still runs, or a child not logged yet
        }
        services.push_back(p);
    }
    return services;
}

// Everything running from either run folder, plus the build folder's python.exe interpreter, which
// runs from outside them.
std::vector<DWORD> World::everythingFromRunFolders() const {
    std::vector<DWORD> pids;
    for (int folder = 0; folder < 2; ++folder) {
        for (DWORD pid : e2e::processesRunningFrom(runFolder(folder))) {
            pids.push_back(pid);
        }
    }
    const std::wstring python = lower(serviceBuildFolder()) + L"\\python.exe";
    for (const auto& p : e2e::listProcesses()) {
        std::wstring image = lower(p.imagePath);
        std::replace(image.begin(), image.end(), L'/', L'\\');
        if (image == python) {
            pids.push_back(p.pid);
        }
    }
    return pids;
}

// Joins each non-empty service log and canary log, each headed by a "---- path" line so the source
// can be told apart.
std::string World::serviceLogs() const {
    std::string text;
    for (const auto& path : logPaths()) {
        const std::string log = readText(path);
        if (!log.empty()) {
            text += "---- " + narrow(path) + "\n" + log;
        }
    }
    for (const auto& canary : canaries_) {
        const std::string log = readText(canary.log);
        if (!log.empty()) {
            text += "---- " + narrow(canary.log) + "\n" + log;
        }
    }
    return text;
}

// A canary that still runs is returned as it is, not started twice. On a CreateProcessW failure, 0
// is returned and the slot is left alone. The process handle is kept for later waits and
// termination; the thread handle is closed at once.
DWORD World::startCanary(Kind kind) {
    Canary& canary = canaries_[kind == Kind::AI ? 1 : 0];
    if (canaryRunning(kind)) {
        return canary.pid;
    }
    std::wstring exe;
    std::wstring commandLine;
    if (kind == Kind::Tessel) {
        exe = canaryFolder_ + L"\\tessel.exe";
        commandLine = L"\"" + exe + L"\"";
    } else if (variant_.pythonAI) {
        exe = canaryFolder_ + L"\\python.exe";
        // The Python canary's command line begins with "python.exe" and then names the canary
        // folder's main.py.
        commandLine = L"python.exe \"" + canaryFolder_ + L"\\main.py\"";
    } else {
        exe = canaryFolder_ + L"\\ai.exe";
        commandLine = L"\"" + exe + L"\"";
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_HIDE;
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, FALSE,
                        CREATE_NEW_CONSOLE, nullptr, canaryFolder_.c_str(), &startup, &info)) {
        return 0;
    }
    CloseHandle(info.hThread);
    canary.pid = info.dwProcessId;
    canary.process = info.hProcess;
    return canary.pid;
}

// Records a loss when the canary had already exited before the driver ended it, then terminates
// it, waits up to 5 s and clears the slot; a slot that was never started or was already cleared is
// left as it is.
void World::endCanary(Kind kind) {
    Canary& canary = canaries_[kind == Kind::AI ? 1 : 0];
    if (canary.process == nullptr) {
        return;
    }
    if (WaitForSingleObject(canary.process, 0) == WAIT_OBJECT_0) {
        lost_.push_back(std::string(kindName(kind)) + " canary " + std::to_string(canary.pid) +
                        " had ended before the driver ended it");
    }
    TerminateProcess(canary.process, 1);
    WaitForSingleObject(canary.process, 5000);
    CloseHandle(canary.process);
    canary.process = nullptr;
    canary.pid = 0;
}

bool World::canaryRunning(Kind kind) const {
    const Canary& canary = canaries_[kind == Kind::AI ? 1 : 0];
    return canary.process != nullptr && WaitForSingleObject(canary.process, 0) == WAIT_TIMEOUT;
}

// Each canary log line that is neither blank nor one of the start pid=, cwd= and cmdline= lines is
// a complaint, prefixed with its log's path.
std::string World::canaryComplaints() const {
    std::string complaints;
    for (const auto& canary : canaries_) {
        for (const auto& line : linesOf(readText(canary.log))) {
            if (line.empty() || line.rfind("start pid=", 0) == 0 || line.rfind("cwd=", 0) == 0 ||
                line.rfind("cmdline=", 0) == 0) {
                continue;
            }
            complaints += narrow(canary.log) + ": " + line + "\n";
        }
    }
    return complaints;
}

// Records each canary found exited and clears its slot, so that the next call does not report it
// again. Then returns all losses gathered so far, endCanary's included, and empties the list.
std::string World::canaryLosses() const {
    for (int i = 0; i < 2; ++i) {
        Canary& canary = canaries_[i];
        if (canary.process != nullptr && WaitForSingleObject(canary.process, 0) == WAIT_OBJECT_0) {
            lost_.push_back(std::string(kindName(i == 1 ? Kind::AI : Kind::Tessel)) + " canary " +
                            std::to_string(canary.pid) + " was ended");
            CloseHandle(canary.process); // reported once
            canary.process = nullptr;
            canary.pid = 0;
        }
    }
    std::string text;
    for (const auto& line : lost_) {
        text += line + "\n";
    }
    lost_.clear();
    return text;
}

void World::endAllCanaries() {
    endCanary(Kind::Tessel);
    endCanary(Kind::AI);
}

// Terminates the canaries and then, every 100 ms for up to 10 s, kills whatever runs from the run
// folders, giving each kill 2 s, until a pass finds nothing. Anything running from the canary
// folder is killed last.
void World::cleanUp() {
    for (auto& canary : canaries_) {
        if (canary.process != nullptr) {
            TerminateProcess(canary.process, 1);
            CloseHandle(canary.process);
            canary.process = nullptr;
        }
    }
    e2e::waitUntil(
        [&] {
            const auto pids = everythingFromRunFolders();
            for (DWORD pid : pids) {
                e2e::killProcess(pid, 2000);
            }
            return pids.empty();
        },
        std::chrono::seconds(10), std::chrono::milliseconds(100));
    e2e::killProcessesRunningFrom(canaryFolder_);
}

} // namespace stress
