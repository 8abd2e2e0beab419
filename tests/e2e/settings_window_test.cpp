// The settings window as a user works it: open it from the main window, type, toggle, answer the
// save questions, save or cancel, and read the settings file that results.
#include <gtest/gtest.h>

#include <shlobj.h>

#include "support/e2e.h"

namespace e2e {
namespace {

const wchar_t* const kSettingsCaption = L"Tessel AI 后台管理设置";
const char* const kSettingsUpdated = "～★　软件设置已更新　★～";

int countOf(const std::string& text, const std::string& part) {
    int count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

struct SettingsWindowFixture : ::testing::Test {
    void startProgram(std::optional<std::string> settingsUtf8 = {}) {
        program = std::make_unique<Program>(dir, settingsUtf8);
        ASSERT_TRUE(writeBytes(tesselFile, "@echo off\r\n"));
        ASSERT_TRUE(writeBytes(aiFile, "print('ai')\n"));
        ASSERT_TRUE(program->start());
        ASSERT_NE(program->waitForMainWindow(), nullptr);
        ASSERT_TRUE(program->waitForLog(kSettingsUpdated));
    }
    // Clicks the main window's settings button and waits for the window and its last control.
    HWND openSettings() {
        click(program->control("设置"));
        HWND found = nullptr;
        waitUntil([&] {
            for (HWND top : topWindowsOf(program->pid())) {
                if (IsWindowVisible(top) && windowText(top) == kSettingsCaption &&
                    findChild(top, L"Button", L"取消") != nullptr) {
                    found = top;
                    return true;
                }
            }
            return false;
        });
        return found;
    }
    HWND box(HWND window, int index) {
        int seen = 0;
        for (HWND child : childWindows(window)) {
            if (_wcsicmp(windowClass(child).c_str(), L"Edit") == 0 && seen++ == index) {
                return child;
            }
        }
        return nullptr;
    }
    void type(HWND window, int index, const std::string& text) {
        SendMessageW(box(window, index), WM_SETTEXT, 0,
                     reinterpret_cast<LPARAM>(widen(text).c_str()));
    }
    HWND waitForQuestion() {
        HWND question = nullptr;
        waitUntil([&] { return (question = findDialog(program->pid(), L"保存警告")) != nullptr; });
        return question;
    }
    bool waitClosed(HWND window) {
        return waitUntil([&] { return !IsWindow(window) || !IsWindowVisible(window); });
    }
    std::string settingsFile() { return readBytes(dir.file(kSettingsFileName)).value_or("<none>"); }

    TempDir dir{L"设置窗口 R&D"};
    std::wstring tesselFile = dir.file(L"启动 服务.bat");
    std::wstring aiFile = dir.file(L"人工智能.py");
    std::unique_ptr<Program> program;
};

TEST_F(SettingsWindowFixture, EditToggleAndSaveWritesTheFileInCodePage936) {
    startProgram();
    EXPECT_FALSE(fileExists(dir.file(kSettingsFileName)));
    HWND window = openSettings();
    ASSERT_NE(window, nullptr);
    // Opening without a settings file creates it from the empty window.
    EXPECT_EQ(settingsFile(),
              "[TesselAIRun]\r\nTesselPath=\r\nAIPath=\r\nCloudUrl=\r\nAutoRunAI=0\r\nGuard=0\r\n");
    EXPECT_NE(findChild(window, L"Button", L"启动时自动启动 AI （关）"), nullptr);

    type(window, 0, "  " + narrow(tesselFile) + "  ");
    type(window, 1, narrow(aiFile));
    type(window, 2, "http://127.0.0.1:8080/云");
    HWND autoRun = findChild(window, L"Button", L"启动时自动启动 AI （关）");
    click(autoRun);
    EXPECT_TRUE(waitUntil([&] { return windowText(autoRun) == L"启动时自动启动 AI（开）"; }));
    HWND guard = findChild(window, L"Button", L"使用后台守护（关）");
    click(guard);
    click(guard);
    EXPECT_TRUE(waitUntil([&] { return windowText(guard) == L"使用后台守护（关）"; }));
    saveScreenshot(window, L"settings_window_filled");

    click(findChild(window, L"Button", L"保存"));
    ASSERT_TRUE(waitClosed(window));
    EXPECT_EQ(settingsFile(), toCodePage936("[TesselAIRun]\r\nTesselPath=" + narrow(tesselFile) +
                                            "\r\nAIPath=" + narrow(aiFile) +
                                            "\r\nCloudUrl=http://127.0.0.1:8080/云\r\n"
                                            "AutoRunAI=1\r\nGuard=0\r\n"));
    EXPECT_TRUE(waitUntil([&] { return countOf(program->logText(), kSettingsUpdated) == 2; }));
    saveScreenshot(program->mainWindow(), L"settings_window_after_save");
}

TEST_F(SettingsWindowFixture, EachQuestionAnsweredNoStopsTheSaveAndYesGoesOn) {
    const std::string before = "[TesselAIRun]\r\nAIPath=\r\nGuard=1\r\n";
    startProgram(before);
    HWND window = openSettings();
    ASSERT_NE(window, nullptr);
    type(window, 0, "  D:\\缺少\\start.bat ");
    type(window, 2, "cloud.example.com");

    click(findChild(window, L"Button", L"保存"));
    HWND question = waitForQuestion();
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(dialogMessage(question), L"不存在 Tessel DXR 运行文件\r\n要继续保存吗？");
    saveScreenshot(question, L"settings_window_question");
    ASSERT_TRUE(pressDialogButton(question, L"&No"));
    ASSERT_TRUE(waitUntil([&] { return !IsWindow(question); }));
    EXPECT_TRUE(IsWindowVisible(window));
    EXPECT_EQ(windowText(box(window, 0)), L"D:\\缺少\\start.bat");
    EXPECT_EQ(toCodePage936(before), settingsFile());

    click(findChild(window, L"Button", L"保存"));
    const wchar_t* expected[] = {L"不存在 Tessel DXR 运行文件\r\n要继续保存吗？",
                                 L"不存在 AI 运行文件\r\n要继续保存吗？",
                                 L"云管理地址格式不是正确的网址\r\n要继续保存吗？"};
    for (const wchar_t* text : expected) {
        question = waitForQuestion();
        ASSERT_NE(question, nullptr) << narrow(text);
        EXPECT_EQ(dialogMessage(question), text);
        ASSERT_TRUE(pressDialogButton(question, L"&Yes"));
        ASSERT_TRUE(waitUntil([&] { return !IsWindow(question); }));
    }
    ASSERT_TRUE(waitClosed(window));
    EXPECT_EQ(settingsFile(), toCodePage936("[TesselAIRun]\r\nAIPath=\r\nGuard=1\r\n"
                                            "TesselPath=D:\\缺少\\start.bat\r\n"
                                            "CloudUrl=cloud.example.com\r\nAutoRunAI=0\r\n"));
}

TEST_F(SettingsWindowFixture, CancelAndTheCloseBoxWriteNothingButStillApply) {
    const std::string before = "; mine\r\n[TesselAIRun]\r\nAIPath=C:\\ai.py\r\nGuard=1\r\n";
    startProgram(before);
    for (int round = 0; round < 2; ++round) {
        HWND window = openSettings();
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(windowText(box(window, 1)), L"C:\\ai.py");
        EXPECT_NE(findChild(window, L"Button", L"使用后台守护（开）"), nullptr);
        type(window, 1, "changed");
        if (round == 0) {
            click(findChild(window, L"Button", L"取消"));
        } else {
            PostMessageW(window, WM_CLOSE, 0, 0);
        }
        ASSERT_TRUE(waitClosed(window));
        EXPECT_EQ(settingsFile(), toCodePage936(before));
        EXPECT_TRUE(
            waitUntil([&] { return countOf(program->logText(), kSettingsUpdated) == round + 2; }));
    }
}

// A drop of files as another program makes it: a DROPFILES block posted with WM_DROPFILES.
TEST_F(SettingsWindowFixture, FilesDroppedOnThePathBoxesFillThem) {
    startProgram();
    HWND window = openSettings();
    ASSERT_NE(window, nullptr);
    auto drop = [](HWND target, const std::vector<std::wstring>& paths) {
        std::wstring list;
        for (const auto& path : paths) {
            list += path + L'\0';
        }
        list += L'\0';
        HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT,
                                     sizeof(DROPFILES) + list.size() * sizeof(wchar_t));
        auto* files = static_cast<DROPFILES*>(GlobalLock(memory));
        files->pFiles = sizeof(DROPFILES);
        files->fWide = TRUE;
        memcpy(files + 1, list.data(), list.size() * sizeof(wchar_t));
        GlobalUnlock(memory);
        PostMessageW(target, WM_DROPFILES, reinterpret_cast<WPARAM>(memory), 0);
    };
    drop(box(window, 1), {aiFile});
    EXPECT_TRUE(waitUntil([&] { return windowText(box(window, 1)) == aiFile; }))
        << narrow(windowText(box(window, 1)));
    drop(box(window, 0), {tesselFile, aiFile});
    EXPECT_TRUE(waitUntil([&] {
        return windowText(box(window, 0)) == tesselFile + L"\r\n" + aiFile + L"\r\n";
    })) << narrow(windowText(box(window, 0)));
    saveScreenshot(window, L"settings_window_dropped");
    click(findChild(window, L"Button", L"取消"));
}

} // namespace
} // namespace e2e
