// The log file's writer thread under this runtime: it ends every time it is asked, right after
// a line has woken it. (Its stop once went through a stop callback, and a waking writer could
// miss the end of that callback and wait for ever, and the exit with it.)
#include <gtest/gtest.h>

#include "log/activity_log.h"
#include "log/log_file.h"
#include "platform/win32/win32_clock.h"
#include "platform/win32/win32_log_files.h"
#include "support/e2e.h"

namespace e2e {
namespace {

TEST(LogFileWriter, EndsEveryTimeItIsAskedRightAfterALine) {
    TempDir dir{L"log writer"};
    tar::Win32Clock clock;
    tar::ActivityLog log{clock};
    tar::Win32LogFiles files;
    const std::string folder = narrow(dir.file(L"logs"));
    // Many short lives: the unlucky moment is rare. A writer that never ends shows as this test
    // outliving its budget, with the threads' backtraces.
    for (int round = 0; round < 3000; ++round) {
        tar::LogFile file(files, clock, log, folder);
        file.start();
        file.record(clock.now(), "round " + std::to_string(round));
        file.finish();
    }
    EXPECT_FALSE(listDir(dir.file(L"logs")).empty());
}

} // namespace
} // namespace e2e
