/*
 * Exercises SettingsEditor against a scripted settings window, fake files and a fake code page,
 * with a real SettingsStore saving into the program folder's ini file. The editor checks the
 * form's boxes one after another (Tessel path, AI path, web address, characters the code page
 * cannot hold) and asks the window whether to go on after each problem. Drops and saves strip line
 * breaks, and a save writes the ini file and closes the window only when every check passes or
 * every question gets Yes. Each test builds a fresh fixture, so calling onCreated first is what
 * loads the form from the store.
 */
#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <string>
#include <vector>

#include "fakes/fake_clock.h"
#include "fakes/fake_code_page.h"
#include "fakes/fake_files.h"
#include "fakes/fake_main_view.h"
#include "settings/settings_editor.h"

namespace tar {
namespace {

// Every path the store reads or writes lies under this folder, which the fake files are rooted at.
const std::string kProgramDir = "C:\\TesselAIRun";
const std::string kIniPath = kProgramDir + "\\TesselAIRun.ini";

// The settings window: its boxes, its toggles and the questions it was asked, answered from a
// script (Yes when the script has run out).
class FakeSettingsWindow : public SettingsControls, public SettingsForm {
  public:
    // operator[] adds an empty entry for a box that was never set, so an unset box reads as empty
    // text.
    std::string boxText(SettingsBox box) override { return boxes[box]; }
    void setBoxText(SettingsBox box, const std::string& text) override { boxes[box] = text; }
    // Every question is recorded in order, so tests can compare the full sequence of prompts, not
    // just the result.
    bool askToContinue(const std::string& question) override {
        questions.push_back(question);
        // An exhausted script answers Yes, so cases that expect no question need no answers.
        if (answers.empty()) {
            return true;
        }
        bool answer = answers.front();
        answers.pop_front();
        return answer;
    }
    void close() override { open = false; }

    bool isOpen() override { return open; }
    // Called by the store when it loads settings into the form; mirrors them into the boxes and
    // the two toggles.
    void fill(const Settings& settings) override {
        boxes[SettingsBox::Tessel] = settings.TesselPath;
        boxes[SettingsBox::AI] = settings.AIPath;
        boxes[SettingsBox::Web] = settings.CloudUrl;
        autoRun = settings.AutoRunAI;
        guard = settings.Guard;
    }
    // Returns the raw box texts without trimming, so any cleanup seen in the ini file comes from
    // the editor or store.
    SettingsFormValues read() override {
        return {boxes[SettingsBox::Tessel], boxes[SettingsBox::AI], boxes[SettingsBox::Web],
                autoRun, guard};
    }

    std::map<SettingsBox, std::string> boxes;
    bool autoRun = false, guard = false, open = true;
    std::deque<bool> answers;
    std::vector<std::string> questions;
};

struct EditorFixture : ::testing::Test {
    // The view and log point at each other before any test runs, and the store gets the window as
    // its form so loading fills the boxes.
    EditorFixture() {
        log.setView(&view);
        view.setLogSource(&log);
        store.setSettingsForm(&window);
        // Both run files exist from the start, so these exact paths pass the file checks unless a
        // test names another one.
        files.putFile("D:\\srv\\start.bat", "");
        files.putFile("C:\\ai\\main.py", "");
    }
    void setBoxes(const std::string& tessel, const std::string& ai, const std::string& web) {
        window.boxes = {
            {SettingsBox::Tessel, tessel}, {SettingsBox::AI, ai}, {SettingsBox::Web, web}};
    }

