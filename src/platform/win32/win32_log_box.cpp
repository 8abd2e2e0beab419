#include "platform/win32/win32_log_box.h"

#include <commctrl.h>
#include <richedit.h>

#include "platform/win32/win32_ui_text.h"

namespace tar {
namespace {

constexpr COLORREF kLogBackground = 0x4F392B;
constexpr UINT_PTR kSubclassId = 1;

CHARFORMAT2W charFormatOf(const TextStyle& style) {
    CHARFORMAT2W format{};
    format.cbSize = sizeof(format);
    // Every line sets face, size, offset, colour and all five effects, so nothing of the line
    // before carries over.
    format.dwMask = CFM_FACE | CFM_SIZE | CFM_OFFSET | CFM_COLOR | CFM_BOLD | CFM_ITALIC |
                    CFM_UNDERLINE | CFM_STRIKEOUT | CFM_PROTECTED;
    format.dwEffects =
        style.effects & (CFE_BOLD | CFE_ITALIC | CFE_UNDERLINE | CFE_STRIKEOUT | CFE_PROTECTED);
    if (style.colour == kAutoColour) {
        format.dwEffects |= CFE_AUTOCOLOR;
    } else {
        format.crTextColor = style.colour;
    }
    format.yHeight = style.pointSize * 20;
    format.yOffset = style.offset * 20;
    const std::wstring face = ui::truncateUtf16(ui::widen(style.faceName), LF_FACESIZE - 1);
    face.copy(format.szFaceName, face.size());
    return format;
}

} // namespace

bool Win32LogBox::create(HWND parent, int id) {
    LoadLibraryW(L"Msftedit.dll");
    box_ = makeBox(parent, id, WS_VISIBLE);
    return box_ != nullptr;
}

HWND Win32LogBox::makeBox(HWND parent, int id, DWORD visible) {
    // No ES_NOHIDESEL: the selection is hidden while the box has no focus. No ES_AUTOHSCROLL and
    // no horizontal scroll bar: lines wrap at the box's width.
    const DWORD style = WS_CHILD | visible | WS_VSCROLL | WS_TABSTOP | ES_MULTILINE | ES_READONLY;
    HWND box = CreateWindowExW(0, MSFTEDIT_CLASS, L"", style, 0, 0, 0, 0, parent,
                               reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                               GetModuleHandleW(nullptr), nullptr);
    if (box == nullptr) {
        return nullptr;
    }
    SendMessageW(box, EM_SETBKGNDCOLOR, 0, kLogBackground);
    // The default limit is 32,767 characters; the box is bounded by its line count instead.
    SendMessageW(box, EM_EXLIMITTEXT, 0, static_cast<LPARAM>(-1));
    // The box is read-only: an undo history would only hold memory.
    SendMessageW(box, EM_SETUNDOLIMIT, 0, 0);
    // No non-client area: no border and no scroll bar take room or get drawn; the content still
    // scrolls by wheel, keyboard and the appends.
    if (SetWindowSubclass(box, subclassProc, kSubclassId, reinterpret_cast<DWORD_PTR>(this))) {
        SetWindowPos(box, nullptr, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    }
    return box;
}

LRESULT CALLBACK Win32LogBox::subclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                           UINT_PTR, DWORD_PTR self) {
    try {
        switch (message) {
        case WM_NCCALCSIZE:
            return 1;
        case WM_RBUTTONUP: {
            const LRESULT result = DefSubclassProc(window, message, wParam, lParam);
            auto* box = reinterpret_cast<Win32LogBox*>(self);
            if (box->onContextMenu_) {
                box->onContextMenu_();
            }
            return result;
        }
        case WM_NCDESTROY:
            RemoveWindowSubclass(window, subclassProc, kSubclassId);
            break;
        default:
            break;
        }
        return DefSubclassProc(window, message, wParam, lParam);
    } catch (...) {
        return 0;
    }
}

void Win32LogBox::append(const std::vector<LogLine>& lines) {
    if (box_ == nullptr || lines.empty()) {
        return;
    }
    if (lines_.add(lines)) {
        rebuild();
        return;
    }
    // A rich edit repaints and updates its scroll state on every insert and scroll; with the
    // redraw off, a batch costs one repaint and one scroll whatever its size.
    SendMessageW(box_, WM_SETREDRAW, FALSE, 0);
    // Displayed lines, counted once around the whole batch: a wrapped message scrolls by all of
    // its lines, exactly as if each line had scrolled by its own count.
    const auto linesBefore = SendMessageW(box_, EM_GETLINECOUNT, 0, 0);
    moveCaretToEnd();
    for (const auto& line : lines) {
        appendAtCaret(line);
    }
    const auto linesAfter = SendMessageW(box_, EM_GETLINECOUNT, 0, 0);
    SendMessageW(box_, EM_LINESCROLL, 0, linesAfter - linesBefore);
    SendMessageW(box_, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(box_, nullptr, TRUE);
}

void Win32LogBox::rebuild() {
    HWND old = box_;
    HWND parent = GetParent(old);
    HWND box = makeBox(parent, GetDlgCtrlID(old), 0);
    if (box == nullptr) {
        return;
    }
    // At the old box's place and size (so its lines wrap once), in its place in the tab order.
    RECT rect{};
    GetWindowRect(old, &rect);
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&rect), 2);
    SetWindowPos(box, old, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
                 SWP_NOACTIVATE);
    const bool hadFocus = GetFocus() == old;
    // The old box goes first, so the new one reuses its memory; nothing paints in between.
    DestroyWindow(old);
    box_ = box;
    moveCaretToEnd();
    for (const auto& line : lines_.held()) {
        appendAtCaret(line);
    }
    // The newest line shows, as after any append.
    SendMessageW(box, EM_LINESCROLL, 0, SendMessageW(box, EM_GETLINECOUNT, 0, 0));
    ShowWindow(box, SW_SHOWNA);
    if (hadFocus) {
        SetFocus(box);
    }
}

void Win32LogBox::moveCaretToEnd() {
    // The text's length, not its text, so appending stays flat as the log grows. The length counts
    // line breaks as two characters where the box stores one; a position past the end selects
    // the end. (EM_SETSEL(-1, -1) would only collapse a selection the user made, not move to the
    // end.)
    const auto length = static_cast<WPARAM>(GetWindowTextLengthW(box_));
    SendMessageW(box_, EM_SETSEL, length, static_cast<LPARAM>(length));
}

void Win32LogBox::appendAtCaret(const LogLine& line) {
    // The caret is at the end: each insert leaves it after the inserted text.
    CHARFORMAT2W format = charFormatOf(line.style);
    SendMessageW(box_, EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
    const std::wstring text = ui::widen(line.text);
    SendMessageW(box_, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text.c_str()));
}

long Win32LogBox::selectionLength() const {
    CHARRANGE range{};
    SendMessageW(box_, EM_EXGETSEL, 0, reinterpret_cast<LPARAM>(&range));
    return range.cpMax - range.cpMin;
}

void Win32LogBox::copySelection() {
    SendMessageW(box_, WM_COPY, 0, 0);
}

} // namespace tar
