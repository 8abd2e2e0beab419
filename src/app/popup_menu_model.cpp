/*
 * Builds the popup menu's lines from a control state. addItem keeps only visible controls; the
 * copy and log-folder entries are added regardless. Separators go between groups, and
 * tidySeparators then removes any leading, trailing or doubled separator.
 */
#include "app/popup_menu_model.h"

namespace tar {
namespace {

MenuEntry separator() {
    // A separator carries no caption and is always disabled and unchecked.
    return {true, MainCommand::MenuExit, {}, false, false};
}

void addItem(std::vector<MenuEntry>& entries, MainCommand command, const ControlState& control) {
    if (control.visible) {
        entries.push_back({false, command, control.caption, control.enabled, control.checked});
    }
}

// Drops separators at either end and collapses runs, so hiding a whole group leaves no gap.
std::vector<MenuEntry> tidySeparators(const std::vector<MenuEntry>& entries) {
    std::vector<MenuEntry> tidy;
    for (const auto& entry : entries) {
        // For example, with Show all and Hide all both hidden, two separators meet, and the second
        // one is skipped.
        if (entry.separator && (tidy.empty() || tidy.back().separator)) {
            continue;
        }
        tidy.push_back(entry);
    }
    // A separator can still end the list when every item after it was hidden, so it is removed
    // here.
    if (!tidy.empty() && tidy.back().separator) {
        tidy.pop_back();
    }
    return tidy;
}

} // namespace

std::vector<MenuEntry> popupMenuEntries(const ControlsState& state, MenuPlace place,
                                        bool hasSelection) {
    std::vector<MenuEntry> entries;
    if (place == MenuPlace::LogBox) {
        // Copy is enabled only while text is selected in the log box.
        entries.push_back({false, MainCommand::MenuCopy, "复制", hasSelection, false});
        entries.push_back(separator());
    }
    addItem(entries, MainCommand::MenuOpenCloud, state.menuOpenCloud);
    addItem(entries, MainCommand::MenuTessel, state.menuTessel);
    addItem(entries, MainCommand::MenuAi, state.menuAi);
    entries.push_back(separator());
    addItem(entries, MainCommand::MenuShowAll, state.menuShowAll);
    addItem(entries, MainCommand::MenuHideAll, state.menuHideAll);
    entries.push_back(separator());
    addItem(entries, MainCommand::MenuAutoStart, state.menuAutoStart);
    // Always there and always enabled: the log files matter most when something went wrong.
    entries.push_back({false, MainCommand::MenuOpenLogFolder, "打开日志文件夹", true});
    addItem(entries, MainCommand::MenuExit, state.menuExit);
    return tidySeparators(entries);
}

} // namespace tar
