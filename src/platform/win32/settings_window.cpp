/*
 * Builds the settings form as a popup owned by the main window and runs its own message loop until
 * the form is destroyed. The controls come from a table designed at 96 DPI; they are created,
 * given a font and placed at the window's DPI, and again whenever it moves to a monitor of another
 * scale. The window procedure finds the per-window state through GWLP_USERDATA and passes clicks,
 * toggles and drops on to a SettingsEditor, while fill, read, boxText, setBoxText, askToContinue
 * and close act on the open form's controls. Drops come through OLE targets, or, in an elevated
 * process, as WM_DROPFILES through a subclass of the two path boxes; a tagged WM_COPYDATA can post
 * such a drop too. close enables the owner again and destroys the window, and WM_DESTROY clears
 * the stored handle, which ends the loop.
 */
#include "platform/win32/settings_window.h"

#include <windows.h>

#include <commctrl.h>
#include <ole2.h>
#include <shellapi.h>
#include <shlobj.h>

#include <climits>
#include <string_view>
#include <vector>

#include "app/main_window_layout.h"

namespace tar {

namespace {

// Registered once per process, on the first openModal.
constexpr wchar_t kClassName[] = L"TesselAIRunSettingsWindow";
constexpr wchar_t kCaption[] = L"Tessel AI 后台管理设置";
constexpr wchar_t kSaveWarningCaptionW[] = L"保存警告";
// Tags handed to toggleCaption together with the check state, to build each toggle's caption after
// a click or a fill.
constexpr const char* kAutoRunTag = "启动时自动启动 AI";
constexpr const char* kGuardTag = "使用后台守护";
constexpr wchar_t kGuardTooltip[] = L"守护后台防退出";
// WM_COPYDATA's tag for a file drop asked for by the end-to-end tests ("TARD").
constexpr ULONG_PTR kFileDropRequest = 0x54415244;
// Messages an elevated window must let through from Explorer for file drops to arrive.
constexpr UINT kCopyGlobalData = 0x0049;

// Numbered upward from 100 in this order: WM_CTLCOLORSTATIC treats every id below kAutoRunToggle
// as a label or box, and boxId maps to the three box ids.
enum ControlId : int {
    kTesselLabel = 100,
    kTesselBox,
    kAILabel,
    kAIBox,
    kWebLabel,
    kWebBox,
    kAutoRunToggle,
    kGuardToggle,
    kSaveButton,
    kCancelButton,
};

// One row of kControls: createControls creates it, makeFont gives it the font and layoutControls
// places it.
struct ControlLayout {
    int id;
    const wchar_t* windowClass;
    const wchar_t* text;
    // Added to WS_CHILD | WS_VISIBLE when the control is created.
    DWORD style;
    LayoutRect rect; // in the window's client area, pixels at 96 DPI
};

// The window as designed, in pixels at 96 DPI; everything scales by the window's DPI.
constexpr LayoutRect kWindowRect{50, 50, 400, 447};
// Turned into a height for the current DPI by fontHeightForDpi each time the font is made.
constexpr int kFontPoints = 9;

// ES_AUTOHSCROLL lets a path wider than the box scroll instead of being cut off.
constexpr DWORD kEditStyle = WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL;
// BS_AUTOCHECKBOX flips the check state itself on each click; BS_PUSHLIKE shows it as a button
// that stays pressed while checked.
constexpr DWORD kToggleStyle = WS_TABSTOP | BS_AUTOCHECKBOX | BS_PUSHLIKE;

// Controls are created in this order, which is also the order in which Tab moves between them.
const ControlLayout kControls[] = {
    {kTesselLabel,
     L"STATIC",
     L"Tessel DRX 运行文件路径（直接拖进文件或填完整路径）",
     SS_LEFT,
     {16, 16, 368, 24}},
    {kTesselBox, L"EDIT", L"", kEditStyle, {16, 48, 360, 32}},
    {kAILabel,
     L"STATIC",
     L"AI 运行文件路径（直接拖进文件或填完整路径）",
     SS_LEFT,
     {16, 96, 344, 24}},
    {kAIBox, L"EDIT", L"", kEditStyle, {16, 128, 360, 32}},
    {kWebLabel,
     L"STATIC",
     L"云管理地址（可选、例如  http://127.0.0.1:8080）",
     SS_LEFT,
     {16, 176, 344, 24}},
    {kWebBox, L"EDIT", L"", kEditStyle, {16, 208, 360, 32}},
    // The designed captions; a click or a load composes them again from tag and state.
    {kAutoRunToggle, L"BUTTON", L"启动时自动启动 AI （关）", kToggleStyle, {16, 264, 208, 32}},
    {kGuardToggle, L"BUTTON", L"使用后台守护（关）", kToggleStyle, {16, 320, 168, 32}},
    {kSaveButton, L"BUTTON", L"保存", WS_TABSTOP | BS_PUSHBUTTON, {176, 376, 88, 32}},
    {kCancelButton, L"BUTTON", L"取消", WS_TABSTOP | BS_PUSHBUTTON, {288, 376, 88, 32}},
};

// Two calls: the first measures, the second converts. Empty input returns at once, because a
// zero-length conversion call reports failure instead of zero.
std::wstring widen(const std::string& utf8) {
    if (utf8.empty()) {
        return {};
    }
    int length =
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(),
                        length);
    return wide;
}

// `length` counts UTF-16 units, not bytes; zero or less, such as a failed text read, gives an
// empty string.
std::string narrow(const wchar_t* wide, int length) {
    if (length <= 0) {
        return {};
    }
    int size = WideCharToMultiByte(CP_UTF8, 0, wide, length, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, length, utf8.data(), size, nullptr, nullptr);
    return utf8;
}

// The buffer has room for the terminator; the conversion uses the count GetWindowTextW returns,
// which can be lower than the length measured first.
std::string windowText(HWND window) {
    int length = GetWindowTextLengthW(window);
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    length = GetWindowTextW(window, text.data(), length + 1);
    return narrow(text.data(), length);
}

// Web, and any value outside the three cases, maps to the address box.
int boxId(SettingsBox box) {
    switch (box) {
    case SettingsBox::Tessel:
        return kTesselBox;
    case SettingsBox::AI:
        return kAIBox;
    case SettingsBox::Web:
        break;
    }
    return kWebBox;
}

// Index 0xFFFFFFFF asks for the number of files; for each file, a call without a buffer gives its
// length without the terminator, so the buffer is one unit longer.
std::vector<std::string> droppedPaths(HDROP drop) {
    std::vector<std::string> paths;
    UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
    for (UINT i = 0; i < count; ++i) {
        UINT length = DragQueryFileW(drop, i, nullptr, 0);
        std::wstring path(length + 1, L'\0');
        length = DragQueryFileW(drop, i, path.data(), length + 1);
        paths.push_back(narrow(path.data(), static_cast<int>(length)));
    }
    return paths;
}

// Posts a real file drop (a DROPFILES block in this process's memory) to a box that accepts
// files, as the shell does for a drop from Explorer.
void postFileDrop(HWND box, std::wstring_view pathList) {
    // Only the two path boxes get WS_EX_ACCEPTFILES from DragAcceptFiles, so a request for the
    // address box ends here with nothing posted.
    if (!(GetWindowLongW(box, GWL_EXSTYLE) & WS_EX_ACCEPTFILES)) {
        return;
    }
    const std::size_t listBytes = pathList.size() * sizeof(wchar_t);
    // GMEM_ZEROINIT leaves the drop point and the non-client flag at zero. The list is copied as
    // given, and the caller has checked that it ends in two zeros.
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(DROPFILES) + listBytes);
    if (memory == nullptr) {
        return;
    }
    auto* drop = static_cast<DROPFILES*>(GlobalLock(memory));
    // The offset of the path list from the start of the block: directly after the header.
    drop->pFiles = sizeof(DROPFILES);
    drop->fWide = TRUE;
    memcpy(drop + 1, pathList.data(), listBytes);
    GlobalUnlock(memory);
    // Once the post has succeeded, the block belongs to the receiving box, and DragFinish in
    // pathBoxProc releases it; it is freed here only when the post fails.
    if (!PostMessageW(box, WM_DROPFILES, reinterpret_cast<WPARAM>(memory), 0)) {
        GlobalFree(memory);
    }
}

