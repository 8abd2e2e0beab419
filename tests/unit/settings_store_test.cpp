/*
 * Tests SettingsStore over fakes for files, clock, code page, main view, control panel and
 * settings form. The fixture wires the activity log and the fake view to each other and gives the
 * store a control panel, but attaches the settings form only when a test calls openWindow.
 * loadSettings fills AppState's settings record from the ini file. With the form attached, it also
 * fills the form, or creates the file from the controls when none exists. saveSettings writes the
 * controls back with one file replacement and updates the record. applySettings derives the
 * existence flags, refreshes the panel and logs. Results are checked through the record, the fake
 * file contents, the replacement count and the tagged log lines.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "fakes/fake_clock.h"
#include "fakes/fake_code_page.h"
#include "fakes/fake_files.h"
#include "fakes/fake_main_view.h"
#include "settings/settings_store.h"

namespace tar {
namespace {

// The directory name holds spaces, an ampersand and non-ASCII characters. FakeFiles is built with
// it as the program's directory, and the ini path below is expected to sit inside it.
const std::string kProgramDir = "C:\\Program Files\\R&D 工具";
const std::string kIniPath = kProgramDir + "\\TesselAIRun.ini";

// Only refreshControls leaves a trace. ApplyDerivesTheFlagsAndLogs checks that each applySettings
// call adds exactly one refresh.
class FakeControlPanel : public ControlPanel {
  public:
    void refreshControls() override { ++refreshCount; }
    void disableControls(bool) override {}
    void disableBackendButton(BackendService) override {}
    int refreshCount = 0;
};

// The settings window's controls.
class FakeSettingsForm : public SettingsForm {
  public:
    bool isOpen() override { return open; }
    // Each call is recorded, and the controls take the filled values, so a later read returns
    // them. The controls hold five values and have no place for AIFileName.
    void fill(const Settings& settings) override {
        filled.push_back(settings);
        controls = {settings.TesselPath, settings.AIPath, settings.CloudUrl, settings.AutoRunAI,
                    settings.Guard};
    }
    SettingsFormValues read() override { return controls; }

    bool open = true;
    SettingsFormValues controls; // as designed: empty boxes, both toggles off
    std::vector<Settings> filled;
};

struct SettingsStoreFixture : ::testing::Test {
    // No settings form is attached here, so until openWindow runs the store behaves as with the
    // window closed.
    SettingsStoreFixture() {
        log.setView(&view);
        view.setLogSource(&log);
        store.setControlPanel(&panel);
    }
    // The log lines as "[tag] text", without the time.
    std::vector<std::string> logLines() {
        // Tags are two three-byte characters in brackets, so "[警告] 12:34:56  text" keeps bytes 0
        // to 8 ("[警告] ") and drops the time and the two spaces, bytes 9 to 18, giving "[警告] text".
        std::vector<std::string> lines;
        for (const auto& text : view.logTexts()) {
            lines.push_back(text.substr(0, 9) + text.substr(19));
        }
        return lines;
    }
    // Returns a copy of the record taken through its get, not a reference into the state.
    Settings settings() { return state.settings.get(); }
    // Attaches the form first and then locates the file. Tests that exercise the window-open paths
    // of loadSettings and saveSettings call this before them.
    void openWindow() {
        store.setSettingsForm(&form);
        store.locateSettingsFile();
    }

    test::FakeClock clock;
    ActivityLog log{clock};
    test::FakeMainView view;
    AppState state;
    // FakeFiles knows kProgramDir as the program's directory; LocatesTheFileBesideTheProgram
    // relies on this.
    test::FakeFiles files{kProgramDir};
    test::FakeCodePage codePage;
    FakeControlPanel panel;
    FakeSettingsForm form;
    // Declared after state, log, files and codePage, which it takes in its constructor, so they
    // are constructed before it.
    SettingsStore store{state, log, files, codePage};
};

// The path is the program's directory plus "\TesselAIRun.ini", and the section name is the same
// stem.
TEST_F(SettingsStoreFixture, LocatesTheFileBesideTheProgram) {
    store.locateSettingsFile();
    EXPECT_EQ(state.iniPath, kIniPath);
    EXPECT_EQ(state.iniSection, "TesselAIRun");
}

TEST_F(SettingsStoreFixture, ReadsEveryKeyConvertingFromCodePage936) {
    // "D:\服务\人工智能.py" in code page 936; "服" ends in 0x5C, which looks like a backslash.
    files.putFile(kIniPath, "[TesselAIRun]\r\nTesselPath=  D:\\srv\\start.bat  \r\n"
                            "AIPath=D:\\\xb7\xfe\xce\xf1\\\xc8\xcb\xb9\xa4\xd6\xc7\xc4\xdc.py\r\n"
                            "CloudUrl=cloud.example.com\r\nAutoRunAI=1\r\nGuard=0\r\n");
    // Besides decoding, the load trims the spaces around TesselPath and derives AIFileName from
    // AIPath with its extension kept. A pure read replaces no file and logs nothing.
    EXPECT_TRUE(store.loadSettings());
    Settings expected{"D:\\srv\\start.bat",
                      "D:\\服务\\人工智能.py",
                      "人工智能.py",
                      "cloud.example.com",
                      true,
                      false};
    EXPECT_EQ(settings(), expected);
    EXPECT_EQ(files.replaceCount(), 0);
    EXPECT_TRUE(logLines().empty());
}

TEST_F(SettingsStoreFixture, SwitchIsOnOnlyForOne) {
    struct Case {
        const char* line;
        bool on;
    } cases[] = {{"1", true},    {" 1 ", true}, {"\t1", true}, {"\"1\"", true}, {"true", false},
                 {"yes", false}, {"2", false},  {"", false},   {"01", false},   {"1 1", false}};
    for (const auto& c : cases) {
        // Each value goes into both keys and is loaded once with the switches off and once with
        // them on, so a value cannot pass by leaving the old state alone. Any present value other
        // than a bare, blank-padded, tab-led or quoted 1, even an empty one, turns a switch off
        // rather than keeping it.
        for (bool before : {false, true}) {
            state.settings.set(Settings{"", "", "", "", before, before});
            files.putFile(kIniPath, std::string("[TesselAIRun]\r\nAutoRunAI=") + c.line +
                                        "\r\nGuard=" + c.line + "\r\n");
            store.loadSettings();
            EXPECT_EQ(settings().AutoRunAI, c.on) << '[' << c.line << ']';
            EXPECT_EQ(settings().Guard, c.on) << '[' << c.line << ']';
        }
    }
}

TEST_F(SettingsStoreFixture, MissingKeysAndSectionKeepTheCurrentValues) {
    const Settings before{" D:\\a.bat", "C:\\ai\\old.py", "old.py", "http://old", true, true};
    // The second file puts another section with the same key first; only the TesselAIRun section's
    // value may be taken.
    for (const char* file : {"[TesselAIRun]\r\nAIPath=C:\\ai\\new.py\r\n",
                             "[Other]\r\nAIPath=x\r\n[TesselAIRun]\r\nAIPath=C:\\ai\\new.py\r\n"}) {
        state.settings.set(before);
        files.putFile(kIniPath, file);
        EXPECT_TRUE(store.loadSettings());
        // The current value is the default; it is trimmed like a read value.
        EXPECT_EQ(settings(),
                  (Settings{"D:\\a.bat", "C:\\ai\\new.py", "new.py", "http://old", true, true}));
    }
    state.settings.set(before);
    // This file has junk bytes and no TesselAIRun section. The record stays as it was, and
    // loadSettings still returns true because the file itself was read.
    files.putFile(kIniPath, "\x01\x02garbage\xff\xfe\r\n[Other]\r\nGuard=0");
    EXPECT_TRUE(store.loadSettings());
    EXPECT_EQ(settings(),
              (Settings{"D:\\a.bat", "C:\\ai\\old.py", "old.py", "http://old", true, true}));
}

// No file and no form: the load reports false, creates nothing, leaves the default record and
// stays silent.
TEST_F(SettingsStoreFixture, FirstStartWithoutAFileCreatesNone) {
    EXPECT_FALSE(store.loadSettings());
    EXPECT_EQ(files.file(kIniPath), std::nullopt);
    EXPECT_EQ(settings(), Settings{});
    EXPECT_TRUE(logLines().empty());
}

// The file is located and exists, but with the form closed, save touches neither the file nor the
// record.
TEST_F(SettingsStoreFixture, SaveDoesNothingWhileTheWindowIsClosed) {
    store.locateSettingsFile();
    files.putFile(kIniPath, "[TesselAIRun]\r\nGuard=1\r\n");
    store.setSettingsForm(&form);
    form.open = false;
    form.controls = {"x", "y", "z", true, false};
    store.saveSettings();
    EXPECT_EQ(files.file(kIniPath), "[TesselAIRun]\r\nGuard=1\r\n");
    EXPECT_EQ(settings(), Settings{});
    EXPECT_EQ(files.replaceCount(), 0);
}

// loadSettings still returns false, but with the form open it writes the file from the empty
// controls in the key order TesselPath, AIPath, CloudUrl, AutoRunAI, Guard. It does not fill the
// form.
TEST_F(SettingsStoreFixture, OpeningTheWindowWithoutAFileCreatesItFromTheControls) {
    openWindow();
    EXPECT_FALSE(store.loadSettings());
    EXPECT_EQ(files.file(kIniPath),
              "[TesselAIRun]\r\nTesselPath=\r\nAIPath=\r\nCloudUrl=\r\nAutoRunAI=0\r\nGuard=0\r\n");
    EXPECT_TRUE(form.filled.empty());
}

// Fill happens exactly once, with keys the file lacks kept at the default record's values.
TEST_F(SettingsStoreFixture, OpeningTheWindowFillsItFromTheFile) {
    openWindow();
    files.putFile(kIniPath, "[TesselAIRun]\r\nAIPath=C:\\ai\\main.py\r\nGuard=1\r\n");
    EXPECT_TRUE(store.loadSettings());
    ASSERT_EQ(form.filled.size(), 1u);
    EXPECT_EQ(form.filled[0], (Settings{"", "C:\\ai\\main.py", "main.py", "", false, true}));
}

// The comment line, the other section and the unknown Extra key survive. The existing key is found
// despite its case and surrounding spaces, and it is rewritten in place under the file's own
// spelling. Missing keys are appended at the end of the section in the fixed order, and values are
// encoded in code page 936. The whole save is one replacement, then a reload round-trips it.
TEST_F(SettingsStoreFixture, SaveRewritesOnlyItsKeysInCodePage936) {
    openWindow();
    files.putFile(kIniPath, "; written by hand\r\n[Other]\r\nGuard=1\r\n\r\n[TesselAIRun]\r\n"
                            "  aipath = old \r\nExtra=keep me\r\n");
    state.settings.set(Settings{"", "C:\\old.py", "old.py", "", false, false});
    // The Tessel path has an ampersand, parentheses and a non-ASCII name, and an empty CloudUrl is
    // still written as "CloudUrl=".
    form.controls = {"D:\\R&D (x86)\\启动.bat", "D:\\服务\\ai.py", "", true, false};
    store.saveSettings();
    EXPECT_EQ(files.file(kIniPath),
              "; written by hand\r\n[Other]\r\nGuard=1\r\n\r\n[TesselAIRun]\r\n"
              "aipath=D:\\\xb7\xfe\xce\xf1\\ai.py\r\nExtra=keep me\r\n"
              "TesselPath=D:\\R&D "
              "(x86)\\\xc6\xf4\xb6\xaf.bat\r\nCloudUrl=\r\nAutoRunAI=1\r\nGuard=0\r\n");
    // The record follows the controls, and the AI file name follows the new path.
    EXPECT_EQ(settings(),
              (Settings{"D:\\R&D (x86)\\启动.bat", "D:\\服务\\ai.py", "ai.py", "", true, false}));
    EXPECT_EQ(files.replaceCount(), 1);
    EXPECT_TRUE(logLines().empty());

    // What was saved reads back the same.
    EXPECT_TRUE(store.loadSettings());
    EXPECT_EQ(settings(),
              (Settings{"D:\\R&D (x86)\\启动.bat", "D:\\服务\\ai.py", "ai.py", "", true, false}));
}

TEST_F(SettingsStoreFixture, SaveWritesEveryValueOnOneLine) {
    openWindow();
    files.putFile(kIniPath, "[TesselAIRun]\r\nAIPath=old\r\n");
    // Bare CR, bare LF and CRLF are all removed, so no box can start a new line in the file.
    // AIFileName comes from the joined path "C:\a.pyC:\b.py", whose last backslash leaves "b.py".
    form.controls = {"D:\\a.bat\r\nD:\\b.bat\r\n", "C:\\a.py\nC:\\b.py", "http://h\r/x", false,
                     true};
    store.saveSettings();
    EXPECT_EQ(files.file(kIniPath),
              "[TesselAIRun]\r\nAIPath=C:\\a.pyC:\\b.py\r\nTesselPath=D:\\a.batD:\\b.bat\r\n"
              "CloudUrl=http://h/x\r\nAutoRunAI=0\r\nGuard=1\r\n");
    // The record holds what the file holds.
    EXPECT_EQ(settings(), (Settings{"D:\\a.batD:\\b.bat", "C:\\a.pyC:\\b.py", "b.py", "http://h/x",
                                    false, true}));
}

TEST_F(SettingsStoreFixture, SaveKeepsAUtf8FileInUtf8) {
    openWindow();
    // A file that starts with the UTF-8 byte-order mark is read as UTF-8. The save keeps the mark
    // and writes UTF-8 instead of code page 936.
    files.putFile(kIniPath, "\xEF\xBB\xBF[TesselAIRun]\r\nAIPath=D:\\旧.py\r\n");
    EXPECT_TRUE(store.loadSettings());
    EXPECT_EQ(settings().AIPath, "D:\\旧.py");
    form.controls.aiPath = "D:\\新.py";
    store.saveSettings();
    EXPECT_EQ(files.file(kIniPath), "\xEF\xBB\xBF[TesselAIRun]\r\nAIPath=D:\\新.py\r\n"
                                    "TesselPath=\r\nCloudUrl=\r\nAutoRunAI=0\r\nGuard=0\r\n");
}

TEST_F(SettingsStoreFixture, AFailedSaveKeepsTheOldFileAndSaysSo) {
    const std::string old = "[TesselAIRun]\r\nGuard=1\r\n";
    // Both failures, writes failing and the file locked, must leave the old bytes and log one save
    // warning. Each pass clears the view's lines and turns write failures off before the next.
    for (int how = 0; how < 2; ++how) {
        SCOPED_TRACE(how == 0 ? "writes fail" : "file locked");
        openWindow();
        files.putFile(kIniPath, old);
        if (how == 0) {
            files.failWrites(true);
        } else {
            files.lock(kIniPath);
        }
        form.controls = {"a", "b", "c", false, false};
        store.saveSettings();
        EXPECT_EQ(files.file(kIniPath), old);
        EXPECT_EQ(logLines(), std::vector<std::string>{"[警告] —☆　设置文件无法保存　☆—"});
        view.lines.clear();
        files.failWrites(false);
    }
}

TEST_F(SettingsStoreFixture, ASettingsFileThatIsADirectoryCountsAsMissing) {
    // A directory at the ini path reads as no file. With the window closed, this is silent.
    files.putDirectory(kIniPath);
    EXPECT_FALSE(store.loadSettings());
    EXPECT_TRUE(logLines().empty());

    openWindow();
    // With the window open, the load tries to create the file from the controls; that fails on the
    // directory and logs the save warning.
    EXPECT_FALSE(store.loadSettings());
    EXPECT_EQ(logLines(), std::vector<std::string>{"[警告] —☆　设置文件无法保存　☆—"});
}

// Unlike a missing file, a locked one is not recreated from the controls even with the window
// open. The load returns false, keeps the record, skips fill and logs the read warning, in both
// passes.
TEST_F(SettingsStoreFixture, AnUnreadableFileIsNeitherReadNorOverwritten) {
    const std::string old = "[TesselAIRun]\r\nGuard=1\r\n";
    files.putFile(kIniPath, old);
    files.lock(kIniPath);
    const Settings before{"a", "b", "b", "c", true, false};
    for (bool windowOpen : {false, true}) {
        if (windowOpen) {
            openWindow();
        }
        state.settings.set(before);
        EXPECT_FALSE(store.loadSettings());
        EXPECT_EQ(settings(), before);
        EXPECT_TRUE(form.filled.empty());
        EXPECT_EQ(files.replaceCount(), 0);
        EXPECT_EQ(logLines(), std::vector<std::string>{"[警告] —☆　设置文件无法读取　☆—"});
        view.lines.clear();
    }
}

TEST_F(SettingsStoreFixture, ApplyDerivesTheFlagsAndLogs) {
    files.putFile("D:\\srv\\start.bat", "");
    files.putFile("C:\\ai\\main.py", "");
    files.putDirectory("C:\\ai");
    const std::string updated = "[成功] ～★　软件设置已更新　★～";
    struct Case {
        const char* tessel;
        const char* ai;
        const char* cloud;
        bool tesselExists, aiExists, cloudSet;
        // The cases cover: an existing file flags true, a directory flags false, and a wildcard
        // counts when it matches a file. CloudUrl counts as set for any non-empty text, even one
        // space. The two extra warnings appear only when the Tessel file is missing but the AI
        // file exists.
        std::vector<std::string> lines;
    } cases[] = {
        {"D:\\srv\\start.bat", "C:\\ai\\main.py", "http://x", true, true, true, {updated}},
        {"",
         "C:\\ai\\main.py",
         "",
         false,
         true,
         false,
         {updated, "[警告] —☆　Tessel DRX 运行文件不存在　☆—",
          "[警告] —☆　将以独立 AI 运行方式启动　☆—"}},
        {"D:\\srv\\start.bat", "C:\\ai", "cloud.example.com", true, false, true, {updated}},
        {"D:\\missing.bat", "", " ", false, false, true, {updated}},
        {"D:\\srv\\*.bat", "C:\\ai\\*.py", "", true, true, false, {updated}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.tessel) + " | " + c.ai);
        state.settings.set(Settings{c.tessel, c.ai, "", c.cloud, false, false});
        const int refreshesBefore = panel.refreshCount;
        store.applySettings();
        EXPECT_EQ(state.tesselFileExists, c.tesselExists);
        EXPECT_EQ(state.aiFileExists, c.aiExists);
        EXPECT_EQ(state.cloudUrlSet, c.cloudSet);
        EXPECT_EQ(panel.refreshCount, refreshesBefore + 1);
        EXPECT_EQ(logLines(), c.lines);
        view.lines.clear();
    }
}

TEST_F(SettingsStoreFixture, ApplyWorksBeforeTheMainWindowIsWired) {
    // Without a panel, applySettings has nothing to refresh but still logs the update.
    store.setControlPanel(nullptr);
    store.applySettings();
    EXPECT_EQ(logLines(), std::vector<std::string>{"[成功] ～★　软件设置已更新　★～"});
}

// The start-up thread loads and applies while the service threads read the record and the
// flags; the thread sanitizer watches this run.
TEST_F(SettingsStoreFixture, LoadApplyAndReadersOnSeveralThreads) {
    // The reader may see the record before the first load, with an empty TesselPath, or after it,
    // never a partly written path.
    files.putFile(kIniPath, "[TesselAIRun]\r\nTesselPath=D:\\srv\\start.bat\r\nGuard=1\r\n");
    files.putFile("D:\\srv\\start.bat", "");
    std::atomic<bool> done{false};
    std::thread reader([&] {
        while (!done) {
            Settings seen = state.settings.get();
            EXPECT_TRUE(seen.TesselPath.empty() || seen.TesselPath == "D:\\srv\\start.bat");
            (void)state.tesselFileExists.load();
        }
    });
    std::thread applier([&] {
        for (int i = 0; i < 200; ++i) {
            store.applySettings();
        }
    });
    for (int i = 0; i < 200; ++i) {
        EXPECT_TRUE(store.loadSettings());
    }
    applier.join();
    done = true;
    reader.join();
    // The applier may have finished before any load took effect, so one more apply after all loads
    // makes the flag reflect the loaded path.
    store.applySettings();
    EXPECT_TRUE(state.tesselFileExists);
    EXPECT_TRUE(settings().Guard);
}

} // namespace
} // namespace tar
