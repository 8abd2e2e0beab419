#include "platform/win32/win32_shell.h"

#include <windows.h>

#include <exdisp.h>
#include <objbase.h>
#include <oleauto.h>
#include <servprov.h>
#include <shellapi.h>
#include <shldisp.h>
#include <shlguid.h>
#include <shlobj.h>

#include "platform/win32/win32_com.h"
#include "platform/win32/win32_scoped_handle.h"
#include "platform/win32/win32_ui_text.h"

namespace tar {

namespace {

// The desktop's shell opens the address: the shell windows' desktop entry, its top-level
// browser, the active view, the view's background dispatch object, its application object, and
// that object's ShellExecute. Null when the shell took the address, else the step that failed.
const char* openThroughDesktop(const std::wstring& address) {
    ComRef<IShellWindows> windows;
    if (FAILED(CoCreateInstance(CLSID_ShellWindows, nullptr, CLSCTX_LOCAL_SERVER, IID_IShellWindows,
                                windows.putVoid()))) {
        return "ShellWindows";
    }
    VARIANT location;
    VariantInit(&location);
    VARIANT root;
    VariantInit(&root);
    long desktopWindow = 0;
    ComRef<IDispatch> desktop;
    // S_FALSE: no desktop window is registered.
    if (windows->FindWindowSW(&location, &root, SWC_DESKTOP, &desktopWindow, SWFO_NEEDDISPATCH,
                              desktop.put()) != S_OK ||
        desktop.get() == nullptr) {
        return "FindWindowSW";
    }
    ComRef<IServiceProvider> services;
    if (FAILED(desktop->QueryInterface(IID_IServiceProvider, services.putVoid()))) {
        return "IServiceProvider";
    }
    ComRef<IShellBrowser> browser;
    if (FAILED(
            services->QueryService(SID_STopLevelBrowser, IID_IShellBrowser, browser.putVoid()))) {
        return "IShellBrowser";
    }
    ComRef<IShellView> view;
    if (FAILED(browser->QueryActiveShellView(view.put())) || view.get() == nullptr) {
        return "IShellView";
    }
    ComRef<IDispatch> background;
    if (FAILED(view->GetItemObject(SVGIO_BACKGROUND, IID_IDispatch, background.putVoid()))) {
        return "GetItemObject";
    }
    ComRef<IShellFolderViewDual> folderView;
    if (FAILED(background->QueryInterface(IID_IShellFolderViewDual, folderView.putVoid()))) {
        return "IShellFolderViewDual";
    }
    ComRef<IDispatch> application;
    if (FAILED(folderView->get_Application(application.put())) || application.get() == nullptr) {
        return "Application";
    }
    ComRef<IShellDispatch2> shell;
    if (FAILED(application->QueryInterface(IID_IShellDispatch2, shell.putVoid()))) {
        return "IShellDispatch2";
    }
    // The browser the shell starts may come to the front.
    DWORD shellProcess = 0;
    GetWindowThreadProcessId(reinterpret_cast<HWND>(static_cast<LONG_PTR>(desktopWindow)),
                             &shellProcess);
    if (shellProcess != 0) {
        AllowSetForegroundWindow(shellProcess);
    }
    const Bstr file(address);
    const Bstr verb(L"open");
    VARIANT arguments;
    VariantInit(&arguments);
    VARIANT directory;
    VariantInit(&directory);
    VARIANT operation;
    VariantInit(&operation);
    operation.vt = VT_BSTR;
    operation.bstrVal = verb.get();
    VARIANT show;
    VariantInit(&show);
    show.vt = VT_I4;
    show.lVal = SW_SHOWNORMAL;
    if (file.get() == nullptr || verb.get() == nullptr ||
        FAILED(shell->ShellExecute(file.get(), arguments, directory, operation, show))) {
        return "ShellExecute";
    }
    return nullptr;
}

} // namespace

bool Win32ShellRoutes::runsElevated() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
        return false;
    }
    const ScopedHandle owned(token);
    TOKEN_ELEVATION elevation{};
    DWORD size = 0;
    return GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size) &&
           elevation.TokenIsElevated != 0;
}

std::string Win32ShellRoutes::desktopShellFailure(const std::string& address) {
    const ComApartment com(kShellApartment);
    if (!com.usable()) {
        return "CoInitializeEx";
    }
    const char* failed = openThroughDesktop(ui::widen(address));
    return failed != nullptr ? failed : "";
}

bool Win32ShellRoutes::openThroughDesktopShell(const std::string& address) {
    return desktopShellFailure(address).empty();
}

void Win32ShellRoutes::openDirectly(const std::string& address) {
    const ComApartment com(kShellApartment);
    // The address goes to the shell as stored; whatever the shell answers is not reported. The
    // worker thread ends right after the call, so the shell must finish its work within it.
    const std::wstring wide = ui::widen(address);
    SHELLEXECUTEINFOW execute{};
    execute.cbSize = sizeof execute;
    execute.fMask = SEE_MASK_NOASYNC;
    execute.lpVerb = L"open";
    execute.lpFile = wide.c_str();
    execute.nShow = SW_SHOWNORMAL;
    ShellExecuteExW(&execute);
}

} // namespace tar
