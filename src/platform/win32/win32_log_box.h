#pragma once

#include <windows.h>

#include <functional>
#include <vector>

#include "log/log_box_lines.h"
#include "platform/log_line.h"

namespace tar {

// The log box: a read-only rich edit on a dark background with no non-client area, into which
// the interface thread moves finished log lines. It holds the last kLogBoxLineCap lines at
// most: past them, a new box is built with the newest kLogBoxLinesKept lines and takes the old
// one's place (cheaper than cutting lines off the start of a rich edit).
class Win32LogBox {
  public:
    // Called when the right mouse button is released over the box (the log's context menu).
    void setContextMenuHandler(std::function<void()> handler) {
        onContextMenu_ = std::move(handler);
    }

    // Creates the box as a child of `parent` with the control identifier `id`. False when the
    // rich edit cannot be created.
    bool create(HWND parent, int id);
    HWND handle() const { return box_; }

    // Appends the lines in order, each in its own style, with one repaint for the batch.
    void append(const std::vector<LogLine>& lines);
    // Lines the box holds.
    std::size_t lineCount() const { return lines_.count(); }

    // Number of selected characters.
    long selectionLength() const;
    // Copies the selection to the clipboard.
    void copySelection();

  private:
    static LRESULT CALLBACK subclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                         UINT_PTR id, DWORD_PTR self);
    HWND makeBox(HWND parent, int id, DWORD visible);
    // A new box with the lines held takes the old one's place.
    void rebuild();
    void moveCaretToEnd();
    void appendAtCaret(const LogLine& line);

    HWND box_ = nullptr;
    LogBoxLines lines_;
    std::function<void()> onContextMenu_;
};

} // namespace tar
