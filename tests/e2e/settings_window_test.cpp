// The settings window as a user works it: open it from the main window, type, toggle, answer the
// save questions, save or cancel, and read the settings file that results.
#include <gtest/gtest.h>

#include <ole2.h>
#include <shlobj.h>

#include <algorithm>
#include <optional>

#include "platform/win32/settings_window.h"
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

// Once this thread has offered data to the program through OLE, the program calls back into it
// (reading the data, releasing its references), and those calls arrive as messages to this
// thread. A thread that sleeps instead of serving them leaves the program's window thread
// waiting inside COM, where its posted messages (a WM_DROPFILES among them) are not dispatched
// until the call is answered: a drop that lands seconds late, or after a wait gave up. So every
// wait after a drag keeps this thread's messages flowing.
void serveIncomingCalls() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

template <class Condition> bool waitServingCalls(Condition condition) {
    return waitUntil([&] {
        serveIncomingCalls();
        return condition();
    });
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
        waitServingCalls(
            [&] { return (question = findDialog(program->pid(), L"保存警告")) != nullptr; });
        return question;
    }
    // Presses Yes or No by the button's identifier: its caption depends on the system's language.
    void answer(HWND question, int button) { click(GetDlgItem(question, button)); }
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
    answer(question, IDNO);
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
        answer(question, IDYES);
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

int screenDpi() {
    HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    return dpi;
}

// The window 400 x 447 at 50,50 and its controls where the layout puts them, all in pixels at
// 96 DPI and `scale` times as large on a screen of another DPI.
void expectLayoutScaled(HWND window, double scale) {
    auto px = [scale](int at96) { return static_cast<LONG>(at96 * scale + 0.5); };
    RECT frame{};
    GetWindowRect(window, &frame);
    EXPECT_EQ(frame.left, px(50));
    EXPECT_EQ(frame.top, px(50));
    EXPECT_EQ(frame.right - frame.left, px(400));
    EXPECT_EQ(frame.bottom - frame.top, px(447));

    struct Expected {
        const wchar_t* windowClass;
        const wchar_t* text;
        int index; // among the edit boxes, when text is null
        RECT at96; // left, top, width, height
    };
    const Expected controls[] = {
        {L"Edit", nullptr, 0, {16, 48, 360, 32}},
        {L"Edit", nullptr, 1, {16, 128, 360, 32}},
        {L"Edit", nullptr, 2, {16, 208, 360, 32}},
        {L"Button", L"使用后台守护（关）", 0, {16, 320, 168, 32}},
        {L"Button", L"取消", 0, {288, 376, 88, 32}},
    };
    for (const Expected& expected : controls) {
        HWND control = nullptr;
        if (expected.text == nullptr) {
            int seen = 0;
            for (HWND child : childWindows(window)) {
                if (_wcsicmp(windowClass(child).c_str(), L"Edit") == 0 &&
                    seen++ == expected.index) {
                    control = child;
                    break;
                }
            }
        } else {
            control = findChild(window, expected.windowClass, expected.text);
        }
        ASSERT_NE(control, nullptr) << narrow(expected.text ? expected.text : L"edit box");
        const RECT at = rectInParent(control);
        const std::string name = narrow(expected.text ? expected.text : L"edit box ") +
                                 (expected.text ? "" : std::to_string(expected.index));
        EXPECT_EQ(at.left, px(expected.at96.left)) << name;
        EXPECT_EQ(at.top, px(expected.at96.top)) << name;
        EXPECT_EQ(at.right - at.left, px(expected.at96.right)) << name;
        EXPECT_EQ(at.bottom - at.top, px(expected.at96.bottom)) << name;
    }
}

TEST_F(SettingsWindowFixture, WindowAndControlsHaveTheirDesignedPlacesAt96Dpi) {
    if (screenDpi() != 96) {
        GTEST_SKIP() << "the prefix runs at " << screenDpi() << " DPI";
    }
    startProgram("[TesselAIRun]\r\nGuard=0\r\n");
    HWND window = openSettings();
    ASSERT_NE(window, nullptr);
    expectLayoutScaled(window, 1.0);
}

