// The services' console windows for real: shown and hidden on request, or absent altogether.
#include <gtest/gtest.h>

#include "toolkit_e2e_support.h"

namespace tar::toolkit_e2e {
namespace {

class ServiceConsole : public ::testing::Test {
  protected:
    RealToolkit real;
    TestFolder folder{"svc"};
    ServiceSlot slot;
};

TEST_F(ServiceConsole, HiddenConsoleCanBeShownAndHiddenAgain) {
    const RunFile run = makeRunFile(folder.path(), RunKind::Exe, "mode=prompt\n");
    ASSERT_TRUE(real.toolkit.startProgram(run.path, slot));
    ASSERT_TRUE(logShows(run.logPath, "prompt shown"));
    const WindowHandle console = slot.get().window;
    ASSERT_FALSE(real.toolkit.isWindowVisible(console));

    real.toolkit.showWindow(console, true);
    ASSERT_TRUE(e2e::waitUntil([&] { return real.toolkit.isWindowVisible(console); }, 5s));
    real.toolkit.bringToFront(console);
    // Let the console paint its prompt before the picture is taken.
    real.toolkit.pause(500);
    e2e::saveScreenshot(reinterpret_cast<HWND>(console), L"toolkit_service_console_shown");

    real.toolkit.showWindow(console, false);
    EXPECT_TRUE(e2e::waitUntil([&] { return !real.toolkit.isWindowVisible(console); }, 5s));
    EXPECT_TRUE(real.toolkit.isProcessRunning(slot.get().process));
}

TEST_F(ServiceConsole, ServiceWithoutAConsoleWindowCountsAsUpWhileItRuns) {
    // A windowed program started by a program without a console gets no console at all.
    const std::string launcher = folder.path() + "launcher.exe";
    e2e::copyFile(ui::widen(serviceFolder() + "test_service_windowless.exe"), ui::widen(launcher));
    writeText(folder.path() + "launcher.behaviour", "mode=ignore\n");
    ASSERT_TRUE(real.toolkit.startProgram(launcher, slot));
    ASSERT_TRUE(logShows(folder.path() + "launcher.log", "no console input"));
    const ServiceRecord record = slot.get();
    EXPECT_EQ(record.window, 0u);
    EXPECT_TRUE(real.toolkit.isProcessRunning(record.process));

    // It can still be stopped: nothing to type into, so it is forced after the pause.
    real.toolkit.endProcess(slot);
    EXPECT_FALSE(real.toolkit.isProcessRunning(record.process));
    EXPECT_EQ(slot.get(), ServiceRecord{});
}

TEST_F(ServiceConsole, ServicesStartedAfterAStopStillAnswerCtrlC) {
    // Our own "ignore Ctrl+C" during a stop must not be inherited by a service started later.
    for (const char* name : {"first", "second"}) {
        TestFolder own(name);
        const RunFile run = makeRunFile(own.path(), RunKind::Exe, "mode=ctrl-c\n");
        ASSERT_TRUE(real.toolkit.startProgram(run.path, slot)) << name;
        ASSERT_TRUE(logShows(run.logPath, "cmdline=")) << name;
        real.toolkit.endProcess(slot);
        EXPECT_TRUE(contains(readText(run.logPath), "exit on ctrl-c"))
            << name << ": " << readText(run.logPath);
    }
}

TEST_F(ServiceConsole, ServiceRelaunchedAsPythonCarriesItsScriptOnTheCommandLine) {
    // What an AI service may do: end, leaving a python.exe with its script name behind.
    const RunFile run =
        makeRunFile(folder.path(), RunKind::Exe, "mode=ignore\nrelaunch=ai_main.py\n");
    writeText(folder.path() + "ai_main.py", "mode=ctrl-c\n");
    real.toolkit.startProgram(run.path, slot);
    ASSERT_TRUE(logShows(folder.path() + "ai_main.log", "cmdline=")) << readText(run.logPath);
    const std::string log = readText(folder.path() + "ai_main.log");
    EXPECT_TRUE(contains(log, "cmdline=python.exe \"" + folder.path() + "ai_main.py\"")) << log;
}

} // namespace
} // namespace tar::toolkit_e2e
