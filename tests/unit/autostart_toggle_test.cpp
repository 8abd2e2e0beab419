/*
 * Tests `AutoStart`, which turns a per-user logon task on and off through fake scheduler, account
 * and thread services. They check the log line and the menu mark after each choice, and what
 * happens when the program's account differs from the desktop's. They check the failure messages
 * from the scheduler, and that a choice made while another is still running is dropped. They also
 * check that a background refresh cannot overwrite a later choice. The last tests cover
 * `removeLogonTasksOf`, which deletes the logon tasks of this exe for every user and reports the
 * scheduler's reason when it fails.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "autostart/auto_start.h"
#include "autostart/logon_task.h"
#include "fakes/fake_clock.h"
#include "fakes/fake_logon_tasks.h"
#include "fakes/fake_main_view.h"
#include "fakes/fake_threads.h"
#include "gate.h"

namespace tar {
namespace {

constexpr const char* kExe = "C:\\Program Files\\TesselAIRun\\TesselAIRun.exe";

// `showAutoStart` can be called from background threads, so each mark is recorded under the mutex.
class RecordingMark : public AutoStartMark {
  public:
    void showAutoStart(bool registered) override {
        std::lock_guard lock(mutex);
        marks.push_back(registered);
    }
    std::mutex mutex;
    std::vector<bool> marks;
};

class AutoStartTest : public ::testing::Test {
  protected:
    AutoStartTest() {
        log.setView(&view);
        view.setLogSource(&log);
        autoStart.setMark(&mark);
    }
    // The name that `AutoStart` should register for the fake's program account.
    std::string aliceTask() { return logonTaskName(*accounts.program, kExe); }
    // The messages of the drained log lines, without tag and time.
    std::vector<std::string> messages() {
        std::vector<std::string> texts;
        for (const auto& text : view.logTexts()) {
            texts.push_back(text.substr(text.find("  ") + 2));
        }
        return texts;
    }
    // Only errors are told apart: a line with the error tag counts as 4, and every other line
    // counts as 2.
    std::vector<int> levels() {
        std::vector<int> result;
        for (const auto& line : view.lines) {
            result.push_back(line.text.rfind("[错误]", 0) == 0 ? 4 : 2);
        }
        return result;
    }

    test::FakeClock clock;
    test::FakeMainView view;
    ActivityLog log{clock};
    test::FakeLogonTasks tasks;
    test::FakeAccounts accounts;
    test::FakeThreads threads;
    RecordingMark mark;
    // Declared last so that every service it refers to is constructed before it.
    AutoStart autoStart{tasks, accounts, log, threads, kExe};
};

TEST_F(AutoStartTest, ChoosingItRegistersTheTaskAndChecksTheItem) {
    EXPECT_FALSE(autoStart.isRegistered());
    autoStart.toggle();
    const auto registered = tasks.snapshot();
    ASSERT_EQ(registered.size(), 1u);
    EXPECT_EQ(registered.begin()->second, logonTaskFor(*accounts.program, kExe));
    EXPECT_EQ(messages(), (std::vector<std::string>{"～★　开机自动运行已开启　★～"}));
    EXPECT_EQ(levels(), (std::vector<int>{2}));
    EXPECT_EQ(mark.marks, (std::vector<bool>{true}));
}

TEST_F(AutoStartTest, ChoosingItAgainRemovesTheTask) {
    autoStart.toggle();
    autoStart.toggle();
    EXPECT_TRUE(tasks.snapshot().empty());
    EXPECT_EQ(messages(), (std::vector<std::string>{"～★　开机自动运行已开启　★～",
                                                    "～★　开机自动运行已关闭　★～"}));
    EXPECT_EQ(mark.marks, (std::vector<bool>{true, false}));
}

// A task that has the expected name but starts another exe counts as not registered. Turning
// auto-start on then registers over it in place, with no delete call.
TEST_F(AutoStartTest, ATaskOfThisNameForAnotherPathReadsAsNotRegisteredAndIsReplaced) {
    LogonTaskDefinition stale = logonTaskFor(*accounts.program, kExe);
    stale.programPath = "C:\\Program Files\\TesselAIRun\\old\\TesselAIRun.exe";
    tasks.add(stale);
    EXPECT_FALSE(autoStart.isRegistered());

    autoStart.toggle();
    EXPECT_EQ(tasks.deleteCalls, 0);
    ASSERT_EQ(tasks.snapshot().count(aliceTask()), 1u);
    EXPECT_EQ(tasks.snapshot()[aliceTask()].programPath, kExe);
    EXPECT_EQ(mark.marks, (std::vector<bool>{true}));
}

TEST_F(AutoStartTest, AnotherUsersTaskForThisFolderIsLeftAlone) {
    const Account bob{"S-1-5-21-1-2-3-1002", "PC\\bob"};
    tasks.add(logonTaskFor(bob, kExe));
    EXPECT_FALSE(autoStart.isRegistered());
    autoStart.toggle();
    // Turning auto-start on and then off removes only this user's task. Bob's task for the same
    // exe is still there.
    autoStart.toggle();
    const auto left = tasks.snapshot();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left.begin()->second.userId, "PC\\bob");
}

// The program runs elevated as PC\admin while the desktop belongs to PC\alice, so nothing is
// registered, an error is logged and the mark stays unchecked.
TEST_F(AutoStartTest, ElevatedUnderAnotherAccountThanTheDesktopsSaysSoAndRegistersNothing) {
    accounts.program = Account{"S-1-5-21-1-2-3-500", "PC\\admin"};
    autoStart.toggle();
    EXPECT_TRUE(tasks.snapshot().empty());
    EXPECT_EQ(tasks.registerCalls, 0);
    EXPECT_EQ(messages(),
              (std::vector<std::string>{
                  "× 当前以账户 PC\\admin 运行，桌面用户是 PC\\alice...无法开启开机自动运行"}));
    EXPECT_EQ(levels(), (std::vector<int>{4}));
    EXPECT_EQ(mark.marks, (std::vector<bool>{false}));
}

TEST_F(AutoStartTest, TheAccountCheckUsesNamesWhenTheDesktopsSidIsUnknown) {
    struct Case {
        std::optional<Account> desktop;
        bool elevated;
        bool registers;
    } cases[] = {
        {Account{"", "pc\\ALICE"}, true, true},  // same account, name spelled otherwise
        {Account{"", "PC\\admin"}, true, false}, // another account by name
        {std::nullopt, true, true},              // no shell to compare with
        {Account{"S-1-5-21-1-2-3-500", "PC\\admin"}, false, true}, // not elevated
    };
    for (const auto& c : cases) {
        test::FakeLogonTasks freshTasks;
        accounts.desktop = c.desktop;
        accounts.elevated = c.elevated;
        // Each case builds its own `AutoStart` and task fake, so `registerCalls` counts only that
        // case. No mark is set on these instances.
        AutoStart fresh{freshTasks, accounts, log, threads, kExe};
        fresh.toggle();
        EXPECT_EQ(freshTasks.registerCalls, c.registers ? 1 : 0)
            << (c.desktop ? c.desktop->name : "none") << " elevated " << c.elevated;
    }
}

TEST_F(AutoStartTest, AFailedRegistrationLogsTheSystemsReasonAndLeavesNothing) {
    // The system's text comes first, followed by the code in hex inside full-width parentheses.
    tasks.registerFailure = {false, 0x80004001u, "没有实现"};
    autoStart.toggle();
    EXPECT_TRUE(tasks.snapshot().empty());
    EXPECT_EQ(messages(),
              (std::vector<std::string>{"× 开机自动运行开启失败：没有实现（0x80004001）"}));
    EXPECT_EQ(levels(), (std::vector<int>{4}));
    EXPECT_EQ(mark.marks, (std::vector<bool>{false}));
}

TEST_F(AutoStartTest, AFailureWithoutATextShowsItsCode) {
    tasks.registerFailure = {false, 0x80070005u, ""};
    autoStart.toggle();
    EXPECT_EQ(messages(), (std::vector<std::string>{"× 开机自动运行开启失败：0x80070005"}));
}

// When removal fails, the task stays and the mark is shown checked again, not unchecked.
TEST_F(AutoStartTest, AFailedRemovalLogsTheReasonAndKeepsTheItemChecked) {
    autoStart.toggle();
    tasks.deleteFailure = {false, 0x80070005u, "拒绝访问"};
    autoStart.toggle();
    EXPECT_EQ(tasks.snapshot().size(), 1u);
    EXPECT_EQ(messages().back(), "× 开机自动运行关闭失败：拒绝访问（0x80070005）");
    EXPECT_EQ(mark.marks, (std::vector<bool>{true, true}));
}

TEST_F(AutoStartTest, AnUnreadableAccountIsAnErrorAndChangesNothing) {
    accounts.program.reset();
    autoStart.toggle();
    EXPECT_EQ(tasks.registerCalls, 0);
    EXPECT_EQ(messages(), (std::vector<std::string>{"× 无法读取当前账户...无法设置开机自动运行"}));
}

// If the scheduler cannot be read during a refresh, the mark shows unchecked and nothing is
// logged, so the log still holds only the line from turning it on.
TEST_F(AutoStartTest, AnUnreadableSchedulerShowsTheItemUncheckedWithoutALogLine) {
    autoStart.toggle();
    tasks.findFailure = {false, 0x80070005u, "拒绝访问"};
    autoStart.refreshInBackground();
    threads.joinAll();
    EXPECT_EQ(mark.marks, (std::vector<bool>{true, false}));
    EXPECT_EQ(messages().size(), 1u);
}

// Holds registerTask until the test lets it go.
class HeldLogonTasks : public test::FakeLogonTasks {
  public:
    // As used in these tests, `pass` blocks the calling thread at the gate until the test opens
    // it, and `waitForArrivals(1)` returns once one thread is waiting there.
    SchedulerOutcome registerTask(const LogonTaskDefinition& task) override {
        gate.pass();
        return FakeLogonTasks::registerTask(task);
    }
    test::Gate gate;
};

// The second choice arrives while the first is held inside `registerTask`. It is dropped rather
// than queued, so the task survives and nothing is deleted. Once the first choice ends, a new
// choice is accepted and removes the task.
TEST_F(AutoStartTest, AChoiceWhileTheLastOneIsAtWorkIsIgnored) {
    HeldLogonTasks held;
    AutoStart slow{held, accounts, log, threads, kExe};
    slow.toggleInBackground();
    held.gate.waitForArrivals(1);
    slow.toggleInBackground(); // would remove the task again once the first ends
    held.gate.open();
    threads.joinAll();
    EXPECT_EQ(held.snapshot().size(), 1u);
    EXPECT_EQ(held.deleteCalls, 0);
    // Free again afterwards.
    slow.toggleInBackground();
    threads.joinAll();
    EXPECT_TRUE(held.snapshot().empty());
}

// Holds the first findTask, its answer read, until the test lets it go; later calls pass.
class FirstLookupHeld : public test::FakeLogonTasks {
  public:
    // The real lookup runs before the hold, so the held call already has its answer. `exchange`
    // returns false only on the first call, so only that call waits at the gate.
    SchedulerOutcome findTask(const std::string& name,
                              std::optional<std::string>& programPath) override {
        const SchedulerOutcome outcome = FakeLogonTasks::findTask(name, programPath);
        if (!firstSeen_.exchange(true)) {
            gate.pass();
        }
        return outcome;
    }
    test::Gate gate;

  private:
    std::atomic<bool> firstSeen_{false};
};

// The refresh reads "not registered" before the toggle registers the task. The final mark must
// still be checked, so the stale answer from the refresh must not overwrite the toggle's result.
TEST_F(AutoStartTest, AMarkReadBeforeAChoiceNeverLandsAfterIt) {
    FirstLookupHeld held;
    AutoStart slow{held, accounts, log, threads, kExe};
    slow.setMark(&mark);
    slow.refreshInBackground(); // reads "not registered", then waits
    held.gate.waitForArrivals(1);
    slow.toggleInBackground(); // registers
    held.gate.open();
    threads.joinAll();
    ASSERT_EQ(held.snapshot().size(), 1u);
    ASSERT_FALSE(mark.marks.empty());
    EXPECT_TRUE(mark.marks.back());
}

// Alice's and Bob's tasks for this exe go, including one whose path differs only in case. Alice's
// task for another folder stays, and so does "Other task", which starts the same exe under a name
// that is not a logon task name.
TEST(RemoveLogonTasks, RemovesEveryUsersTaskForThisExeAndNothingElse) {
    test::FakeLogonTasks tasks;
    const Account alice{"S-1", "PC\\alice"}, bob{"S-2", "PC\\bob"};
    tasks.add(logonTaskFor(alice, kExe));
    tasks.add(logonTaskFor(bob, "c:\\program files\\tesselairun\\tesselairun.exe"));
    tasks.add(logonTaskFor(alice, "D:\\Portable\\TesselAIRun.exe"));
    LogonTaskDefinition foreign;
    foreign.name = "Other task";
    foreign.programPath = kExe;
    tasks.add(foreign);

    std::string failure;
    EXPECT_TRUE(removeLogonTasksOf(tasks, alice, kExe, failure)) << failure;
    const auto left = tasks.snapshot();
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(left.count("Other task"), 1u);
    EXPECT_EQ(left.count(logonTaskName(alice, "D:\\Portable\\TesselAIRun.exe")), 1u);
}

TEST(RemoveLogonTasks, TheUsersOwnTaskGoesEvenWhereTheSchedulerCannotList) {
    test::FakeLogonTasks tasks;
    const Account alice{"S-1", "PC\\alice"};
    tasks.add(logonTaskFor(alice, kExe));
    tasks.listFailure = {false, 0x80004001u, "尚未实现"};
    std::string failure;
    // Other users' tasks cannot be ruled out: reported as a failure, with the reason.
    EXPECT_FALSE(removeLogonTasksOf(tasks, alice, kExe, failure));
    EXPECT_EQ(failure, "尚未实现（0x80004001）");
    EXPECT_TRUE(tasks.snapshot().empty());
}

TEST(RemoveLogonTasks, AFailureIsReportedWithTheSystemsReason) {
    test::FakeLogonTasks tasks;
    tasks.listFailure = {false, 0x80070422u, "服务未启动"};
    std::string failure;
    // With no account given, a listing failure returns its reason. In the second case, a failed
    // delete puts the system's text into the failure.
    EXPECT_FALSE(removeLogonTasksOf(tasks, std::nullopt, kExe, failure));
    EXPECT_EQ(failure, "服务未启动（0x80070422）");

    test::FakeLogonTasks stubborn;
    stubborn.add(logonTaskFor({"S-1", "PC\\alice"}, kExe));
    stubborn.deleteFailure = {false, 0x80070005u, "拒绝访问"};
    EXPECT_FALSE(removeLogonTasksOf(stubborn, std::nullopt, kExe, failure));
    EXPECT_NE(failure.find("拒绝访问"), std::string::npos);
}

} // namespace
} // namespace tar