TEST_F(SettingsWindowFixture, WindowAndControlsScaleByOneAndAHalfAt144Dpi) {
    if (screenDpi() != 144) {
        GTEST_SKIP() << "needs a 144 DPI prefix (TAR_DPI=144); this one runs at " << screenDpi();
    }
    startProgram("[TesselAIRun]\r\nGuard=0\r\n");
    HWND window = openSettings();
    ASSERT_NE(window, nullptr);
    expectLayoutScaled(window, 1.5);
    saveScreenshot(window, L"settings_window_144dpi");
}

// What another program hands over in a drag and drop: one format, in global memory. The program
// holds it through COM for as long as it likes, so it lives on the heap and goes with its last
// reference, like any object handed to another process.
class DroppedData final : public IDataObject {
  public:
    DroppedData(CLIPFORMAT format, std::string bytes) : format_(format), bytes_(std::move(bytes)) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (iid == IID_IUnknown || iid == IID_IDataObject) {
            *object = static_cast<IDataObject*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override {
        return static_cast<ULONG>(InterlockedIncrement(&references_));
    }
    ULONG STDMETHODCALLTYPE Release() override {
        const LONG left = InterlockedDecrement(&references_);
        if (left == 0) {
            delete this;
        }
        return static_cast<ULONG>(left);
    }

    HRESULT STDMETHODCALLTYPE GetData(FORMATETC* format, STGMEDIUM* medium) override {
        if (QueryGetData(format) != S_OK) {
            return DV_E_FORMATETC;
        }
        HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes_.size());
        memcpy(GlobalLock(memory), bytes_.data(), bytes_.size());
        GlobalUnlock(memory);
        medium->tymed = TYMED_HGLOBAL;
        medium->hGlobal = memory;
        medium->pUnkForRelease = nullptr;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC* format) override {
        return format->cfFormat == format_ && (format->tymed & TYMED_HGLOBAL) ? S_OK
                                                                              : DV_E_FORMATETC;
    }
    HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC*, FORMATETC* out) override {
        out->ptd = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD direction, IEnumFORMATETC** formats) override {
        if (direction != DATADIR_GET) {
            return E_NOTIMPL;
        }
        FORMATETC format{format_, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
        return SHCreateStdEnumFmtEtc(1, &format, formats);
    }
    HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override {
        return OLE_E_ADVISENOTSUPPORTED;
    }
    HRESULT STDMETHODCALLTYPE DUnadvise(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
    HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA**) override {
        return OLE_E_ADVISENOTSUPPORTED;
    }

  private:
    ~DroppedData() = default;

    CLIPFORMAT format_;
    std::string bytes_;
    LONG references_ = 1;
};