// False when the token cannot be opened or queried, so on any error the non-elevated drop setup is
// used.
bool runsElevated() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
        return false;
    }
    TOKEN_ELEVATION elevation{};
    DWORD size = 0;
    bool elevated =
        GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size) &&
        elevation.TokenIsElevated != 0;
    CloseHandle(token);
    return elevated;
}

} // namespace

// The text up to the first zero, or the whole block when it has none. An odd byte at the end is
// dropped; for example, 11 bytes holding L"ab\0..." give 5 units and the text "ab".
std::string droppedUnicodeText(const void* block, std::size_t bytes) {
    const std::wstring_view whole(static_cast<const wchar_t*>(block), bytes / sizeof(wchar_t));
    const std::wstring_view text = whole.substr(0, whole.find(L'\0'));
    // Longer than an int can count is no text a box can take.
    if (text.size() > static_cast<std::size_t>(INT_MAX)) {
        return {};
    }
    return narrow(text.data(), static_cast<int>(text.size()));
}

// GlobalSize reports the allocation, which can be larger than the text, so the overload above cuts
// it at the first zero. nullopt only when the block cannot be locked.
std::optional<std::string> droppedUnicodeText(void* global) {
    const SIZE_T bytes = GlobalSize(global);
    const void* block = GlobalLock(global);
    if (block == nullptr) {
        return std::nullopt;
    }
    std::string text = droppedUnicodeText(block, bytes);
    GlobalUnlock(global);
    return text;
}