    test::FakeClock clock;
    ActivityLog log{clock};
    test::FakeMainView view;
    AppState state;
    test::FakeFiles files{kProgramDir};
    test::FakeCodePage codePage;
    FakeSettingsWindow window;
    SettingsStore store{state, log, files, codePage};
    // The editor sees the same window as the store, once as controls and questions and once as a
    // form.
    SettingsEditor editor{window, store, files, codePage};
};

// One validation scenario: box texts, the scripted answers, the expected result and the exact
// questions asked.
struct ValidateCase {
    const char* name;
    const char* tessel;
    const char* ai;
    const char* web;
    std::deque<bool> answers;
    bool result;
    std::vector<std::string> questions;
};

class Validate : public EditorFixture, public ::testing::WithParamInterface<ValidateCase> {};

// Checks both the verdict and the prompts, so a check that is skipped or asked twice also fails
// the case.
TEST_P(Validate, AsksInOrderAndStopsAtTheFirstNo) {
    const auto& c = GetParam();
    setBoxes(c.tessel, c.ai, c.web);
    window.answers = c.answers;
    EXPECT_EQ(editor.validateSettingsForm(), c.result) << c.name;
    EXPECT_EQ(window.questions, c.questions) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Validate,
    ::testing::Values(
        ValidateCase{
            "all good", "D:\\srv\\start.bat", "C:\\ai\\main.py", "http://h:8080", {}, true, {}},
        ValidateCase{"empty Tessel path asks nothing", "", "C:\\ai\\main.py", "", {}, true, {}},
        ValidateCase{"empty AI path asks", "", "", "", {true}, true, {kAskAIMissing}},
        ValidateCase{
            "wildcard that finds a file", "D:\\srv\\*.bat", "C:\\ai\\m?in.py", "", {}, true, {}},
        ValidateCase{"a folder is not a run file",
                     "D:\\srv",
                     "C:\\ai\\main.py",
                     "",
                     {false},
                     false,
                     {kAskTesselMissing}},
        ValidateCase{"No to the first stops the rest",
                     "D:\\missing.bat",
                     "",
                     "ftp://x",
                     {false},
                     false,
                     {kAskTesselMissing}},
        ValidateCase{"Yes goes on to the next",
                     "D:\\missing.bat",
                     "",
                     "ftp://x",
                     {true, true, false},
                     false,
                     {kAskTesselMissing, kAskAIMissing, kAskNotAnAddress}},
        ValidateCase{"HTTP in capitals", "", "C:\\ai\\main.py", "HTTPS://H", {}, true, {}},
        ValidateCase{
            "begins with the four letters", "", "C:\\ai\\main.py", "httpfoo", {}, true, {}},
        ValidateCase{"bare host name",
                     "",
                     "C:\\ai\\main.py",
                     "cloud.example.com",
                     {true},
                     true,
                     {kAskNotAnAddress}},
        ValidateCase{"shorter than four bytes",
                     "",
                     "C:\\ai\\main.py",
                     "htt",
                     {false},
                     false,
                     {kAskNotAnAddress}},
        ValidateCase{"full-width letters are not http",
                     "",
                     "C:\\ai\\main.py",
                     "ｈｔｔｐ://x",
                     {false},
                     false,
                     {kAskNotAnAddress}},
        ValidateCase{"a character code page 936 cannot hold",
                     "",
                     "C:\\ai\\main.py",
                     "http://한국.example",
                     {false},
                     false,
                     {kAskUnsavableCharacters}},
        ValidateCase{"Yes saves it anyway",
                     "",
                     "C:\\ai\\main.py",
                     "http://😀",
                     {true},
                     true,
                     {kAskUnsavableCharacters}}),
    [](const ::testing::TestParamInfo<ValidateCase>& param) {
        // Test names may hold only letters, digits and underscores, so every other byte, each byte
        // of a multibyte character included, becomes '_'; the cast keeps bytes above 127 from
        // reaching isalnum as negative values.
        std::string name;
        for (char ch : std::string(param.param.name)) {
            name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        }
        return name;
    });

// The Tessel path exists, so only the AI check asks; its No ends validation before the web box is
// touched.
TEST_F(EditorFixture, ExaminedBoxesShowTheirTrimmedTextEvenAfterANo) {
    setBoxes("  D:\\srv\\start.bat  ", "  C:\\ai\\gone.py ", "  ftp://x  ");
    window.answers = {false};
    EXPECT_FALSE(editor.validateSettingsForm());
    EXPECT_EQ(window.boxes[SettingsBox::Tessel], "D:\\srv\\start.bat");
    EXPECT_EQ(window.boxes[SettingsBox::AI], "C:\\ai\\gone.py");
    // An unexamined box keeps its blanks: trimming happens only for a box as its check runs.
    EXPECT_EQ(window.boxes[SettingsBox::Web], "  ftp://x  "); // never examined
}

TEST_F(EditorFixture, DropsFillTheBoxes) {
    editor.onCreated();
    setBoxes("old", "old", "old");
    // The CR LF at the end of the drop is removed, not kept as part of the path.
    editor.onTextDropped(SettingsBox::AI, "C:\\ai\\main.py\r\n");
    EXPECT_EQ(window.boxes[SettingsBox::AI], "C:\\ai\\main.py");
    // Every kind of line break goes, LF-only and lone CR included.
    editor.onTextDropped(SettingsBox::Web, "http://a\r\n/b\n\r/c\rd\n");
    // Each CR and LF is removed on its own, so "\n\r" and a lone CR vanish without leaving any
    // character behind.
    EXPECT_EQ(window.boxes[SettingsBox::Web], "http://a/b/cd");

    // Ampersand, brackets, blanks and non-ASCII characters in a dropped path are kept exactly as
    // dropped.
    editor.onFilesDropped(SettingsBox::Tessel, {"D:\\R&D (x86)\\启动.bat"});
    EXPECT_EQ(window.boxes[SettingsBox::Tessel], "D:\\R&D (x86)\\启动.bat");
    // A path box names one run file: of several dropped files the first one counts.
    editor.onFilesDropped(SettingsBox::AI, {"C:\\a.py", "C:\\b.py"});
    EXPECT_EQ(window.boxes[SettingsBox::AI], "C:\\a.py");
    // The address box takes no files.
    editor.onFilesDropped(SettingsBox::Web, {"C:\\a.py"});
    EXPECT_EQ(window.boxes[SettingsBox::Web], "http://a/b/cd");
    // An empty drop changes nothing.
    editor.onFilesDropped(SettingsBox::AI, {});
    EXPECT_EQ(window.boxes[SettingsBox::AI], "C:\\a.py");

    // The dropped files are made to exist so the save passes every check without a question.
    files.putFile("D:\\R&D (x86)\\启动.bat", "");
    files.putFile("C:\\a.py", "");
    editor.onSaveClicked();
    EXPECT_TRUE(window.questions.empty());
    // The file holds the Tessel path as the code page's bytes, not as the text the drop gave the
    // box.
    EXPECT_EQ(files.file(kIniPath),
              "[TesselAIRun]\r\nTesselPath=D:\\R&D (x86)\\\xc6\xf4\xb6\xaf.bat\r\n"
              "AIPath=C:\\a.py\r\nCloudUrl=http://a/b/cd\r\n"
              "AutoRunAI=0\r\nGuard=0\r\n");
}

// Unlike drops, text set directly in a box still holds breaks, so the save must clean it itself.
TEST_F(EditorFixture, LineBreaksInTheBoxesNeverReachTheFile) {
    editor.onCreated();
    files.putFile("C:\\ai\\main.py", "");
    // Set or pasted text, not a drop: single-line boxes can still hold line breaks.
    setBoxes(" D:\\srv\\\nstart.bat\r\n", "C:\\ai\\main.py\r\n", "http://h\n/x\r");
    editor.onSaveClicked();
    EXPECT_TRUE(window.questions.empty());
    EXPECT_FALSE(window.open);
    // The saved, cleaned text is written back into each box, blanks and breaks removed.
    EXPECT_EQ(window.boxes[SettingsBox::Tessel], "D:\\srv\\start.bat");
    EXPECT_EQ(window.boxes[SettingsBox::AI], "C:\\ai\\main.py");
    EXPECT_EQ(window.boxes[SettingsBox::Web], "http://h/x");
    EXPECT_EQ(files.file(kIniPath), "[TesselAIRun]\r\nTesselPath=D:\\srv\\start.bat\r\n"
                                    "AIPath=C:\\ai\\main.py\r\nCloudUrl=http://h/x\r\n"
                                    "AutoRunAI=0\r\nGuard=0\r\n");
}

// The AI file is missing, so the save asks one question; No must leave the window open.
TEST_F(EditorFixture, SaveWritesTheFileAndClosesOnlyWhenTheChecksPass) {
    editor.onCreated();
    setBoxes(" D:\\srv\\start.bat ", "C:\\ai\\missing.py", "");
    window.autoRun = true;
    window.answers = {false};
    editor.onSaveClicked();
    EXPECT_TRUE(window.open);
    // After the No the file shows none of the form's values: neither the paths nor the AutoRunAI
    // toggle.
    EXPECT_EQ(files.file(kIniPath),
              "[TesselAIRun]\r\nTesselPath=\r\nAIPath=\r\nCloudUrl=\r\nAutoRunAI=0\r\nGuard=0\r\n");

    // Yes to the same question saves the form as given and closes the window.
    window.answers = {true};
    editor.onSaveClicked();
    EXPECT_FALSE(window.open);
    EXPECT_EQ(files.file(kIniPath),
              "[TesselAIRun]\r\nTesselPath=D:\\srv\\start.bat\r\n"
              "AIPath=C:\\ai\\missing.py\r\nCloudUrl=\r\nAutoRunAI=1\r\nGuard=0\r\n");
    // The store derives the AI file name from the last part of the saved AI path.
    EXPECT_EQ(state.settings.get().AIFileName, "missing.py");
}

// Loading from an existing file fills the boxes; cancelling after edits must leave that file
// untouched.
TEST_F(EditorFixture, CancelClosesWithoutWriting) {
    files.putFile(kIniPath, "[TesselAIRun]\r\nAIPath=C:\\ai\\main.py\r\n");
    editor.onCreated();
    EXPECT_EQ(window.boxes[SettingsBox::AI], "C:\\ai\\main.py");
    setBoxes("x", "y", "z");
    editor.onCancelClicked();
    EXPECT_FALSE(window.open);
    EXPECT_EQ(files.file(kIniPath), "[TesselAIRun]\r\nAIPath=C:\\ai\\main.py\r\n");
    // No replacement at all, not just identical bytes, proves cancel never wrote.
    EXPECT_EQ(files.replaceCount(), 0);
}

// The state suffix follows the label directly, with no blank before the full-width bracket.
TEST(ToggleCaption, SpellsTheStateWithoutABlankBeforeTheBracket) {
    EXPECT_EQ(toggleCaption("启动时自动启动 AI", true), "启动时自动启动 AI（开）");
    EXPECT_EQ(toggleCaption("启动时自动启动 AI", false), "启动时自动启动 AI（关）");
    EXPECT_EQ(toggleCaption("使用后台守护", true), "使用后台守护（开）");
}

} // namespace
} // namespace tar
