#pragma once

// The program's log as the stress checks read it: lines of the window's form ("[提示] hh:mm:ss
// text", the banner's lines as they are), from the log box or from the part of the log files
// that one launch wrote.
#include <windows.h>

#include <string>
#include <vector>

#include "stress/stress_world.h"

namespace stress {

using Lines = std::vector<std::string>;

Lines logLinesOf(const std::string& text);

// The part of the log files (`text`, every day's file in turn) that launch number `launch`
// (from 0) wrote, from its banner to the next launch's banner, in the window's form. File lines
// that do not begin with "yyyy-mm-dd hh:mm:ss " go to `malformed` as they are.
struct LaunchLog {
    bool found = false;
    Lines lines;
    Lines malformed;
};
LaunchLog launchPartOfLogFiles(const std::string& text, int launch);

// The first line at or after `from` (before `to`) that holds `text`; npos when none.
std::size_t findLine(const Lines& lines, const std::string& text, std::size_t from = 0,
                     std::size_t to = std::string::npos);
// The last line before `to` that holds `text`; npos when none.
std::size_t findLastLine(const Lines& lines, const std::string& text,
                         std::size_t to = std::string::npos);
int countLines(const Lines& lines, const std::string& text);

// The line with which the program recorded process `pid` as the service of `kind`: its start
// ("～　AI 服务进程ID：12　～") or, for the AI, an adoption ("～　AI 服务新进程ID：12"). The last
// such line before `to`, or npos.
std::size_t recordLine(const Lines& lines, Kind kind, DWORD pid,
                       std::size_t to = std::string::npos);
// The adoption line naming `pid`, or npos.
std::size_t adoptionLine(const Lines& lines, DWORD pid);

} // namespace stress
