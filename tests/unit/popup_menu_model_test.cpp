/*
 * Checks popupMenuEntries, which builds the log box or tray context menu from a ControlsState, a
 * menu place and whether the log has a selection, and also checks commandAllowed. picture flattens
 * the entries into strings, so a whole menu compares in one expectation. The tests pin down the
 * default states, the captions and commands items take from the state, the copy item appearing
 * only over the log, the log-folder item fixed just above exit and always enabled, and separators
 * collapsing when a group is hidden.
 */
#include <gtest/gtest.h>

#include "app/popup_menu_model.h"

namespace tar {
namespace {

// The menu as a compact picture: "-" for a separator, the caption for an item, a "~" prefix for
// a greyed one, a "√" prefix for a checked one.
std::vector<std::string> picture(const std::vector<MenuEntry>& entries) {
    std::vector<std::string> lines;
    for (const auto& entry : entries) {
        // The grey mark comes before the check mark, so a greyed, checked item reads "~√" followed
        // by its caption.
        lines.push_back(entry.separator
                            ? "-"
                            : (entry.enabled ? "" : "~") + std::string(entry.checked ? "√" : "") +
                                  entry.caption);
    }
    return lines;
}

using Lines = std::vector<std::string>;

TEST(PopupMenu, BeforeTheFirstRefreshShowsTheDesignedInitialStates) {
    // With a default ControlsState, the two show items are greyed, the cloud item is absent and
    // everything else is enabled.
    EXPECT_EQ(picture(popupMenuEntries(ControlsState{}, MenuPlace::Tray, false)),
              (Lines{"~显示 Tessel 后台", "~显示 AI 后台", "-", "显示全部后台", "隐藏全部后台", "-",
                     "开机自动运行", "打开日志文件夹", "退出后台管理"}));
}

TEST(PopupMenu, CopyComesOnlyOverTheLogAndOnlyWithASelectionIsItEnabled) {
    const ControlsState state;
    // The log box menu opens with the copy item and a separator; without a selection the copy item
    // is greyed.
    const auto withoutSelection = picture(popupMenuEntries(state, MenuPlace::LogBox, false));
    ASSERT_GE(withoutSelection.size(), 2u);
    EXPECT_EQ(withoutSelection[0], "~复制");
    EXPECT_EQ(withoutSelection[1], "-");
    EXPECT_EQ(picture(popupMenuEntries(state, MenuPlace::LogBox, true))[0], "复制");

    // The tray menu never has it, selection or not.
    for (const auto& entry : popupMenuEntries(state, MenuPlace::Tray, true)) {
        EXPECT_NE(entry.command, MainCommand::MenuCopy);
    }
}

TEST(PopupMenu, ItemsTakeTheirCaptionsAndStatesFromTheAppliedControlState) {
    // Both services running, the AI console shown, a cloud address set.
    ControlsState state;
    // With both flags set, the entries take these captions in place of the defaults.
    state.menuOpenCloud = {true, true, "打开云管理"};
    state.menuTessel = {true, true, "显示 Tessel 后台"};
    state.menuAi = {true, true, "隐藏 AI 后台"};
    const auto entries = popupMenuEntries(state, MenuPlace::LogBox, false);
    // The indices below count separators too: 2 is the cloud item, 4 the AI item, 9 auto-start, 10
    // the log folder and 11 exit.
    EXPECT_EQ(picture(entries), (Lines{"~复制", "-", "打开云管理", "显示 Tessel 后台",
                                       "隐藏 AI 后台", "-", "显示全部后台", "隐藏全部后台", "-",
                                       "开机自动运行", "打开日志文件夹", "退出后台管理"}));
    // Each item carries the command it stands for.
    EXPECT_EQ(entries[2].command, MainCommand::MenuOpenCloud);
    EXPECT_EQ(entries[4].command, MainCommand::MenuAi);
    EXPECT_EQ(entries[9].command, MainCommand::MenuAutoStart);
    EXPECT_EQ(entries[10].command, MainCommand::MenuOpenLogFolder);
    EXPECT_EQ(entries[11].command, MainCommand::MenuExit);
}

TEST(PopupMenu, OpenLogFolderStandsJustAboveExitInBothMenusAndIsAlwaysEnabled) {
    ControlsState exiting;
    // Every item is greyed as it is while exiting; the log-folder item is left out of this list
    // and must stay enabled.
    for (ControlState* item : {&exiting.menuOpenCloud, &exiting.menuTessel, &exiting.menuAi,
                               &exiting.menuShowAll, &exiting.menuHideAll, &exiting.menuExit}) {
        item->enabled = false;
    }
    for (const ControlsState& state : {ControlsState{}, exiting}) {
        for (MenuPlace place : {MenuPlace::LogBox, MenuPlace::Tray}) {
            const auto entries = popupMenuEntries(state, place, false);
            ASSERT_GE(entries.size(), 2u);
            const MenuEntry& item = entries[entries.size() - 2];
            EXPECT_EQ(item.command, MainCommand::MenuOpenLogFolder);
            EXPECT_EQ(item.caption, "打开日志文件夹");
            EXPECT_TRUE(item.enabled);
            EXPECT_EQ(entries.back().command, MainCommand::MenuExit);
        }
        EXPECT_TRUE(commandAllowed(state, MainCommand::MenuOpenLogFolder));
    }
}

TEST(PopupMenu, ExitingGreysEveryItemButKeepsThemInPlace) {
    ControlsState state;
    for (ControlState* item : {&state.menuOpenCloud, &state.menuTessel, &state.menuAi,
                               &state.menuShowAll, &state.menuHideAll, &state.menuExit}) {
        item->enabled = false;
    }
    // The cloud item is made visible so that its greyed form appears.
    state.menuOpenCloud.visible = true;
    EXPECT_EQ(picture(popupMenuEntries(state, MenuPlace::Tray, false)),
              (Lines{"~打开云管理", "~显示 Tessel 后台", "~显示 AI 后台", "-", "~显示全部后台",
                     "~隐藏全部后台", "-", "开机自动运行", "打开日志文件夹", "~退出后台管理"}));
}

TEST(PopupMenu, AGroupHiddenWholeLeavesNoDoubleOrDanglingSeparator) {
    ControlsState state;
    state.menuTessel.visible = false;
    state.menuAi.visible = false;
    state.menuAutoStart.visible = false;
    state.menuExit.visible = false;
    // With the cloud, Tessel and AI items hidden, the first group is empty and the menu opens on
    // show-all with no leading separator. With auto-start and exit hidden, the last group holds
    // only the log-folder item.
    EXPECT_EQ(picture(popupMenuEntries(state, MenuPlace::Tray, false)),
              (Lines{"显示全部后台", "隐藏全部后台", "-", "打开日志文件夹"}));
    EXPECT_EQ(picture(popupMenuEntries(state, MenuPlace::LogBox, false)),
              (Lines{"~复制", "-", "显示全部后台", "隐藏全部后台", "-", "打开日志文件夹"}));
}

TEST(PopupMenu, AutoStartShowsItsCheckMarkInBothMenus) {
    ControlsState state;
    state.menuAutoStart.checked = true;
    for (MenuPlace place : {MenuPlace::Tray, MenuPlace::LogBox}) {
        const auto lines = picture(popupMenuEntries(state, place, false));
        ASSERT_GE(lines.size(), 2u);
        // The log folder and exit are the last two items, so auto-start is third from the end.
        EXPECT_EQ(lines[lines.size() - 3], "√开机自动运行");
    }
    // Only that item carries a mark.
    for (const auto& entry : popupMenuEntries(state, MenuPlace::Tray, false)) {
        // Separators never carry a mark.
        EXPECT_EQ(entry.checked, entry.command == MainCommand::MenuAutoStart && !entry.separator);
    }
}

} // namespace
} // namespace tar
