/*
 * Declares the WindowSystem implementation whose methods are defined over user32 in
 * win32_window_system.cpp; consoleWindowOf goes through the console helper, the rest through
 * window calls.
 */
#pragma once

#include "platform/window_system.h"

namespace tar {

// Top-level windows through user32; console windows found by attaching to the console.
class Win32WindowSystem : public WindowSystem {
  public:
    std::vector<WindowRecord> topLevelWindows() override;
    WindowHandle rootOwner(WindowHandle window) override;
    // The toolkit falls back on this when no top-level window reports the pid.
    WindowHandle consoleWindowOf(ProcessId pid) override;
    bool isWindow(WindowHandle window) override;
    bool isVisible(WindowHandle window) override;
    void showAsync(WindowHandle window, bool show) override;
    void bringToFront(WindowHandle window) override;
    unsigned scanCode(unsigned virtualKey) override;
    void postKey(WindowHandle window, bool down, unsigned virtualKey,
                 std::uint32_t lParam) override;
    void postClose(WindowHandle window) override;
};

} // namespace tar
