#pragma once

#include "app/seams.h"

namespace tar {

// What the main window's events do. The interface thread calls these; each acts only when its
// control is enabled in the current control state.
class MainWindowHandlers {
  public:
    virtual ~MainWindowHandlers() = default;

    virtual void onStartClicked() = 0;
    virtual void onStopClicked() = 0;
    virtual void onCloudClicked() = 0;                         // button or menu "打开云管理"
    virtual void onSettingsClicked() = 0;                      // opens the settings window
    virtual void onBackendClicked(BackendService service) = 0; // button or menu: toggle
    virtual void onShowAll() = 0;
    virtual void onHideAll() = 0;
    // The menu item "开机自动运行" was chosen.
    virtual void onAutoStartChosen() {}
    // Menu "打开日志文件夹" (always enabled).
    virtual void onOpenLogFolder() {}
    // The menu item "退出后台管理" was chosen: true when the window may be destroyed now.
    virtual bool onExitChosen() { return true; }
    // The window is asked whether it may close; true lets it close.
    virtual bool onCloseRequested() = 0;
    // The window is about to be destroyed: the exit sequence.
    virtual void onDestroying() = 0;
};

} // namespace tar
