#pragma once

#include <string>

namespace tar {

struct ControlState {
    bool enabled = true;
    bool visible = true;
    std::string caption;
    bool checked = false; // menu items only
    bool operator==(const ControlState&) const = default;
};

// Every main-window control and popup-menu item the logic decides about, as one plain value.
// The interface thread applies the newest value it has been given.
struct ControlsState {
    // Buttons.
    ControlState start{true, true, "启动"};
    ControlState stop{true, true, "停止"};
    ControlState cloud{true, true, "云管理"};
    ControlState settings{true, true, "设置"};
    ControlState tessel{true, true, "显示 Tessel 后台"};
    ControlState ai{true, true, "显示 AI 后台"};
    // Items of the popup menu, before the first refresh.
    ControlState menuOpenCloud{true, false, "打开云管理"};
    ControlState menuTessel{false, true, "显示 Tessel 后台"};
    ControlState menuAi{false, true, "显示 AI 后台"};
    ControlState menuShowAll{true, true, "显示全部后台"};
    ControlState menuHideAll{true, true, "隐藏全部后台"};
    // Always enabled; its check mark shows whether the logon task is registered.
    ControlState menuAutoStart{true, true, "开机自动运行"};
    ControlState menuExit{true, true, "退出后台管理"};
    bool operator==(const ControlsState&) const = default;
};

} // namespace tar
