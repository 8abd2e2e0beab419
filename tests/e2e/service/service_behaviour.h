#pragma once

#include <string>

// What the test service does, read from a small text file of "key=value" lines (anything else
// is ignored, so the file may also be a stand-in Python script):
//   mode=ctrl-c   ends on Ctrl+C (the default)
//   mode=prompt   ignores Ctrl+C, shows "(Y/N)?" and ends on Y followed by Enter
//   mode=ignore   ignores Ctrl+C and every key
//   exit-after=N  ends by itself after N ms (exit code 0, or exit-code)
//   exit-code=N   the exit code of exit-after (decimal, or hexadecimal with 0x)
//   crash-after=N dies after N ms (exit code 3, as if it crashed; with
//                 crash=access-violation it writes through a null pointer instead)
//   child=1       starts a child copy of itself in the same console, which ignores everything
//                 and logs to "<own log without .log>.child.log"
//   console=none  gives up its console at start (test_service_windowless.exe, a windowed build
//                 of the same program, never has one)
//   relaunch=NAME starts python.exe (a copy of itself beside it) with the script NAME from its
//                 own folder (or NAME itself when it is an absolute path; UTF-8) on the
//                 command line, then ends
//   relaunch-after=N  with relaunch=: runs as usual for N ms first (0: relaunches at once)
struct ServiceBehaviour {
    std::string mode = "ctrl-c";
    int exitAfterMs = 0;
    unsigned exitCode = 0;
    int crashAfterMs = 0;
    bool accessViolation = false;
    bool startChild = false;
    bool noConsole = false;
    std::string relaunchScript;
    int relaunchAfterMs = 0;
};

ServiceBehaviour parseBehaviour(const std::string& text);
