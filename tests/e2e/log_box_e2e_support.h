#pragma once

// What the log box's end-to-end tests share: the program's own main window made in this process,
// in front, its log feeding the box.
#include <gtest/gtest.h>

#include "log/activity_log.h"
#include "platform/win32/win32_clock.h"
#include "platform/win32/win32_main_window.h"
#include "support/e2e.h"

namespace e2e {

class LogBoxFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        log.setView(&window);
        ASSERT_TRUE(window.create(SW_SHOWNORMAL));
        box = findLogBox(window.handle());
        ASSERT_NE(box, nullptr);
        SetForegroundWindow(window.handle());
        pumpUntilIdle(box);
    }
    void TearDown() override { destroyWithClass(window.handle()); }

    tar::Win32Clock clock;
    tar::ActivityLog log{clock};
    tar::Win32MainWindow window{GetModuleHandleW(nullptr), log};
    HWND box = nullptr;
};

} // namespace e2e
