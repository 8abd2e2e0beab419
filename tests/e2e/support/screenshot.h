#pragma once

#include <windows.h>

#include <chrono>
#include <string>

#include "support/png.h"

namespace e2e {

// What the screen shows in a rectangle (screen coordinates), as the user sees it: overlapping
// windows included, so bring the window to the front first if it matters.
Image captureScreen(RECT area);
// The whole window, frame included.
Image captureWindow(HWND window);
// Saves a PNG under the build folder's e2e-artifacts; returns its path. `name` gets ".png".
std::wstring saveScreenshot(HWND window, const std::wstring& name);
std::wstring saveScreen(const std::wstring& name);
// Waits until a window shows more than its background on the screen (a menu or console appears
// before it is painted), so a screenshot shows what the user sees.
bool waitForPainted(HWND window, std::chrono::milliseconds timeout = std::chrono::seconds(3));

} // namespace e2e
