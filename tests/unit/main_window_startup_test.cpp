/*
 * Drives the application's start-up, from the main window being created through loading the
 * settings, the optional auto-start, the user's handlers and the exit, over a fake clock, threads,
 * shell, view and toolkit. StartupFixture wires these fakes into one Application and scripts the
 * settings loader, so each test chooses the auto-start by setting autoRun before
 * onMainWindowCreated. Background work runs on the fake threads, so tests call joinAll before they
 * check state. QueuedInterfaceThread holds posted interface work until runQueued, which lets a
 * test act between an auto-start being queued and it running. The parameterised exit tests check
 * that an exit at any of three start-up moments starts nothing, and the last test checks that the
 * log file mirrors the window's log.
 */
#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <vector>

#include "app/application.h"
#include "fakes/fake_clock.h"
#include "fakes/fake_log_files.h"
#include "fakes/fake_main_view.h"
#include "fakes/fake_threads.h"
#include "fakes/fake_toolkit.h"
#include "main_window_fakes.h"
#include "services_fixture.h"

namespace tar {
namespace {

using test::Balloon;

// The parts of the system the application's logic never reaches directly (the toolkit does).
struct UnusedSystem : Waiter, Processes, WindowSystem, Files, CodePage {
    // Reaching this wait fails the test, while the stop-aware wait below only reports false.
    void wait(std::int64_t) override { ADD_FAILURE(); }
    bool waitUnlessStopped(std::int64_t, std::stop_token) override { return false; }
    std::shared_ptr<ProcessHandle> open(ProcessId) override { return nullptr; }
    std::shared_ptr<ProcessHandle> create(const std::string&, const std::string*,
                                          const std::string&) override {
        // Creating a process here fails the test; the starts the tests count are the ones the fake
        // toolkit records.
        ADD_FAILURE();
        return nullptr;
    }
    std::string environmentVariable(const std::string&) override { return {}; }
    std::vector<WindowRecord> topLevelWindows() override { return {}; }
    WindowHandle rootOwner(WindowHandle) override { return 0; }
    WindowHandle consoleWindowOf(ProcessId) override { return 0; }
    bool isWindow(WindowHandle) override { return false; }
    bool isVisible(WindowHandle) override { return false; }
    void showAsync(WindowHandle, bool) override {}
    void bringToFront(WindowHandle) override {}
    unsigned scanCode(unsigned) override { return 0; }
    void postKey(WindowHandle, bool, unsigned, std::uint32_t) override {}
    void postClose(WindowHandle) override {}
    PathKind findFirst(const std::string&) override { return PathKind::Missing; }
    bool isDirectory(const std::string&) override { return false; }
    std::optional<std::string> readBytes(const std::string&) override { return {}; }
    bool replaceBytes(const std::string&, const std::string&) override { return false; }
    std::string programDirectory() override { return "C:\\Program"; }
    // Both conversions hand the text back unchanged, so any text passed through them keeps the
    // form it had.
    std::string cp936ToUtf8(std::string_view bytes) override { return std::string(bytes); }
    std::string utf8ToCp936(std::string_view text, bool*) override { return std::string(text); }
};

struct StartupFixture : ::testing::Test {
    // Fields are built in declaration order and destroyed in reverse, so app, declared last, is
    // destroyed before the fakes it was given.
    StartupFixture() {
        view.setLogSource(&app.log());
        app.setSettingsLoader(&loader);
        // onLoad reads autoRun at load time, so a test must set autoRun before onMainWindowCreated
        // for it to count.
        loader.onLoad = [this] {
            Settings settings;
            settings.TesselPath = "C:\\Tessel\\start.bat";
            settings.AIPath = "C:\\AI\\ai.exe";
            settings.AutoRunAI = autoRun;
            app.state().settings.set(settings);
        };
        // Applying marks both program files as present and refreshes the controls, which leaves
        // the start button enabled when there is no auto-start.
        loader.onApply = [this] {
            app.state().tesselFileExists = true;
            app.state().aiFileExists = true;
            app.controls().refreshControls();
        };
    }
    // Joining here keeps background threads from outliving the members they use.
    ~StartupFixture() override { threads.joinAll(); }

