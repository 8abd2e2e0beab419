#pragma once

#include <windows.h>

#include <richedit.h>

#include <string>

namespace e2e {

// The program's main window made inside the test process, and its log box (a rich edit) read
// as the box displays it. Positions are the box's character positions, where a line break
// counts as one character (WM_GETTEXT gives two).

// Runs this thread's message queue until it stays empty for a moment (the log's drain, then the
// paint), then paints `box` at once when one is given.
void pumpUntilIdle(HWND box = nullptr);
// Destroys a window made in this process and unregisters its class: the main window registers
// its class once per process, and the next test makes another.
void destroyWithClass(HWND window);

// The main window's log box.
HWND findLogBox(HWND mainWindow);
// Displayed lines (a wrapped line counts once for each), the last, empty one after the last
// break included.
long displayedLineCount(HWND box);
long firstShownLine(HWND box);
// The text of a displayed line, without its line break.
std::wstring displayedLine(HWND box, long line);
// The style of the character at `position`.
CHARFORMAT2W formatAt(HWND box, long position);
// True when the character at `position` is drawn inside the box's client area.
bool isShown(HWND box, long position);

} // namespace e2e
