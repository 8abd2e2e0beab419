#include "platform/win32/win32_popup_menu.h"

#include "platform/win32/win32_ui_text.h"

namespace tar {
namespace {

void addItem(HMENU menu, UINT id, const ControlState& control) {
    if (!control.visible) {
        return;
    }
    const std::wstring caption = ui::widen(control.caption);
    AppendMenuW(menu, MF_STRING | (control.enabled ? MF_ENABLED : MF_GRAYED), id, caption.c_str());
}

} // namespace

bool menuCommandOf(UINT itemId, MainCommand& command) {
    switch (itemId) {
    case kMenuCopy:
        command = MainCommand::MenuCopy;
        return true;
    case kMenuOpenCloud:
        command = MainCommand::MenuOpenCloud;
        return true;
    case kMenuTessel:
        command = MainCommand::MenuTessel;
        return true;
    case kMenuAi:
        command = MainCommand::MenuAi;
        return true;
    case kMenuShowAll:
        command = MainCommand::MenuShowAll;
        return true;
    case kMenuHideAll:
        command = MainCommand::MenuHideAll;
        return true;
    case kMenuExit:
        command = MainCommand::MenuExit;
        return true;
    default:
        return false;
    }
}

HMENU buildPopupMenu(const ControlsState& state, bool withCopy, bool copyEnabled) {
    HMENU menu = CreatePopupMenu();
    if (withCopy) {
        AppendMenuW(menu, MF_STRING | (copyEnabled ? MF_ENABLED : MF_GRAYED), kMenuCopy, L"复制");
        AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    }
    addItem(menu, kMenuOpenCloud, state.menuOpenCloud);
    addItem(menu, kMenuTessel, state.menuTessel);
    addItem(menu, kMenuAi, state.menuAi);
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    addItem(menu, kMenuShowAll, state.menuShowAll);
    addItem(menu, kMenuHideAll, state.menuHideAll);
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    addItem(menu, kMenuExit, state.menuExit);
    return menu;
}

UINT trackLogMenu(HMENU menu, HWND owner) {
    POINT cursor{};
    GetCursorPos(&cursor);
    const BOOL chosen =
        TrackPopupMenu(menu, TPM_LEFTALIGN | TPM_TOPALIGN | TPM_RIGHTBUTTON | TPM_RETURNCMD,
                       cursor.x + 3, cursor.y + 3, 0, owner, nullptr);
    return static_cast<UINT>(chosen);
}

UINT trackTrayMenu(HMENU menu, HWND owner) {
    POINT cursor{};
    GetCursorPos(&cursor);
    // Without the owner in front the menu would not close on a click elsewhere.
    SetForegroundWindow(owner);
    const BOOL chosen =
        TrackPopupMenu(menu, TPM_RIGHTALIGN | TPM_BOTTOMALIGN | TPM_RIGHTBUTTON | TPM_RETURNCMD,
                       cursor.x - 5, cursor.y - 5, 0, owner, nullptr);
    PostMessageW(owner, WM_NULL, 0, 0);
    return static_cast<UINT>(chosen);
}

} // namespace tar