// The window's state, kept behind the public class; the editor gets the outer window so it can
// work on the form through it.
struct Win32SettingsWindow::Impl {
    Impl(Win32SettingsWindow& self, HINSTANCE module, SettingsStore& store, Files& files,
         CodePage& codePage)
        : instance(module), editor(self, store, files, codePage) {}

    // GetDlgItem on the current window, so this gives null while the form is closed.
    HWND control(int id) const { return GetDlgItem(window, id); }
    void refreshToggleCaption(int id);
    void createControls();
    void makeFont();
    void layoutControls();
    void onDpiChanged(int newDpi, const RECT& suggested);
    void bindDropTargets();
    void revokeDropTargets();
    LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam);

    HINSTANCE instance;
    SettingsEditor editor;
    // Null while the form is closed. Set only after CreateWindowExW returns and cleared on
    // WM_DESTROY; openModal's loop runs while it is non-null.
    HWND window = nullptr;
    // Disabled while the form is open and enabled again by close; it also owns the popup window.
    HWND owner = nullptr;
    // Kept after the window closes and replaced by makeFont on the next opening or DPI change; the
    // destructor deletes the last one.
    HFONT font = nullptr;
    // 96 only until openModal reads the real DPI of the new window.
    int dpi = 96;
    // The boxes RegisterDragDrop accepted, so WM_DESTROY revokes exactly those.
    std::vector<HWND> oleTargets;
};

namespace {

// Text (and, for the path boxes, files) dropped on an edit box through OLE.
class BoxDropTarget final : public IDropTarget {
  public:
    // The address box takes dropped text only; the two path boxes also take files.
    BoxDropTarget(SettingsEditor& editor, SettingsBox box)
        : editor_(editor), box_(box), takesFiles_(box != SettingsBox::Web) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (iid == IID_IUnknown || iid == IID_IDropTarget) {
            *object = static_cast<IDropTarget*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    // The count begins at 1 for the creator; the object deletes itself when the last Release
    // brings it to 0.
    ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&references_); }
    ULONG STDMETHODCALLTYPE Release() override {
        LONG left = InterlockedDecrement(&references_);
        if (left == 0) {
            delete this;
        }
        return static_cast<ULONG>(left);
    }