    std::vector<std::string> logTexts() {
        std::vector<std::string> texts;
        for (const auto& line : view.logTexts()) {
            // A tagged window line is "[tag] ", an eight-character time and two more characters
            // before the text. For example "[x] 12:34:56  hi" finds "] " at 3 and keeps everything
            // from 3 + 12 = 15, which is "hi".
            texts.push_back(line.substr(line.find("] ") + 2 + 8 + 2));
        }
        return texts;
    }

    // Copied into AutoRunAI by the loader's onLoad.
    bool autoRun = false;
    test::FakeClock clock;
    test::FakeThreads threads;
    test::FakeShell shell;
    UnusedSystem system;
    // The single UnusedSystem object serves as every system interface the platform takes besides
    // the clock, threads and shell.
    Platform platform{clock, system, threads, system, system, system, system, shell};
    test::FakeMainView view;
    test::FakeToolkit toolkit{clock};
    test::EventTrail trail;
    test::FakeSettingsLoader loader{trail};
    Application app{platform, view, toolkit};
};

TEST_F(StartupFixture, AutoStartHidesTheWindowAndStartsTheServicesAfterTheSettings) {
    autoRun = true;

    app.startup().onMainWindowCreated("1.0.0.1");
    threads.joinAll();

    EXPECT_FALSE(view.visible);
    // One balloon as the background start begins and one when it completes, with their two display
    // times.
    EXPECT_EQ(view.balloons,
              (std::vector<Balloon>{{"Tessel AI 后台管理", "正在后台自动启动服务", 1, 3000},
                                    {"Tessel AI 后台管理", "后台服务启动完成", 1, 5000}}));
    // Settings are loaded and then applied exactly once, before the services start.
    EXPECT_EQ(trail.events, (std::vector<std::string>{"load", "apply"}));
    const auto texts = logTexts();
    // The five banner lines come first, so index 5 is the first line of the start sequence.
    ASSERT_EQ(texts.size(), 5u + 7u) << "the banner, then one whole start sequence";
    EXPECT_EQ(texts[5], "～★　后台服务启动开始　★～");
    EXPECT_EQ(texts.back(), "～★　后台服务启动完成　★～");
    EXPECT_TRUE(app.state().servicesStarted);
    // The pid the state records for the AI service must belong to a process the fake toolkit still
    // runs.
    EXPECT_TRUE(toolkit.running(app.state().ai.get().process.pid));
}

TEST_F(StartupFixture, WithoutAutoStartTheWindowStaysAndNothingStarts) {
    app.startup().onMainWindowCreated("1.0.0.1");
    threads.joinAll();

    EXPECT_TRUE(view.visible);
    EXPECT_TRUE(view.balloons.empty());
    EXPECT_EQ(logTexts().size(), 5u);
    // Without auto-start, the toolkit has no record of any start.
    EXPECT_TRUE(toolkit.started().empty());
    // The applied settings left the start button ready, with the focus.
    EXPECT_TRUE(view.controls.start.enabled);
    EXPECT_TRUE(view.focusedStart);
}

TEST_F(StartupFixture, TheHandlersDriveTheSameStateAsTheSequences) {
    app.startup().onMainWindowCreated("1.0.0.1");
    threads.joinAll();

    app.handlers().onStartClicked();
    threads.joinAll();
    EXPECT_TRUE(app.state().servicesStarted);
    EXPECT_TRUE(app.controls().isEnabled(Command::Stop));

    app.handlers().onDestroying();
    threads.joinAll();
    EXPECT_TRUE(view.trayIconRemoved);
    // Destroying the window ends both started services.
    EXPECT_TRUE(toolkit.ended().size() == 2u);
}

// Runs posted work when the test says, as the interface thread does after what it is handling.
struct QueuedInterfaceThread : InterfaceThread {
    // Work from any thread is only stored, under the mutex; nothing runs here.
    void post(std::function<void()> work) override {
        std::lock_guard lock(mutex);
        queued.push_back(std::move(work));
    }
    void runQueued() {
        std::vector<std::function<void()>> work;
        {
            std::lock_guard lock(mutex);
            // Swapping the queue out under the lock and running it after the lock is released lets
            // work post more work without deadlocking; that new work waits for the next runQueued.
            work.swap(queued);
        }
        for (auto& item : work) {
            item();
        }
    }
    std::mutex mutex;
    std::vector<std::function<void()>> queued;
};

// The settings window runs its own message loop: an auto-start still queued for the interface
// thread would run inside it. So the settings open only once the auto-start has been given.
TEST_F(StartupFixture, SettingsStayShutWhileTheAutoStartIsQueued) {
    autoRun = true;
    QueuedInterfaceThread interfaceThread;
    app.startup().setInterfaceThread(&interfaceThread);
    test::FakeSettingsDialog dialog{trail};
    app.setSettingsDialog(&dialog);

    app.startup().onMainWindowCreated("1.0.0.1");
    threads.joinAll();
    // The settings command is enabled, yet the click leaves no "dialog" event in the trail while
    // the auto-start is still queued.
    ASSERT_TRUE(app.controls().isEnabled(Command::Settings));
    app.handlers().onSettingsClicked();
    EXPECT_EQ(trail.events, (std::vector<std::string>{"load", "apply"})) << "no dialog";

    // Running the queue gives the auto-start, which decides start-up and starts the services.
    interfaceThread.runQueued();
    threads.joinAll();
    EXPECT_TRUE(app.state().servicesStarted);
    EXPECT_TRUE(app.state().startupDecided);
}

// A start has been given but its thread has not yet locked the controls (another start still
// holds the start lock): the settings must not open beside it.
TEST_F(StartupFixture, SettingsStayShutWhileAGivenStartHasYetToLockTheControls) {
    test::FakeSettingsDialog dialog{trail};
    app.setSettingsDialog(&dialog);
    app.startup().onMainWindowCreated("1.0.0.1");
    threads.joinAll();
    {
        // Holding startLock stalls the start thread before it locks the controls, so the settings
        // click lands in exactly that gap.
        std::unique_lock heldElsewhere(app.state().startLock);
        app.handlers().onStartClicked();
        ASSERT_TRUE(app.controls().isEnabled(Command::Settings));
        app.handlers().onSettingsClicked();
    }
    // The lock was released at the end of the block, so the stalled start can now finish.
    threads.joinAll();
    EXPECT_TRUE(app.state().servicesStarted);
    app.handlers().onStopClicked();
    threads.joinAll();
    // After the stop, the click opens the dialog, and closing it applies the settings again,
    // giving the second "apply".
    app.handlers().onSettingsClicked();
    EXPECT_EQ(trail.events, (std::vector<std::string>{"load", "apply", "dialog", "apply"}))
        << "no dialog beside the start, one after the stop";
}

TEST_F(StartupFixture, WithoutAutoStartTheSettingsOpenOnceTheSettingsAreApplied) {
    test::FakeSettingsDialog dialog{trail};
    app.setSettingsDialog(&dialog);
    app.startup().onMainWindowCreated("1.0.0.1");
    threads.joinAll();
    // With no auto-start and nothing running, the click opens the dialog at once.
    app.handlers().onSettingsClicked();
    EXPECT_EQ(trail.events, (std::vector<std::string>{"load", "apply", "dialog", "apply"}));
}

// Where the start-up thread is when the exit is chosen.
enum class ExitMoment { WhileLoadingTheSettings, BeforeTheQueuedAutoStart, WhileTheAutoStartRuns };

class ExitDuringStartup : public StartupFixture,
                          public ::testing::WithParamInterface<ExitMoment> {};

TEST_P(ExitDuringStartup, IsUsableAndNoStartFollows) {
    autoRun = true;
    QueuedInterfaceThread interfaceThread;
    app.startup().setInterfaceThread(&interfaceThread);
    test::Gate loading;
    // In the loading case, the loader stops at the gate until the test opens it, so the exit is
    // chosen in the middle of the load. The other cases open the gate at once, so loading never
    // waits.
    if (GetParam() == ExitMoment::WhileLoadingTheSettings) {
        const auto load = loader.onLoad;
        loader.onLoad = [&, load] {
            loading.pass();
            load();
        };
    } else {
        loading.open();
    }
    // A failed ASSERT_TRUE returns only from this lambda, which skips onDestroying while the test
    // goes on to its checks.
    auto chooseExit = [this] {
        // The window has just shown: the exit is usable.
        ASSERT_TRUE(app.handlers().onExitChosen());
        app.handlers().onDestroying();
    };

    app.startup().onMainWindowCreated("1.0.0.1");
    switch (GetParam()) {
    case ExitMoment::WhileLoadingTheSettings:
        // Blocks until the start-up thread is inside the load, held at the gate.
        loading.waitForArrivals(1);
        chooseExit();
        loading.open();
        threads.joinAll();
        interfaceThread.runQueued();
        break;
    case ExitMoment::BeforeTheQueuedAutoStart:
        // Start-up has finished and the auto-start sits queued; running it after the exit must
        // start nothing.
        threads.joinAll();
        chooseExit();
        interfaceThread.runQueued();
        break;
    case ExitMoment::WhileTheAutoStartRuns:
        // The start command is given; its thread is held before it locks anything (it waits
        // for startLock) while the exit is chosen.
        threads.joinAll();
        // Holding startLock before running the queue lets the auto-start be given but stalled.
        app.state().startLock.lock();
        interfaceThread.runQueued();
        chooseExit();
        app.state().startLock.unlock();
        break;
    }
    threads.joinAll();

    EXPECT_TRUE(toolkit.started().empty());
    EXPECT_FALSE(app.state().servicesStarted);
    for (const auto& text : logTexts()) {
        // No log line may contain the word "启动", which the start lines share.
        EXPECT_EQ(text.find("启动"), std::string::npos) << text;
    }
    // In the last moment the auto-start had already been given, so its balloon may have shown;
    // only the earlier moments require none.
    if (GetParam() != ExitMoment::WhileTheAutoStartRuns) {
        EXPECT_TRUE(view.balloons.empty()) << "no auto-start after the exit";
    }
    EXPECT_TRUE(view.trayIconRemoved);
}

INSTANTIATE_TEST_SUITE_P(Moments, ExitDuringStartup,
                         ::testing::Values(ExitMoment::WhileLoadingTheSettings,
                                           ExitMoment::BeforeTheQueuedAutoStart,
                                           ExitMoment::WhileTheAutoStartRuns),
                         [](const auto& param) {
                             // Gives each instance a readable name suffix; the final return covers
                             // values outside the three listed.
                             switch (param.param) {
                             case ExitMoment::WhileLoadingTheSettings:
                                 return "WhileLoadingTheSettings";
                             case ExitMoment::BeforeTheQueuedAutoStart:
                                 return "BeforeTheQueuedAutoStart";
                             case ExitMoment::WhileTheAutoStartRuns:
                                 return "WhileTheAutoStartRuns";
                             }
                             return "";
                         });

TEST_F(StartupFixture, ARunInTheLogFileOpensWithTheBannerAndEndsWithTheExitLine) {
    test::FakeLogFiles files;
    files.putDirectory("C:\\Program");
    // The log file is written under the logs folder of the program directory the test made
    // present.
    LogFile logFile(files, clock, app.log(), "C:\\Program\\logs");
    app.setLogFile(&logFile);
    logFile.start();

    app.startup().onMainWindowCreated("1.0.0.1");
    threads.joinAll();
    app.handlers().onStartClicked();
    threads.joinAll();
    app.handlers().onDestroying();
    threads.joinAll();
    // finish runs before the file is read; the exit line checked at the end must be the last thing
    // written.
    app.finish();
    app.setLogFile(nullptr);

    const auto bytes = files.file("C:\\Program\\logs\\TesselAIRun-2026-12-13.log");
    ASSERT_TRUE(bytes);
    // Everything the window got, in its order, each with the date; the exit line last.
    std::string expected = "\xEF\xBB\xBF";
    for (const auto& line : view.logTexts()) {
        const auto close = line.find("] ");
        // A tagged line "[x] 12:34:56  hi" is written as the date followed by "12:34:56 [x] hi";
        // an untagged banner line gets the date and a fixed time in front of it. Each line ends
        // with CRLF.
        expected += line[0] == '['
                        ? "2026-12-13 " + line.substr(close + 2, 8) + " " +
                              line.substr(0, close + 1) + " " + line.substr(close + 2 + 8 + 2)
                        : "2026-12-13 08:05:03 " + line;
        expected += "\r\n";
    }
    EXPECT_EQ(*bytes, expected);
    // In the window, the banner comes first and the tagged exit line comes last.
    EXPECT_EQ(view.logTexts().front(), "～★　欢迎使用 Tessel AI 后台管理　★～");
    EXPECT_TRUE(view.logTexts().back().starts_with("[提示] "));
    EXPECT_TRUE(bytes->ends_with(" [提示] ～★　后台管理已退出　★～\r\n"));
}

} // namespace
} // namespace tar
