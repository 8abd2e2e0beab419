#include "stress/stress_checks.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <sstream>

namespace stress {
namespace {

const char* const kStopDone = "～★　后台服务停止完成　★～";
const char* const kStartBegun = "～★　后台服务启动开始　★～";
const char* const kTesselAlarm = "Tessel 服务意外停止";
const char* const kAIAlarm = "AI 服务意外停止";

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find_first_of("\r\n", at);
        if (end == std::string::npos) {
            end = text.size();
        }
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
        if (end < text.size() && text[end] == '\r' && at < text.size() && text[at] == '\n') {
            ++at;
        }
    }
    return lines;
}

int countOf(const std::string& text, const std::string& part) {
    int n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++n;
    }
    return n;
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
    const std::string time = line.substr(9, 8);
    for (int i = 0; i < 8; ++i) {
        const char c = time[static_cast<std::size_t>(i)];
        if (i == 2 || i == 5 ? c != ':' : (c < '0' || c > '9')) {
            return false;
        }
    }
    return line.compare(17, 2, "  ") == 0 && line[19] != ' ';
}

// " Tessel:123(C:\...\tessel.exe)", built by appending (GCC 12 warns on `" " + string`).
std::string describe(const ServiceProcess& p) {
    std::string text(" ");
    text.append(kindName(p.kind)).append(":").append(std::to_string(p.pid));
    text.append("(").append(e2e::narrow(p.image)).append(")");
    return text;
}

} // namespace

void Checks::violation(const std::string& what) {
    violations_.push_back("step " + std::to_string(step_) + ": " + what);
    std::printf("VIOLATION at step %d: %s\n", step_, what.c_str());
    std::fflush(stdout);
}

void Checks::finding(const std::string& what) {
    if (std::find(findings_.begin(), findings_.end(), what) != findings_.end()) {
        return;
    }
    findings_.push_back(what);
    std::printf("FINDING at step %d: %s\n", step_, what.c_str());
    std::fflush(stdout);
}

std::vector<ServiceProcess> Checks::withoutUnowned(const std::vector<ServiceProcess>& services,
                                                   const std::string& log, const char* when) {
    const std::set<DWORD> relaunched = world_.relaunchedPids();
    std::vector<ServiceProcess> owned;
    for (const auto& p : services) {
        // The line ends with the number: it must be followed by the line's end, so 12 is not
        // read in 123.
        const std::string idLine = "AI 服务新进程ID：" + std::to_string(p.pid);
        bool adopted = false;
        for (auto at = log.find(idLine); at != std::string::npos && !adopted;
             at = log.find(idLine, at + 1)) {
            const std::size_t end = at + idLine.size();
            adopted = end == log.size() || log[end] == '\r' || log[end] == '\n';
        }
        if (p.kind == Kind::AI && relaunched.count(p.pid) != 0 && !adopted) {
            finding(std::string("an AI that relaunched itself was never adopted and runs on ") +
                    when + ":" + describe(p));
            continue;
        }
        owned.push_back(p);
    }
    return owned;
}

void Checks::once(const std::string& key, const std::string& what) {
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
    const DWORD t0 = GetTickCount();
    DWORD_PTR result = 0;
    const LRESULT answered =
        SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, kAnswerMs, &result);
    const DWORD took = GetTickCount() - t0;
    slowestAnswerMs_ = std::max(slowestAnswerMs_, took);
    if (answered == 0 && IsWindow(window)) {
        violation("the window did not answer within " + std::to_string(kAnswerMs) + " ms (" +
                  std::to_string(took) + " ms, error " + std::to_string(GetLastError()) + ")");
    }
}

void Checks::serviceCounts(const std::function<std::string()>& readLog) {
    const auto services = world_.serviceProcesses();
    const std::string log = readLog();
    ++checks_;
    int count[2] = {0, 0};
    std::string list;
    for (const auto& p : services) {
        ++count[p.kind == Kind::AI ? 1 : 0];
        list += describe(p);
    }
    if (count[0] > 1) {
        once("count:" + list, std::to_string(count[0]) + " Tessel services run at once:" + list);
    }
    // An AI that relaunched itself and was never adopted is no one's: a second AI beside it is
    // reported for a decision.
    if (count[1] > 1) {
        int owned = 0;
        for (const auto& p : withoutUnowned(services, log, "beside another AI")) {
            owned += p.kind == Kind::AI ? 1 : 0;
        }
        if (owned > 1) {
            once("count:" + list, std::to_string(owned) + " AI services run at once:" + list);
        }
    }
    ++checks_;
    const auto stopDone = log.rfind(kStopDone);
    const auto startBegun = log.rfind(kStartBegun);
    if (!services.empty() && stopDone != std::string::npos &&
        (startBegun == std::string::npos || startBegun < stopDone)) {
        const auto owned = withoutUnowned(services, log, "after a completed stop");
        for (const auto& p : owned) {
            once("after-stop:" + std::to_string(p.pid) + ":" + std::to_string(stopDone),
                 "a service runs after a completed stop:" + describe(p));
        }
    }
}

void Checks::nothingLeftAfterExit(const std::string& log) {
    ++checks_;
    std::vector<ServiceProcess> left;
    // Ended processes leave the list at once; a short poll covers a slow list.
    e2e::waitUntil([&] { return (left = world_.serviceProcesses()).empty(); },
                   std::chrono::seconds(2));
    left = withoutUnowned(left, log, "after the exit");
    if (!left.empty()) {
        std::string list;
        for (const auto& p : left) {
            list += describe(p);
        }
        violation("after the exit, processes the program started still run:" + list);
    }
}

void Checks::canaries() {
    ++checks_;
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

void Checks::alarms(const std::string& log) {
    const Kind kinds[2] = {Kind::Tessel, Kind::AI};
    for (int i = 0; i < 2; ++i) {
        ++checks_;
        const int lines = countOf(log, i == 0 ? kTesselAlarm : kAIAlarm);
        const int ends = driverEnds_[i] + world_.selfEnds(kinds[i]);
        if (lines > ends) {
            once(std::string("alarm:") + kindName(kinds[i]) + std::to_string(lines),
                 std::to_string(lines) + " \"" + kindName(kinds[i]) +
                     " 服务意外停止\" lines, but only " + std::to_string(ends) +
                     " ends caused by the driver (" + std::to_string(driverEnds_[i]) +
                     ") or made by the service itself");
        }
    }
}

void Checks::logLines(const std::string& log) {
    ++checks_;
    bool banner = true;
    const auto lines = linesOf(log);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (banner && !isTagged(line)) {
            continue;
        }
        banner = false;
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
    for (const auto& line : linesOf(text)) {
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
        if (found == values.end() || found->second != std::vector<std::string>{value}) {
            wrong += key + " should be \"" + value + "\"; ";
        }
    }
    if (!wrong.empty()) {
        violation("the saved file does not hold what was saved: " + wrong + "\n" + text);
    }
    expectSettings(bytes);
}

} // namespace stress
