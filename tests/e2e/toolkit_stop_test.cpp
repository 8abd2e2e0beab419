// Stopping services for real: Ctrl+C as a console event, Y and Enter as keys, then force.
#include <gtest/gtest.h>

#include "toolkit_e2e_support.h"

namespace tar::toolkit_e2e {
namespace {

class StopService : public ::testing::Test {
  protected:
    // Starts a run file whose service behaves as `behaviour` says and waits until it runs.
    RunFile start(RunKind kind, const std::string& behaviour) {
        const RunFile run = makeRunFile(folder.path(), kind, behaviour);
        EXPECT_TRUE(real.toolkit.startProgram(run.path, slot));
        started = slot.get().process;
        EXPECT_TRUE(logShows(run.logPath, "cmdline=")) << readText(run.logPath);
        return run;
    }

    RealToolkit real;
    TestFolder folder{"svc"};
    ServiceSlot slot;
    ProcessRef started;
};

class StopOnCtrlC : public StopService, public ::testing::WithParamInterface<RunKind> {};

TEST_P(StopOnCtrlC, ServiceEndsOnTheSignalAndIsNotForced) {
    const RunFile run = start(GetParam(), "mode=ctrl-c\n");
    ASSERT_NE(slot.get().window, 0u);

    real.toolkit.endProcess(slot);

    // Its own log shows it ended on Ctrl+C (a killed process would have written nothing more).
    const std::string log = readText(run.logPath);
    EXPECT_TRUE(contains(log, "ctrl-c\r\nexit on ctrl-c")) << log;
    EXPECT_FALSE(real.toolkit.isProcessRunning(started));
    EXPECT_EQ(slot.get(), ServiceRecord{});
}

INSTANTIATE_TEST_SUITE_P(Kinds, StopOnCtrlC,
                         ::testing::Values(RunKind::Exe, RunKind::Cmd, RunKind::Py),
                         [](const ::testing::TestParamInfo<RunKind>& p) {
                             return std::string(nameOf(p.param));
                         });

TEST_F(StopService, ServiceThatAsksYesOrNoEndsOnTheAnswer) {
    const RunFile run = start(RunKind::Exe, "mode=prompt\n");
    ASSERT_TRUE(logShows(run.logPath, "prompt shown")) << readText(run.logPath);

    real.toolkit.endProcess(slot);

    const std::string log = readText(run.logPath);
    EXPECT_TRUE(contains(log, "ctrl-c")) << log;
    EXPECT_TRUE(contains(log, "key-down 0x59")) << log;
    EXPECT_TRUE(contains(log, "key-down 0xd")) << log;
    EXPECT_TRUE(contains(log, "exit on answer Y")) << log;
    EXPECT_FALSE(real.toolkit.isProcessRunning(started));
    EXPECT_EQ(slot.get(), ServiceRecord{});
}

TEST_F(StopService, ServiceThatIgnoresEverythingIsTerminatedAfterThePause) {
    const RunFile run = start(RunKind::Exe, "mode=ignore\n");
    const auto begin = GetTickCount64();

    real.toolkit.endProcess(slot);

    EXPECT_GE(GetTickCount64() - begin, 5000u);
    const std::string log = readText(run.logPath);
    EXPECT_TRUE(contains(log, "ctrl-c")) << log;
    EXPECT_TRUE(contains(log, "key-down 0xd")) << log;
    EXPECT_FALSE(contains(log, "exit")) << log;
    EXPECT_FALSE(real.toolkit.isProcessRunning(started));
    EXPECT_EQ(slot.get(), ServiceRecord{});
}

TEST_F(StopService, ConsoleThatOutlivesItsProcessIsAskedToClose) {
    // The recorded process ends by itself; the child it started keeps the console open.
    start(RunKind::Exe, "mode=ignore\nchild=1\nexit-after=3000\n");
    const ServiceRecord record = slot.get();
    ASSERT_TRUE(e2e::waitUntil([&] { return !real.toolkit.isProcessRunning(record.process); }));
    ASSERT_TRUE(real.toolkit.isWindow(record.window));

    real.toolkit.endProcess(slot);

    EXPECT_EQ(slot.get(), ServiceRecord{});
    // Nothing polite was typed (the recorded process was gone); the close request ends the
    // console.
    const std::string childLog = folder.path() + "launcher.child.log";
    EXPECT_FALSE(contains(readText(childLog), "ctrl-c")) << readText(childLog);
    EXPECT_TRUE(e2e::waitUntil([&] { return !real.toolkit.isWindow(record.window); }, 5s))
        << readText(childLog);
}

TEST_F(StopService, ProcessCreatedAfterTheRecordedOneWithItsIdentifierIsLeftAlone) {
    const RunFile run = start(RunKind::Exe, "mode=ignore\n");
    // What the program recorded is an older process that had the same identifier (its console is
    // long gone); the process running under that identifier now was created later.
    const ProcessRef recorded{started.pid, started.createdAt - 10'000'000};
    slot.set({recorded, 0});

    EXPECT_FALSE(real.toolkit.terminateProcessById(recorded));
    real.toolkit.endProcess(slot);

    EXPECT_TRUE(real.toolkit.isProcessRunning(started));
    EXPECT_FALSE(contains(readText(run.logPath), "ctrl-c")) << readText(run.logPath);
    EXPECT_EQ(slot.get(), ServiceRecord{});
}

} // namespace
} // namespace tar::toolkit_e2e