// Lets go of the mouse at once: the drop lands wherever the cursor is.
class ReleaseAtOnce final : public IDropSource {
  public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (iid == IID_IUnknown || iid == IID_IDropSource) {
            *object = static_cast<IDropSource*>(this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE QueryContinueDrag(BOOL escape, DWORD) override {
        return escape ? DRAGDROP_S_CANCEL : DRAGDROP_S_DROP;
    }
    HRESULT STDMETHODCALLTYPE GiveFeedback(DWORD) override { return DRAGDROP_S_USEDEFAULTCURSORS; }
};

// Drags data from this process onto a window of the program, as another program would.
DWORD dragOnto(HWND target, CLIPFORMAT format, const std::string& bytes) {
    RECT area;
    GetWindowRect(target, &area);
    const POINT centre{(area.left + area.right) / 2, (area.top + area.bottom) / 2};
    // The drag takes the cursor's place from the messages it reads; a late pointer move from an
    // earlier drag would send the drop to another box. Start once the cursor is over the target.
    SetCursorPos(centre.x, centre.y);
    waitUntil([&] {
        POINT at{};
        return GetCursorPos(&at) && at.x == centre.x && at.y == centre.y &&
               WindowFromPoint(centre) == target;
    });
    auto* data = new DroppedData(format, bytes);
    ReleaseAtOnce source;
    DWORD effect = DROPEFFECT_NONE;
    DoDragDrop(data, &source, DROPEFFECT_COPY, &effect);
    data->Release();
    return effect;
}

std::string unicodeText(const std::wstring& text) {
    return std::string(reinterpret_cast<const char*>(text.c_str()), (text.size() + 1) * 2);
}

std::string fileList(const std::vector<std::wstring>& paths) {
    std::wstring list;
    for (const auto& path : paths) {
        list += path + L'\0';
    }
    list += L'\0';
    DROPFILES header{};
    header.pFiles = sizeof header;
    header.fWide = TRUE;
    return std::string(reinterpret_cast<const char*>(&header), sizeof header) +
           std::string(reinterpret_cast<const char*>(list.data()), list.size() * 2);
}

// Wine cannot hand a drop handle to another process, so files are dropped the way Explorer's
// drop ends: the settings window is asked (WM_COPYDATA) to make a real drop handle in its own
// process and post WM_DROPFILES to the box.
void dropFiles(HWND settingsWindow, int box, const std::vector<std::wstring>& paths) {
    std::wstring request(1, static_cast<wchar_t>(L'0' + box));
    for (const auto& path : paths) {
        request += path + L'\0';
    }
    request += L'\0';
    COPYDATASTRUCT data{0x54415244, static_cast<DWORD>(request.size() * sizeof(wchar_t)),
                        request.data()};
    SendMessageW(settingsWindow, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
}

bool thisProcessIsElevated() {
    HANDLE token = nullptr;
    TOKEN_ELEVATION elevation{};
    DWORD size = 0;
    bool elevated =
        OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token) &&
        GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size) &&
        elevation.TokenIsElevated != 0;
    if (token != nullptr) {
        CloseHandle(token);
    }
    return elevated;
}

struct OleThread {
    OleThread() { OleInitialize(nullptr); }
    ~OleThread() { OleUninitialize(); }
};

TEST_F(SettingsWindowFixture, DroppedFilesAndTextFillTheBoxes) {
    startProgram();
    HWND window = openSettings();
    ASSERT_NE(window, nullptr);
    OleThread ole;

    // Text through OLE from this process: the address box always takes it, line breaks removed.
    dragOnto(box(window, 2), CF_UNICODETEXT, unicodeText(L"http://a\r\n/b\r\n"));
    EXPECT_TRUE(waitServingCalls([&] { return windowText(box(window, 2)) == L"http://a/b"; }))
        << narrow(windowText(box(window, 2)));
    // The path boxes take text only where no elevation can block Explorer's file drops (the
    // program runs with the same rights as this test).
    dragOnto(box(window, 1), CF_UNICODETEXT, unicodeText(aiFile + L"\r\n"));
    const std::wstring expectedAI = thisProcessIsElevated() ? L"" : aiFile;
    EXPECT_TRUE(waitServingCalls([&] { return windowText(box(window, 1)) == expectedAI; }))
        << narrow(windowText(box(window, 1)));

    dropFiles(window, 0, {tesselFile});
    EXPECT_TRUE(waitServingCalls([&] { return windowText(box(window, 0)) == tesselFile; }))
        << narrow(windowText(box(window, 0)));
    // A path box names one run file: of two dropped files it keeps the first.
    dropFiles(window, 1, {aiFile, tesselFile});
    EXPECT_TRUE(waitServingCalls([&] { return windowText(box(window, 1)) == aiFile; }))
        << narrow(windowText(box(window, 1)));
    // The address box takes no files, by either way.
    dropFiles(window, 2, {aiFile});
    EXPECT_EQ(dragOnto(box(window, 2), CF_HDROP, fileList({aiFile})),
              static_cast<DWORD>(DROPEFFECT_NONE));
    EXPECT_EQ(windowText(box(window, 2)), L"http://a/b");
    // Text with LF-only breaks in a block without a terminating zero: read to the block's end,
    // every break taken out.
    const std::wstring unterminated = L"http://c\n/d\n";
    dragOnto(box(window, 2), CF_UNICODETEXT,
             std::string(reinterpret_cast<const char*>(unterminated.data()),
                         unterminated.size() * sizeof(wchar_t)));
    EXPECT_TRUE(waitServingCalls([&] { return windowText(box(window, 2)) == L"http://c/d"; }))
        << narrow(windowText(box(window, 2)));
    saveScreenshot(window, L"settings_window_dropped");

    // Both run files exist: the save asks nothing, and each value is one line of the file.
    click(findChild(window, L"Button", L"保存"));
    EXPECT_TRUE(waitServingCalls([&] { return !IsWindow(window); }));
    EXPECT_EQ(settingsFile(), toCodePage936("[TesselAIRun]\r\nTesselPath=" + narrow(tesselFile) +
                                            "\r\nAIPath=" + narrow(aiFile) +
                                            "\r\nCloudUrl=http://c/d\r\n"
                                            "AutoRunAI=0\r\nGuard=0\r\n"));
    EXPECT_EQ(countOf(settingsFile(), "AIPath="), 1);
}

TEST_F(SettingsWindowFixture, ABoxHoldingSeveralLinesIsSavedAsOneLine) {
    startProgram("[TesselAIRun]\r\nAIPath=old\r\nGuard=1\r\n");
    HWND window = openSettings();
    ASSERT_NE(window, nullptr);
    // Set as a paste or another program can set it: a single-line box still holds the breaks.
    const std::string ai = narrow(aiFile);
    const std::size_t cut = ai.rfind('\\') + 1;
    type(window, 1, ai.substr(0, cut) + "\r\n" + ai.substr(cut) + "\n");
    type(window, 2, "http://h\r\n/x");
    click(findChild(window, L"Button", L"保存"));
    ASSERT_TRUE(waitClosed(window));
    EXPECT_EQ(settingsFile(), toCodePage936("[TesselAIRun]\r\nAIPath=" + ai +
                                            "\r\nGuard=1\r\nTesselPath=\r\n"
                                            "CloudUrl=http://h/x\r\nAutoRunAI=0\r\n"));
}

TEST(DroppedUnicodeText, ReadsNoFurtherThanItsBlock) {
    // A buffer that runs on past the block with no zero: only the block counts.
    const std::wstring buffer = L"C:\\a.pyXXXXXXXX";
    EXPECT_EQ(tar::droppedUnicodeText(buffer.data(), 7 * sizeof(wchar_t)), "C:\\a.py");
    // An odd last byte is half a character and goes.
    EXPECT_EQ(tar::droppedUnicodeText(buffer.data(), 7 * sizeof(wchar_t) + 1), "C:\\a.py");
    EXPECT_EQ(tar::droppedUnicodeText(buffer.data(), 0), "");
    // A terminator inside the block ends the text there.
    const std::wstring terminated(L"中文\0XX", 5);
    EXPECT_EQ(tar::droppedUnicodeText(terminated.data(), terminated.size() * sizeof(wchar_t)),
              "中文");

    // A global block shrunk below what it once held, the old characters still behind it.
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, 4096);
    ASSERT_NE(memory, nullptr);
    auto* fill = static_cast<wchar_t*>(GlobalLock(memory));
    std::fill(fill, fill + 2048, L'X');
    memcpy(fill, L"D:\\b.py", 7 * sizeof(wchar_t));
    GlobalUnlock(memory);
    HGLOBAL shrunk = GlobalReAlloc(memory, 7 * sizeof(wchar_t), GMEM_MOVEABLE);
    ASSERT_NE(shrunk, nullptr);
    ASSERT_EQ(GlobalSize(shrunk), 7 * sizeof(wchar_t));
    EXPECT_EQ(tar::droppedUnicodeText(shrunk), std::optional<std::string>("D:\\b.py"));
    GlobalFree(shrunk);
}

TEST_F(SettingsWindowFixture, ExitFromTheTrayWhileTheWindowIsOpenEndsCleanly) {
    const std::string before = "[TesselAIRun]\r\nGuard=1\r\n";
    startProgram(before);
    HWND window = openSettings();
    ASSERT_NE(window, nullptr);
    type(window, 1, "unsaved");
    // The settings window goes with the main window, as a cancel: nothing is saved, no window
    // is left behind and the program ends.
    ASSERT_TRUE(program->requestExit());
    EXPECT_FALSE(IsWindow(window));
    EXPECT_FALSE(program->isRunning());
    EXPECT_EQ(settingsFile(), toCodePage936(before));
}

} // namespace
} // namespace e2e
