#pragma once

#include <cstdint>
#include <vector>

#include "platform/types.h"

namespace tar {

struct WindowRecord {
    WindowHandle window = 0;
    ProcessId pid = 0;
};

// Top-level windows of other processes (the services' consoles).
class WindowSystem {
  public:
    virtual ~WindowSystem() = default;

    // Every top-level window in Z order from the top, with the process that owns it.
    virtual std::vector<WindowRecord> topLevelWindows() = 0;
    // GetAncestor(GA_ROOTOWNER); 0 when the window is gone.
    virtual WindowHandle rootOwner(WindowHandle window) = 0;
    // The console window of the console `pid` is attached to, 0 when none. Covers hosts where a
    // console window reports its host's process rather than the service's.
    virtual WindowHandle consoleWindowOf(ProcessId pid) = 0;

    virtual bool isWindow(WindowHandle window) = 0;
    virtual bool isVisible(WindowHandle window) = 0;
    // ShowWindowAsync with SW_SHOWNORMAL (show) or SW_HIDE.
    virtual void showAsync(WindowHandle window, bool show) = 0;
    // SwitchToThisWindow(window, TRUE).
    virtual void bringToFront(WindowHandle window) = 0;

    // MapVirtualKey(key, MAPVK_VK_TO_VSC).
    virtual unsigned scanCode(unsigned virtualKey) = 0;
    // Posts WM_KEYDOWN or WM_KEYUP with the given parameters.
    virtual void postKey(WindowHandle window, bool down, unsigned virtualKey,
                         std::uint32_t lParam) = 0;
    // Posts WM_CLOSE.
    virtual void postClose(WindowHandle window) = 0;
};

} // namespace tar
