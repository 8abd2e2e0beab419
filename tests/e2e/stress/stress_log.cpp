/*
 * Splits log text into lines, cuts out the stretch of the dated log files that one launch wrote,
 * and searches such lines. A launch's part is found by counting banner lines: hasStamp recognises
 * dated file lines, and windowForm rewrites them into the window's "[tag] hh:mm:ss  text" form.
 * recordLine and adoptionLine use endsNumber so that a pid such as 12 never matches a line naming
 * 123.
 */
#include "stress/stress_log.h"

#include <algorithm>

namespace stress {
namespace {

const char* const kBannerStart = "～★　欢迎使用";

// True only when each of the `count` characters from `at` is an ASCII digit; running past the end
// counts as a failure, so callers need not check the length first.
bool digits(const std::string& text, std::size_t at, std::size_t count) {
    for (std::size_t i = at; i < at + count; ++i) {
        if (i >= text.size() || text[i] < '0' || text[i] > '9') {
            return false;
        }
    }
    return true;
}

// "2026-01-02 03:04:05 ": the stamp every file line begins with.
bool hasStamp(const std::string& line) {
    // Requiring more than 20 characters leaves text after the 20-character stamp, which keeps
    // windowForm's substr(20) valid.
    return line.size() > 20 && digits(line, 0, 4) && line[4] == '-' && digits(line, 5, 2) &&
           line[7] == '-' && digits(line, 8, 2) && line[10] == ' ' && digits(line, 11, 2) &&
           line[13] == ':' && digits(line, 14, 2) && line[16] == ':' && digits(line, 17, 2) &&
           line[19] == ' ';
}

// A file line in the window's form: "[提示] text" becomes "[提示] 03:04:05  text".
std::string windowForm(const std::string& line) {
    // Precondition: hasStamp(line). For "2026-01-02 03:04:05 [提示] hi", time is "03:04:05" and rest
    // is "[提示] hi", giving "[提示] 03:04:05  hi". A rest without a leading bracketed tag, such as a
    // banner, comes back without the time.
    const std::string time = line.substr(11, 8);
    const std::string rest = line.substr(20);
    const auto close = rest.find("] ");
    if (!rest.empty() && rest[0] == '[' && close != std::string::npos) {
        return rest.substr(0, close + 2) + time + "  " + rest.substr(close + 2);
    }
    return rest;
}

// The line's end right after `at`: the number that ends there is the whole number.
bool endsNumber(const std::string& line, std::size_t at) {
    return at == line.size() || line[at] < '0' || line[at] > '9';
}

} // namespace

Lines logLinesOf(const std::string& text) {
    Lines lines;
    std::size_t at = 0;
    // Breaks at \n, at \r or at an \r\n pair taken as one break. Empty lines between breaks are
    // kept, but a break at the very end adds no empty last line.
    while (at < text.size()) {
        std::size_t end = text.find_first_of("\r\n", at);
        if (end == std::string::npos) {
            end = text.size();
        }
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
        // For "a\r\nb": end is 1 and at becomes 2; text[2] is '\n', so at moves to 3 and the lines
        // are "a" and "b" with no empty line between them.
        if (end < text.size() && text[end] == '\r' && at < text.size() && text[at] == '\n') {
            ++at;
        }
    }
    return lines;
}

LaunchLog launchPartOfLogFiles(const std::string& text, int launch) {
    LaunchLog part;
    // Starting at -1 makes the first banner launch 0; lines before any banner are skipped whatever
    // `launch` is.
    int banners = -1;
    for (const auto& line : logLinesOf(text)) {
        const bool stamped = hasStamp(line);
        // Only a stamped line whose text right after the stamp begins with the banner counts, so a
        // banner quoted inside other text does not start a launch.
        if (stamped && line.compare(20, std::string(kBannerStart).size(), kBannerStart) == 0) {
            ++banners;
        }
        if (banners < launch) {
            continue;
        }
        if (banners > launch) {
            break;
        }
        // Set on the banner line itself, so a launch that wrote nothing but its banner is still
        // found.
        part.found = true;
        if (!stamped) {
            part.malformed.push_back(line);
            continue;
        }
        part.lines.push_back(windowForm(line));
    }
    return part;
}

std::size_t findLine(const Lines& lines, const std::string& text, std::size_t from,
                     std::size_t to) {
    for (std::size_t i = from; i < lines.size() && i < to; ++i) {
        if (lines[i].find(text) != std::string::npos) {
            return i;
        }
    }
    return std::string::npos;
}

std::size_t findLastLine(const Lines& lines, const std::string& text, std::size_t to) {
    // Counting down from min(to, size) with index i - 1 never underflows; the default `to` of npos
    // searches the whole list.
    for (std::size_t i = std::min(to, lines.size()); i > 0; --i) {
        if (lines[i - 1].find(text) != std::string::npos) {
            return i - 1;
        }
    }
    return std::string::npos;
}

int countLines(const Lines& lines, const std::string& text) {
    int n = 0;
    for (const auto& line : lines) {
        n += line.find(text) != std::string::npos ? 1 : 0;
    }
    return n;
}

std::size_t recordLine(const Lines& lines, Kind kind, DWORD pid, std::size_t to) {
    const std::string started = std::string(kindName(kind)) + " 服务进程ID：" + std::to_string(pid);
    const std::string adopted = "AI 服务新进程ID：" + std::to_string(pid);
    // Searched from the end so that, when a pid turns up in several records, the latest one before
    // `to` wins.
    for (std::size_t i = std::min(to, lines.size()); i > 0; --i) {
        const std::string& line = lines[i - 1];
        for (const std::string* text : {&started, &adopted}) {
            // The adoption text is tried only for the AI; other kinds match only their start
            // record.
            if (text == &adopted && kind != Kind::AI) {
                continue;
            }
            const auto at = line.find(*text);
            if (at != std::string::npos && endsNumber(line, at + text->size())) {
                return i - 1;
            }
        }
    }
    return std::string::npos;
}

std::size_t adoptionLine(const Lines& lines, DWORD pid) {
    const std::string adopted = "AI 服务新进程ID：" + std::to_string(pid);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto at = lines[i].find(adopted);
        if (at != std::string::npos && endsNumber(lines[i], at + adopted.size())) {
            return i;
        }
    }
    return std::string::npos;
}

} // namespace stress