    // Decided once when the drag enters; DragOver repeats the same answer for every move.
    HRESULT STDMETHODCALLTYPE DragEnter(IDataObject* data, DWORD, POINTL, DWORD* effect) override {
        accepted_ = offers(data, CF_UNICODETEXT) || (takesFiles_ && offers(data, CF_HDROP));
        *effect = accepted_ ? DROPEFFECT_COPY : DROPEFFECT_NONE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE DragOver(DWORD, POINTL, DWORD* effect) override {
        *effect = accepted_ ? DROPEFFECT_COPY : DROPEFFECT_NONE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE DragLeave() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Drop(IDataObject* data, DWORD, POINTL, DWORD* effect) override {
        *effect = DROPEFFECT_NONE;
        STGMEDIUM medium{};
        // Files win when the data offers both formats; in that case text is not tried, even when
        // reading the files fails.
        if (takesFiles_ && offers(data, CF_HDROP)) {
            FORMATETC format{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
            if (SUCCEEDED(data->GetData(&format, &medium))) {
                editor_.onFilesDropped(box_, droppedPaths(static_cast<HDROP>(medium.hGlobal)));
                ReleaseStgMedium(&medium);
                *effect = DROPEFFECT_COPY;
            }
            return S_OK;
        }
        FORMATETC format{CF_UNICODETEXT, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
        if (SUCCEEDED(data->GetData(&format, &medium))) {
            // When the block cannot be locked, the effect stays DROPEFFECT_NONE but the medium is
            // still released.
            if (auto text = droppedUnicodeText(medium.hGlobal)) {
                editor_.onTextDropped(box_, *text);
                *effect = DROPEFFECT_COPY;
            }
            ReleaseStgMedium(&medium);
        }
        return S_OK;
    }

  private:
    // Only data offered in global memory counts, because both Drop branches ask for TYMED_HGLOBAL.
    static bool offers(IDataObject* data, CLIPFORMAT clipFormat) {
        FORMATETC format{clipFormat, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
        return data->QueryGetData(&format) == S_OK;
    }

    SettingsEditor& editor_;
    SettingsBox box_;
    bool takesFiles_;
    bool accepted_ = false;
    LONG references_ = 1;
};

// Files dropped the classic way (Explorer into an elevated program).
LRESULT CALLBACK pathBoxProc(HWND box, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                             DWORD_PTR data) {
    // This is only installed on the two path boxes, so every id other than kAIBox means the Tessel
    // box.
    if (message == WM_DROPFILES) {
        auto* editor = reinterpret_cast<SettingsEditor*>(data);
        auto drop = reinterpret_cast<HDROP>(wParam);
        try {
            editor->onFilesDropped(GetDlgCtrlID(box) == kAIBox ? SettingsBox::AI
                                                               : SettingsBox::Tessel,
                                   droppedPaths(drop));
        } catch (...) {
            // A drop that cannot be taken changes nothing.
        }
        // Called whether or not the editor took the paths; it releases the drop handle, including
        // one posted by postFileDrop.
        DragFinish(drop);
        return 0;
    }
    return DefSubclassProc(box, message, wParam, lParam);
}

LRESULT CALLBACK settingsWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // WM_NCCREATE comes before the other creation messages, so the Impl pointer handed to
    // CreateWindowExW is stored before anything else is looked up.
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(window, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* impl =
        reinterpret_cast<Win32SettingsWindow::Impl*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    // Messages sent during CreateWindowExW, before openModal sets impl->window, and any that
    // arrive after WM_DESTROY clears it, get default handling.
    if (impl == nullptr || impl->window != window) {
        return DefWindowProcW(window, message, wParam, lParam);
    }
    try {
        return impl->handle(message, wParam, lParam);
    } catch (...) {
        // Nothing may escape into the system's message dispatch.
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

} // namespace

void Win32SettingsWindow::Impl::refreshToggleCaption(int id) {
    // Any id other than kAutoRunToggle takes the guard tag. The caption is built from the current
    // check state, so it reads the same whether a click or fill set it.
    const bool checked = SendMessageW(control(id), BM_GETCHECK, 0, 0) == BST_CHECKED;
    SetWindowTextW(
        control(id),
        widen(toggleCaption(id == kAutoRunToggle ? kAutoRunTag : kGuardTag, checked)).c_str());
}

void Win32SettingsWindow::Impl::createControls() {
    for (const auto& item : kControls) {
        // Created with zero size; makeFont and layoutControls, just after, give each control its
        // font and its place for the current DPI.
        CreateWindowExW(0, item.windowClass, item.text, WS_CHILD | WS_VISIBLE | item.style, 0, 0, 0,
                        0, window, reinterpret_cast<HMENU>(static_cast<INT_PTR>(item.id)), instance,
                        nullptr);
    }
    makeFont();
    layoutControls();
    HWND tooltip = CreateWindowExW(
        WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP, CW_USEDEFAULT,
        CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, window, nullptr, instance, nullptr);
    TOOLINFOW tool{};
    tool.cbSize = sizeof tool;
    // TTF_IDISHWND makes uId the guard toggle's window handle, and TTF_SUBCLASS lets the tooltip
    // see that control's mouse messages by itself.
    tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    tool.hwnd = window;
    tool.uId = reinterpret_cast<UINT_PTR>(control(kGuardToggle));
    tool.lpszText = const_cast<wchar_t*>(kGuardTooltip);
    SendMessageW(tooltip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
}

void Win32SettingsWindow::Impl::makeFont() {
    // The new font is given to every control before the old one is deleted.
    HFONT old = font;
    font = CreateFontW(fontHeightForDpi(kFontPoints, dpi), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                       DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY,
                       DEFAULT_PITCH, L"微软雅黑");
    for (const auto& item : kControls) {
        SendMessageW(control(item.id), WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    }
    // Only once no control uses it any more.
    if (old != nullptr) {
        DeleteObject(old);
    }
}

void Win32SettingsWindow::Impl::layoutControls() {
    for (const auto& item : kControls) {
        // Every rectangle is scaled from the 96 DPI design to the current DPI.
        const LayoutRect rect = scaleToDpi(item.rect, dpi);
        SetWindowPos(control(item.id), nullptr, rect.left, rect.top, rect.width, rect.height,
                     SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

// Moved to a monitor of another scale: the system's suggested frame, then everything inside
// at the new DPI.
void Win32SettingsWindow::Impl::onDpiChanged(int newDpi, const RECT& suggested) {
    // Stored first, since makeFont and layoutControls both read it.
    dpi = newDpi;
    SetWindowPos(window, nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
                 suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
    makeFont();
    layoutControls();
}

void Win32SettingsWindow::Impl::bindDropTargets() {
    // Elevated, Explorer's file drops arrive only as WM_DROPFILES, and a registered OLE target
    // would swallow them: the path boxes then take files the classic way and text only through
    // the address box. Not elevated, every box takes text through OLE (files included).
    const bool elevated = runsElevated();
    for (int id : {kTesselBox, kAIBox}) {
        HWND box = control(id);
        // This sets WS_EX_ACCEPTFILES, which postFileDrop checks before it posts.
        DragAcceptFiles(box, TRUE);
        for (UINT message :
             {static_cast<UINT>(WM_DROPFILES), static_cast<UINT>(WM_COPYDATA), kCopyGlobalData}) {
            // Lets these messages through to an elevated box from less privileged senders such as
            // Explorer.
            ChangeWindowMessageFilterEx(box, message, MSGFLT_ALLOW, nullptr);
        }
        // The editor's address goes along as the subclass data; pathBoxProc reads it back from
        // there.
        SetWindowSubclass(box, pathBoxProc, 1, reinterpret_cast<DWORD_PTR>(&editor));
    }
    struct Target {
        int id;
        SettingsBox box;
    };
    for (Target target : {Target{kTesselBox, SettingsBox::Tessel}, Target{kAIBox, SettingsBox::AI},
                          Target{kWebBox, SettingsBox::Web}}) {
        if (elevated && target.box != SettingsBox::Web) {
            continue;
        }
        auto* dropTarget = new BoxDropTarget(editor, target.box);
        // RegisterDragDrop keeps a reference of its own, so releasing the creator's reference
        // below leaves the target alive; if registration fails, that release deletes it.
        if (SUCCEEDED(RegisterDragDrop(control(target.id), dropTarget))) {
            oleTargets.push_back(control(target.id));
        }
        dropTarget->Release();
    }
}

void Win32SettingsWindow::Impl::revokeDropTargets() {
    for (HWND box : oleTargets) {
        // Revoking releases OLE's reference, which deletes each target.
        RevokeDragDrop(box);
    }
    oleTargets.clear();
}

LRESULT Win32SettingsWindow::Impl::handle(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_COMMAND:
        if (HIWORD(wParam) == BN_CLICKED) {
            switch (LOWORD(wParam)) {
            case kSaveButton:
                editor.onSaveClicked();
                return 0;
            case kCancelButton:
            // IsDialogMessageW turns Esc into a WM_COMMAND for IDCANCEL with a notification code
            // of 0, which is BN_CLICKED's value, so it arrives here.
            case IDCANCEL: // Esc
                editor.onCancelClicked();
                return 0;
            case kAutoRunToggle:
            case kGuardToggle:
                // An auto check box has already flipped its state when BN_CLICKED arrives, so the
                // caption shows the new state.
                refreshToggleCaption(LOWORD(wParam));
                return 0;
            default:
                break;
            }
        }
        break;
    case WM_CTLCOLORSTATIC: {
        // Labels show the window's own background.
        auto dc = reinterpret_cast<HDC>(wParam);
        // The brush comes from GetSysColorBrush, a system brush that is never deleted.
        if (GetDlgCtrlID(reinterpret_cast<HWND>(lParam)) < kAutoRunToggle) {
            SetBkMode(dc, TRANSPARENT);
            return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
        }
        break;
    }
    case WM_COPYDATA: {
        // A drop of files asked for by another program of this user: the end-to-end tests stand
        // in for Explorer this way, since Wine cannot hand a drop handle to another process.
        // The data is the box's number ('0' to '2') and the paths, each ending in a zero, then
        // one more zero.
        const auto* request = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
        // At least three units: the box digit and the two closing zeros.
        if (request->dwData != kFileDropRequest || request->cbData < 3 * sizeof(wchar_t)) {
            break;
        }
        std::wstring_view data(static_cast<const wchar_t*>(request->lpData),
                               request->cbData / sizeof(wchar_t));
        const int ids[] = {kTesselBox, kAIBox, kWebBox};
        // For example, L"1C:\\a.exe\0\0" posts the list "C:\\a.exe\0\0" to the AI box. '2' names
        // the address box, which postFileDrop ignores; TRUE still reports the request as handled.
        if (data[0] >= L'0' && data[0] <= L'2' && data.ends_with(std::wstring_view(L"\0\0", 2))) {
            postFileDrop(control(ids[data[0] - L'0']), data.substr(1));
            return TRUE;
        }
        break;
    }
    case WM_DPICHANGED:
        // The high word holds the new DPI on the Y axis, and lParam points to the frame the system
        // suggests.
        onDpiChanged(HIWORD(wParam), *reinterpret_cast<const RECT*>(lParam));
        return 0;
    case WM_CLOSE: // the close box closes like cancel
        editor.onCancelClicked();
        return 0;
    case WM_DESTROY:
        // Revoked while the box handles are still valid; clearing the handle ends openModal's loop
        // and makes isOpen false.
        revokeDropTargets();
        window = nullptr;
        return 0;
    default:
        break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// The Impl, and the editor with it, exist from construction on, before any window is opened.
Win32SettingsWindow::Win32SettingsWindow(void* instance, SettingsStore& store, Files& files,
                                         CodePage& codePage)
    : impl_(std::make_unique<Impl>(*this, static_cast<HINSTANCE>(instance), store, files,
                                   codePage)) {}

// The window is closed before the font is deleted, so no control is still using it.
Win32SettingsWindow::~Win32SettingsWindow() {
    closeIfOpen();
    if (impl_->font != nullptr) {
        DeleteObject(impl_->font);
    }
}

// Null while the form is closed.
void* Win32SettingsWindow::handle() const {
    return impl_->window;
}

// Takes effect at the next openModal; the owner is disabled while the form is open.
void Win32SettingsWindow::setOwner(void* owner) {
    impl_->owner = static_cast<HWND>(owner);
}

// Blocks until the form is destroyed; a call made while it is already open returns at once.
void Win32SettingsWindow::openModal() {
    if (impl_->window != nullptr) {
        return;
    }
    // The lambda runs on the first call only, so a failed registration stays failed for the rest
    // of the process.
    static const bool registered = [this] {
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = settingsWindowProc;
        windowClass.hInstance = impl_->instance;
        windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
        windowClass.lpszClassName = kClassName;
        windowClass.hIcon = LoadIconW(impl_->instance, MAKEINTRESOURCEW(1));
        return RegisterClassExW(&windowClass) != 0;
    }();
    if (!registered) {
        return;
    }
    // Drops of text need OLE on this thread; it is counted, so a caller's own use is unharmed.
    const bool oleReady = SUCCEEDED(OleInitialize(nullptr));

    // Created at the design's size, then placed at the size for the DPI of the window it became.
    HWND window = CreateWindowExW(WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT, kClassName, kCaption,
                                  WS_POPUP | WS_CAPTION | WS_SYSMENU, kWindowRect.left,
                                  kWindowRect.top, kWindowRect.width, kWindowRect.height,
                                  impl_->owner, nullptr, impl_->instance, impl_.get());
    // The OLE initialisation is undone when the window cannot be created, keeping the count
    // balanced.
    if (window == nullptr) {
        if (oleReady) {
            OleUninitialize();
        }
        return;
    }
    impl_->window = window;
    impl_->dpi = static_cast<int>(GetDpiForWindow(window));
    const LayoutRect frame = scaleToDpi(kWindowRect, impl_->dpi);
    SetWindowPos(window, nullptr, frame.left, frame.top, frame.width, frame.height,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    impl_->createControls();
    impl_->bindDropTargets();
    // Disabling the owner is what makes the form modal: the main window takes no input until close
    // enables it again.
    if (impl_->owner != nullptr) {
        EnableWindow(impl_->owner, FALSE);
    }
    // Called once the controls and drop targets exist and before the window is shown.
    impl_->editor.onCreated();
    ShowWindow(window, SW_SHOW);
    SetForegroundWindow(window);

    MSG message{};
    while (impl_->window != nullptr) {
        BOOL got = GetMessageW(&message, nullptr, 0, 0);
        // 0 means WM_QUIT and -1 an error. The form closes in both cases, and a quit is posted
        // again so the program's own loop receives it too.
        if (got <= 0) {
            // The program is ending: hand the quit on to the outer loop.
            close();
            if (got == 0) {
                PostQuitMessage(static_cast<int>(message.wParam));
            }
            break;
        }
        // Checking against this window gives Tab navigation between its controls and turns Esc
        // into IDCANCEL.
        if (!IsDialogMessageW(window, &message)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
    if (oleReady) {
        OleUninitialize();
    }
}

void Win32SettingsWindow::closeIfOpen() {
    if (impl_->window != nullptr) {
        close();
    }
}

bool Win32SettingsWindow::isOpen() {
    return impl_->window != nullptr;
}

void Win32SettingsWindow::fill(const Settings& settings) {
    setBoxText(SettingsBox::Tessel, settings.TesselPath);
    setBoxText(SettingsBox::AI, settings.AIPath);
    setBoxText(SettingsBox::Web, settings.CloudUrl);
    // BM_SETCHECK sends no BN_CLICKED, so the captions are refreshed explicitly below.
    SendMessageW(impl_->control(kAutoRunToggle), BM_SETCHECK,
                 settings.AutoRunAI ? BST_CHECKED : BST_UNCHECKED, 0);
    SendMessageW(impl_->control(kGuardToggle), BM_SETCHECK,
                 settings.Guard ? BST_CHECKED : BST_UNCHECKED, 0);
    impl_->refreshToggleCaption(kAutoRunToggle);
    impl_->refreshToggleCaption(kGuardToggle);
}

SettingsFormValues Win32SettingsWindow::read() {
    return {boxText(SettingsBox::Tessel), boxText(SettingsBox::AI), boxText(SettingsBox::Web),
            SendMessageW(impl_->control(kAutoRunToggle), BM_GETCHECK, 0, 0) == BST_CHECKED,
            SendMessageW(impl_->control(kGuardToggle), BM_GETCHECK, 0, 0) == BST_CHECKED};
}

std::string Win32SettingsWindow::boxText(SettingsBox box) {
    return windowText(impl_->control(boxId(box)));
}

void Win32SettingsWindow::setBoxText(SettingsBox box, const std::string& text) {
    SetWindowTextW(impl_->control(boxId(box)), widen(text).c_str());
}

bool Win32SettingsWindow::askToContinue(const std::string& question) {
    // Task-modal, so the user must answer before using the thread's other windows; only Yes counts
    // as going on.
    return MessageBoxW(impl_->window, widen(question).c_str(), kSaveWarningCaptionW,
                       MB_YESNO | MB_ICONEXCLAMATION | MB_TASKMODAL) == IDYES;
}

void Win32SettingsWindow::close() {
    HWND window = impl_->window;
    if (window == nullptr) {
        return;
    }
    // The owner first, so activation goes back to it and not to another program.
    if (impl_->owner != nullptr) {
        EnableWindow(impl_->owner, TRUE);
        SetForegroundWindow(impl_->owner);
    }
    // WM_DESTROY, sent from here, clears the stored handle, which ends openModal's loop.
    DestroyWindow(window);
}

} // namespace tar
