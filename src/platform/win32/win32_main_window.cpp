/*
 * Runs the program's main window on the interface thread. It creates the six buttons and the log
 * box, keeps them scaled to the window's DPI, owns the tray icon, and turns button, menu and tray
 * clicks into MainCommand values for the handlers. Other threads reach it only through the
 * MainView methods: these store data under pendingMutex_ and post a WM_APP message, and the window
 * procedure picks the data up on its own thread. window_ is set on WM_CREATE and cleared on
 * WM_NCDESTROY, so posts before creation or after destruction are dropped. Once WM_DESTROY sets
 * destroying_, queued work, balloons, commands and tray clicks are ignored.
 */
#include "platform/win32/win32_main_window.h"

#include <commctrl.h>

#include "app/main_window_layout.h"
#include "app/startup.h"
#include "platform/win32/win32_button_pictures.h"
#include "platform/win32/win32_folder_instance.h"
#include "platform/win32/win32_popup_menu.h"
#include "platform/win32/win32_ui_text.h"

namespace tar {
namespace {

// Private messages carry no parameters; the data they announce waits in the pending fields.
constexpr UINT kMsgLog = WM_APP + 2;
constexpr UINT kMsgControls = WM_APP + 3;
constexpr UINT kMsgBalloon = WM_APP + 4;
constexpr UINT kMsgRemoveTray = WM_APP + 5;
constexpr UINT kMsgRunWork = WM_APP + 6;
// Posted by this process only, when an exit request arrives: like every WM_APP message it does
// not pass the filter of an elevated window, so a less privileged program cannot send it.
constexpr UINT kMsgExitRequest = WM_APP + 7;
// The only timer id this window sets; WM_TIMER checks it before retrying.
constexpr UINT_PTR kTrayRetryTimer = 1;
constexpr UINT kTrayRetryMs = 2000;
// A first add can fail while the shell is still starting at logon. Later shells announce
// themselves with "TaskbarCreated", so a minute of retries is enough.
constexpr int kTrayRetries = 30;
// Icon resource for the window class and the tray. A failed load falls back to the stock
// application icon.
constexpr int kAppIconResource = 1;

// Ties a control id to its design rectangle, which layoutControls scales per DPI, and to its
// picture.
struct ButtonDesign {
    int id;
    LayoutRect rect;
    ButtonPicture picture;
};

// In the order of Win32MainWindow::buttons_.
constexpr std::array<ButtonDesign, 6> kButtons{{
    {kIdStart, layout::kStartButton, ButtonPicture::Start},
    {kIdStop, layout::kStopButton, ButtonPicture::Stop},
    {kIdCloud, layout::kCloudButton, ButtonPicture::Cloud},
    {kIdSettings, layout::kSettingsButton, ButtonPicture::Settings},
    {kIdTessel, layout::kTesselButton, ButtonPicture::Console},
    {kIdAi, layout::kAiButton, ButtonPicture::Console},
}};

// Same order as kButtons, so entry i is the state of button i. The pointers point into state and
// are valid only while it lives.
std::array<const ControlState*, 6> buttonStates(const ControlsState& state) {
    return {&state.start, &state.stop, &state.cloud, &state.settings, &state.tessel, &state.ai};
}

// Sets command only for the six button ids; any other id is left for menuCommandOf.
bool buttonCommandOf(int id, MainCommand& command) {
    switch (id) {
    case kIdStart:
        command = MainCommand::Start;
        return true;
    case kIdStop:
        command = MainCommand::Stop;
        return true;
    case kIdCloud:
        command = MainCommand::Cloud;
        return true;
    case kIdSettings:
        command = MainCommand::Settings;
        return true;
    case kIdTessel:
        command = MainCommand::Tessel;
        return true;
    case kIdAi:
        command = MainCommand::Ai;
        return true;
    default:
        return false;
    }
}

// Keeps the z-order and activation unchanged; rect is already in device pixels.
void placeWindow(HWND window, const LayoutRect& rect) {
    SetWindowPos(window, nullptr, rect.left, rect.top, rect.width, rect.height,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

} // namespace

Win32MainWindow::Win32MainWindow(HINSTANCE instance)
    : instance_(instance), caption_(kMainCaption) {}

// Frees the font and button pictures; the shared icons are not freed.
Win32MainWindow::~Win32MainWindow() {
    freeDpiResources();
}

bool Win32MainWindow::create(int showCommand) {
    // LR_SHARED: the system owns these icons; they are never destroyed here.
    appIcon_ = static_cast<HICON>(LoadImageW(instance_, MAKEINTRESOURCEW(kAppIconResource),
                                             IMAGE_ICON, 0, 0, LR_DEFAULTSIZE | LR_SHARED));
    // Loaded at the system's small-icon size. If the load fails, the small icon falls back to the
    // large one.
    smallIcon_ = static_cast<HICON>(LoadImageW(instance_, MAKEINTRESOURCEW(kAppIconResource),
                                               IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                               GetSystemMetrics(SM_CYSMICON), LR_SHARED));
    if (appIcon_ == nullptr) {
        appIcon_ = LoadIconW(nullptr, IDI_APPLICATION);
    }
    if (smallIcon_ == nullptr) {
        smallIcon_ = appIcon_;
    }
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = windowProc;
    windowClass.hInstance = instance_;
    windowClass.hIcon = appIcon_;
    windowClass.hIconSm = smallIcon_;
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = kMainWindowClass;
    // Registering the class a second time fails, so create runs once per process.
    if (RegisterClassExW(&windowClass) == 0) {
        return false;
    }
    const std::wstring caption = ui::widen(caption_);
    // Created at the design's size; the created handler scales it to the window's DPI and gives it
    // its final height.
    const LayoutRect rect = layout::kWindow;
    // this travels as lpCreateParams. windowProc stores it on WM_NCCREATE, before WM_CREATE calls
    // onCreate.
    HWND window = CreateWindowExW(
        0, kMainWindowClass, caption.c_str(),
        WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN, rect.left,
        rect.top, rect.width, rect.height, nullptr, nullptr, instance_, this);
    if (window == nullptr) {
        return false;
    }
    ShowWindow(window, showCommand);
    UpdateWindow(window);
    return true;
}

LRESULT CALLBACK Win32MainWindow::windowProc(HWND window, UINT message, WPARAM wParam,
                                             LPARAM lParam) {
    try {
        // WM_NCCREATE is where the creation parameters first arrive. Messages before it find no
        // pointer and go to DefWindowProcW.
        if (message == WM_NCCREATE) {
            const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
            SetWindowLongPtrW(window, GWLP_USERDATA,
                              reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        }
        auto* self = reinterpret_cast<Win32MainWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        if (self == nullptr) {
            return DefWindowProcW(window, message, wParam, lParam);
        }
        return self->handle(window, message, wParam, lParam);
    } catch (...) {
        // Nothing may unwind through the system's frames.
        return 0;
    }
}

LRESULT Win32MainWindow::handle(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Registered message ids are not constants, so they are compared before the switch. The != 0
    // test keeps a failed registration from matching message 0.
    if (message == taskbarCreatedMessage_ && taskbarCreatedMessage_ != 0) {
        // Explorer restarted: the icon is gone with the old taskbar.
        if (!destroying_) {
            addTrayIcon();
        }
        return 0;
    }
    if (message == showWindowMessage_ && showWindowMessage_ != 0) {
        // A second launch from this folder: it has let this process take the foreground.
        if (!destroying_) {
            restoreFromTray();
            SetForegroundWindow(window);
        }
        return 0;
    }
    switch (message) {
    case WM_CREATE:
        // Returning -1 from WM_CREATE makes CreateWindowExW return null, which create reports as
        // false.
        return onCreate(window) ? 0 : -1;
    case kMsgLog:
        drainLog();
        return 0;
    case kMsgControls:
        applyPendingControls();
        return 0;
    case kMsgBalloon:
        showPendingBalloons();
        return 0;
    case kMsgRemoveTray:
        tray_.remove();
        return 0;
    case kMsgRunWork:
        runPendingWork();
        return 0;
    // The flag stays set until the exit goes through. carryOutExitRequest acts only while the exit
    // item is allowed, and applyPendingControls reposts this message once a state enables that
    // item.
    case kMsgExitRequest:
        exitRequestPending_ = true;
        carryOutExitRequest();
        return 0;
    case kMsgTray:
        // Only notifications for this window's icon are handled; lParam holds the mouse message.
        if (wParam == kTrayIconId) {
            onTrayMessage(static_cast<UINT>(lParam));
        }
        return 0;
    case WM_COMMAND:
        // lParam 0 means a menu or accelerator command; from a control, only a click counts.
        if (lParam == 0 || HIWORD(wParam) == BN_CLICKED) {
            onCommand(LOWORD(wParam));
        }
        return 0;
    case WM_TIMER:
        if (wParam == kTrayRetryTimer) {
            // Stops on the first successful add, or when the retries run out. trayRetriesLeft_
            // counts down from 30, so the 30th failed tick kills the timer.
            if (tray_.add() || --trayRetriesLeft_ <= 0) {
                KillTimer(window, kTrayRetryTimer);
            }
        }
        return 0;
    case WM_DPICHANGED:
        // HIWORD of wParam is the new vertical DPI, and lParam points at the rectangle the system
        // suggests for it.
        onDpiChanged(HIWORD(wParam), *reinterpret_cast<const RECT*>(lParam));
        return 0;
    case WM_CLOSE:
        // Closing normally only hides the window; the handlers decide. A close that arrives
        // while the exit sequence pumps messages must not destroy the window a second time.
        if (destroying_) {
            return 0;
        }
        if (handlers_ == nullptr || handlers_->onCloseRequested()) {
            DestroyWindow(window);
        }
        return 0;
    case WM_DESTROY:
        // Set first, so everything the exit sequence below triggers sees the window as going away.
        destroying_ = true;
        if (onExitStarting_) {
            onExitStarting_();
        }
        KillTimer(window, kTrayRetryTimer);
        // The exit sequence: it hides the window, removes the icon and stops the services.
        if (handlers_ != nullptr) {
            handlers_->onDestroying();
        }
        tray_.remove();
        // Lines queued during the exit sequence still reach the log box before the message loop
        // ends.
        drainLog();
        PostQuitMessage(0);
        return 0;
    case WM_NCDESTROY:
        // From here on, posts from other threads find no window and are dropped.
        window_.store(nullptr);
        break;
    default:
        break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

bool Win32MainWindow::onCreate(HWND window) {
    // Stored before createControls, which reads the handle back from window_.
    window_.store(window);
    // Every layout value is scaled from the design by this per-window DPI.
    dpi_ = static_cast<int>(GetDpiForWindow(window));
    createControls();
    // Creation fails without the log box; the buttons are not checked.
    if (logBox_.handle() == nullptr) {
        return false;
    }
    // The final size and place: the design's, at this window's DPI, shortened to its created
    // height.
    LayoutRect rect = layout::kWindow;
    rect.height = layout::kWindowHeightAfterCreate;
    placeWindow(window, scaleToDpi(rect, dpi_));

    const std::wstring caption = ui::widen(caption_);
    tray_.init(window, kTrayIconId, kMsgTray, smallIcon_, caption);
    // The program runs elevated; the taskbar's broadcast comes from a less privileged process.
    taskbarCreatedMessage_ = RegisterWindowMessageW(L"TaskbarCreated");
    if (taskbarCreatedMessage_ != 0) {
        ChangeWindowMessageFilterEx(window, taskbarCreatedMessage_, MSGFLT_ALLOW, nullptr);
    }
    // A second launch need not be elevated (its elevation refused, or under Wine) to bring this
    // window back. The exit request is not let through.
    showWindowMessage_ = RegisterWindowMessageW(kShowWindowMessageName);
    if (showWindowMessage_ != 0) {
        ChangeWindowMessageFilterEx(window, showWindowMessage_, MSGFLT_ALLOW, nullptr);
    }
    addTrayIcon();

    // Runs last, once the controls, layout and tray are in place.
    if (onCreated_) {
        onCreated_();
    }
    return true;
}

// Buttons take their captions from applied_ and start at zero size. makeDpiResources and
// layoutControls then give them fonts, pictures and positions.
void Win32MainWindow::createControls() {
    HWND window = window_.load();
    const auto states = buttonStates(applied_);
    for (std::size_t i = 0; i < kButtons.size(); ++i) {
        const std::wstring caption = ui::widen(states[i]->caption);
        buttons_[i] = CreateWindowExW(
            0, L"BUTTON", caption.c_str(), WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0, 0,
            0, 0, window, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kButtons[i].id)), instance_,
            nullptr);
    }
    // Set before create, so the log box can call the handler from its first right-click.
    logBox_.setContextMenuHandler([this] { showLogMenu(); });
    logBox_.create(window, kIdLogBox);
    makeDpiResources();
    layoutControls();
}

void Win32MainWindow::makeDpiResources() {
    // Rebuilt on every DPI change. The previous font and pictures are freed first so they do not
    // leak.
    freeDpiResources();
    buttonFont_ =
        CreateFontW(fontHeightForDpi(layout::kButtonFontPoints, dpi_), 0, 0, 0, FW_NORMAL, FALSE,
                    FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                    CLEARTYPE_QUALITY, DEFAULT_PITCH | FF_DONTCARE, L"微软雅黑");
    const int pictureSize = scaleToDpi(layout::kButtonPicturePixels, dpi_);
    for (std::size_t i = 0; i < kButtons.size(); ++i) {
        pictures_[i] = makeButtonPicture(kButtons[i].picture, pictureSize);
        // TRUE redraws the button with the new font at once. BM_SETIMAGE adds the icon beside the
        // caption.
        SendMessageW(buttons_[i], WM_SETFONT, reinterpret_cast<WPARAM>(buttonFont_), TRUE);
        SendMessageW(buttons_[i], BM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(pictures_[i]));
    }
}

void Win32MainWindow::freeDpiResources() {
    // Each handle is set to null after freeing, so a later call, such as the destructor's, frees
    // nothing twice.
    for (auto& picture : pictures_) {
        if (picture != nullptr) {
            DestroyIcon(picture);
            picture = nullptr;
        }
    }
    if (buttonFont_ != nullptr) {
        DeleteObject(buttonFont_);
        buttonFont_ = nullptr;
    }
}

// Each control is placed from its design rectangle scaled by dpi_; the window's own size is left
// to the callers.
void Win32MainWindow::layoutControls() {
    for (std::size_t i = 0; i < kButtons.size(); ++i) {
        placeWindow(buttons_[i], scaleToDpi(kButtons[i].rect, dpi_));
    }
    placeWindow(logBox_.handle(), scaleToDpi(layout::kLogBox, dpi_));
}

// The suggested rectangle is taken as is, and the controls follow at the new scale.
void Win32MainWindow::onDpiChanged(int dpi, const RECT& suggested) {
    dpi_ = dpi;
    SetWindowPos(window_.load(), nullptr, suggested.left, suggested.top,
                 suggested.right - suggested.left, suggested.bottom - suggested.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    makeDpiResources();
    layoutControls();
}

// ---- MainView: any thread ----

void Win32MainWindow::post(UINT message) {
    // Drops the message when the window does not exist yet or any more; a failed PostMessageW is
    // ignored.
    HWND window = window_.load();
    if (window != nullptr) {
        PostMessageW(window, message, 0, 0);
    }
}

// Only posts the request; the decision is made on the interface thread in carryOutExitRequest.
void Win32MainWindow::requestExit() {
    post(kMsgExitRequest);
}

void Win32MainWindow::logLinesAdded() {
    // One notification covers every line queued until the interface thread drains the log.
    if (!logPosted_.exchange(true)) {
        HWND window = window_.load();
        if (window == nullptr || !PostMessageW(window, kMsgLog, 0, 0)) {
            logPosted_.store(false);
        }
    }
}

void Win32MainWindow::applyControls(const ControlsState& state, bool focusStart) {
    {
        std::lock_guard lock(pendingMutex_);
        // Only the latest state is kept. Two calls before the interface thread runs collapse into
        // the second, focusStart included.
        pendingControls_ = PendingControls{state, focusStart};
    }
    post(kMsgControls);
}

std::string Win32MainWindow::caption() {
    return caption_;
}

bool Win32MainWindow::isVisible() {
    HWND window = window_.load();
    return window != nullptr && IsWindowVisible(window) != FALSE;
}

void Win32MainWindow::hide() {
    HWND window = window_.load();
    if (window != nullptr) {
        // Async, so a worker thread does not wait on the interface thread's message loop.
        ShowWindowAsync(window, SW_HIDE);
    }
}

void Win32MainWindow::removeTrayIcon() {
    // On the interface thread the icon goes at once. From another thread the removal is posted,
    // and it is dropped if the window is already gone.
    if (onInterfaceThread()) {
        tray_.remove();
    } else {
        post(kMsgRemoveTray);
    }
}

bool Win32MainWindow::onInterfaceThread() const {
    HWND window = window_.load();
    // False before creation and after WM_NCDESTROY, since window_ is null then.
    return window != nullptr && GetWindowThreadProcessId(window, nullptr) == GetCurrentThreadId();
}

void Win32MainWindow::showBalloon(const std::string& title, const std::string& message, int kind,
                                  int timeoutMs) {
    {
        std::lock_guard lock(pendingMutex_);
        // Balloons queue in order and every one is shown, unlike controls, which keep only the
        // latest state.
        pendingBalloons_.push_back({title, message, kind, timeoutMs});
    }
    post(kMsgBalloon);
}

void Win32MainWindow::post(std::function<void()> work) {
    {
        std::lock_guard lock(pendingMutex_);
        // Items run in posting order on the interface thread.
        pendingWork_.push_back(std::move(work));
    }
    post(kMsgRunWork);
}

// ---- Interface thread ----

void Win32MainWindow::runPendingWork() {
    std::vector<std::function<void()>> work;
    {
        std::lock_guard lock(pendingMutex_);
        // Swapped out under the lock and run outside it, so a work item may post more work without
        // deadlock; that new work waits for the next message.
        work.swap(pendingWork_);
    }
    // Once destruction has begun, the taken work is dropped, not kept for later.
    if (destroying_) {
        return;
    }
    for (auto& item : work) {
        item();
    }
}

void Win32MainWindow::drainLog() {
    // Cleared before taking, so a line queued after the take posts a new notification.
    logPosted_.store(false);
    if (log_ != nullptr) {
        // takePendingLines hands over every line queued so far; an empty batch leaves the box
        // untouched.
        logBox_.append(log_->takePendingLines());
    }
}

void Win32MainWindow::applyPendingControls() {
    std::optional<PendingControls> pending;
    {
        std::lock_guard lock(pendingMutex_);
        // The swap leaves pendingControls_ empty, so a second kMsgControls with nothing new does
        // nothing.
        pending.swap(pendingControls_);
    }
    if (pending) {
        apply(pending->state, pending->focusStart);
        // A sequence that held the exit item has ended: an exit request waiting for it goes on.
        if (exitRequestPending_ && pending->state.menuExit.enabled) {
            post(kMsgExitRequest);
        }
    }
}

void Win32MainWindow::carryOutExitRequest() {
    // Returns without clearing the flag while the exit item is disabled; the request waits for a
    // later state.
    if (destroying_ || !exitRequestPending_ || !commandAllowed(applied_, MainCommand::MenuExit)) {
        return;
    }
    runCommand(MainCommand::MenuExit);
}

void Win32MainWindow::apply(const ControlsState& state, bool focusStart) {
    // wanted and current both follow the button order. current is read before applied_ is
    // overwritten below.
    const auto wanted = buttonStates(state);
    const auto current = buttonStates(applied_);
    for (std::size_t i = 0; i < buttons_.size(); ++i) {
        HWND button = buttons_[i];
        EnableWindow(button, wanted[i]->enabled ? TRUE : FALSE);
        ShowWindow(button, wanted[i]->visible ? SW_SHOWNA : SW_HIDE);
        // Only a changed caption is written.
        if (wanted[i]->caption != current[i]->caption) {
            SetWindowTextW(button, ui::widen(wanted[i]->caption).c_str());
        }
    }
    applied_ = state;
    if (focusStart && state.start.enabled) {
        // buttons_[0] is the Start button, the first entry in kButtons.
        SetFocus(buttons_[0]);
    }
}

void Win32MainWindow::showPendingBalloons() {
    std::vector<PendingBalloon> balloons;
    {
        std::lock_guard lock(pendingMutex_);
        balloons.swap(pendingBalloons_);
    }
    if (destroying_) {
        return;
    }
    for (const auto& balloon : balloons) {
        // A negative timeout is passed as 0.
        tray_.showBalloon(ui::widen(balloon.title), ui::widen(balloon.message), balloon.kind,
                          static_cast<UINT>(balloon.timeoutMs < 0 ? 0 : balloon.timeoutMs));
    }
}

void Win32MainWindow::onCommand(int id) {
    MainCommand command{};
    // Button ids are tried first, then menu command ids; an unknown id does nothing.
    if (buttonCommandOf(id, command) || menuCommandOf(static_cast<UINT>(id), command)) {
        runCommand(command);
    }
}

void Win32MainWindow::runCommand(MainCommand command) {
    // The control must be enabled in the state applied now: a scripted click on a disabled
    // button, or a menu opened before a refresh, still reaches here.
    if (destroying_ || !commandAllowed(applied_, command)) {
        return;
    }
    // Copy and exit are handled before the handlers check, so they work even without handlers.
    if (command == MainCommand::MenuCopy) {
        logBox_.copySelection();
        return;
    }
    if (command == MainCommand::MenuExit) {
        // The handlers can refuse the exit by returning false; without handlers the window is
        // destroyed at once.
        if (handlers_ == nullptr || handlers_->onExitChosen()) {
            DestroyWindow(window_.load());
        }
        return;
    }
    if (handlers_ == nullptr) {
        return;
    }
    switch (command) {
    case MainCommand::Start:
        handlers_->onStartClicked();
        break;
    case MainCommand::Stop:
        handlers_->onStopClicked();
        break;
    case MainCommand::Cloud:
    case MainCommand::MenuOpenCloud:
        handlers_->onCloudClicked();
        break;
    case MainCommand::Settings:
        handlers_->onSettingsClicked();
        break;
    case MainCommand::Tessel:
    case MainCommand::MenuTessel:
        handlers_->onBackendClicked(BackendService::Tessel);
        break;
    case MainCommand::Ai:
    case MainCommand::MenuAi:
        handlers_->onBackendClicked(BackendService::AI);
        break;
    case MainCommand::MenuShowAll:
        handlers_->onShowAll();
        break;
    case MainCommand::MenuHideAll:
        handlers_->onHideAll();
        break;
    case MainCommand::MenuOpenLogFolder:
        handlers_->onOpenLogFolder();
        break;
    case MainCommand::MenuAutoStart:
        handlers_->onAutoStartChosen();
        break;
    // Handled above; listed so the switch names every command.
    case MainCommand::MenuCopy:
    case MainCommand::MenuExit:
        break;
    }
}

void Win32MainWindow::onTrayMessage(UINT mouseMessage) {
    if (destroying_) {
        return;
    }
    switch (mouseMessage) {
    case WM_LBUTTONDBLCLK:
        restoreFromTray();
        break;
    case WM_RBUTTONUP:
        showTrayMenu();
        break;
    default:
        break;
    }
}

void Win32MainWindow::restoreFromTray() {
    HWND window = window_.load();
    // A minimized window is restored and a hidden one is shown; SwitchToThisWindow then brings it
    // forward.
    ShowWindow(window, IsIconic(window) ? SW_RESTORE : SW_SHOW);
    SwitchToThisWindow(window, TRUE);
}

void Win32MainWindow::showLogMenu() {
    if (destroying_) {
        return;
    }
    // The copy item depends on a non-empty selection in the log box.
    HMENU menu = buildPopupMenu(applied_, MenuPlace::LogBox, logBox_.selectionLength() > 0);
    const UINT chosen = trackLogMenu(menu, window_.load());
    DestroyMenu(menu);
    // 0 means the menu was dismissed. A chosen id goes through onCommand, so commandAllowed checks
    // it again.
    if (chosen != 0) {
        onCommand(static_cast<int>(chosen));
    }
}

void Win32MainWindow::showTrayMenu() {
    HMENU menu = buildPopupMenu(applied_, MenuPlace::Tray, false);
    const UINT chosen = trackTrayMenu(menu, window_.load());
    DestroyMenu(menu);
    if (chosen != 0) {
        onCommand(static_cast<int>(chosen));
    }
}

void Win32MainWindow::addTrayIcon() {
    // On failure the retry timer starts. SetTimer with the same id resets a running timer, and the
    // count is refilled to 30.
    if (!tray_.add()) {
        trayRetriesLeft_ = kTrayRetries;
        SetTimer(window_.load(), kTrayRetryTimer, kTrayRetryMs, nullptr);
    }
}

} // namespace tar
