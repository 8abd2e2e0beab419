/*
 * Turns a snapshot of the files, settings and running services into the enabled, visible and
 * caption values of the main buttons and their tray-menu twins. applyControlRules computes a full
 * state from the inputs. lockSequenceControls and setBackendButtons overwrite parts of it, and
 * keepHeldControls uses both so that start or stop sequences still running keep their controls
 * locked.
 */
#include "app/control_rules.h"

namespace tar {

std::string backendCaption(bool shown, bool aiService) {
    return std::string(shown ? "隐藏" : "显示") + (aiService ? " AI 后台" : " Tessel 后台");
}

bool applyControlRules(const ControlInputs& in, ControlsState& c) {
    // Each rule reads what the earlier ones wrote, so the order below matters.
    c.start.enabled = in.aiFileExists && !in.tesselRunning && !in.aiRunning;
    // Stop is on when the AI file exists and a service runs. For example, with the AI file present
    // and Tessel running, start is off and stop is on.
    c.stop.enabled = in.aiFileExists && !c.start.enabled;
    c.cloud.visible = in.cloudUrlSet;
    // The cloud button shows when a URL is set, but works only while stop is on.
    c.cloud.enabled = in.cloudUrlSet && c.stop.enabled;
    c.tessel.enabled = in.tesselRunning;
    c.ai.enabled = in.aiFileExists && in.aiRunning;
    c.tessel.caption = backendCaption(in.tesselShown, false);
    c.ai.caption = backendCaption(in.aiShown, true);
    c.settings.enabled = !in.servicesStarted;
    c.menuOpenCloud.visible = in.cloudUrlSet;
    c.menuOpenCloud.enabled = c.cloud.enabled;
    c.menuTessel.enabled = c.tessel.enabled;
    c.menuTessel.caption = c.tessel.caption;
    c.menuAi.enabled = c.ai.enabled;
    c.menuAi.caption = c.ai.caption;
    c.menuShowAll.enabled = c.stop.enabled;
    c.menuHideAll.enabled = c.menuShowAll.enabled;
    c.menuAutoStart.enabled = true;
    c.menuExit.enabled = true;
    return c.start.enabled;
}

void lockSequenceControls(ControlsState& c) {
    c.start.enabled = false;
    c.stop.enabled = false;
    c.cloud.enabled = false;
    c.settings.enabled = false;
    c.menuShowAll.enabled = false;
    c.menuHideAll.enabled = false;
    c.menuOpenCloud.enabled = false;
    c.menuExit.enabled = false;
}

void setBackendButtons(ControlsState& c, bool tesselEnabled, bool aiEnabled) {
    c.tessel.enabled = tesselEnabled;
    c.ai.enabled = aiEnabled;
    c.menuTessel.enabled = c.tessel.enabled;
    c.menuAi.enabled = c.ai.enabled;
}

void keepHeldControls(const SequenceHolds& holds, const ControlsState& before,
                      ControlsState& next) {
    if (!holds.any) {
        return;
    }
    lockSequenceControls(next);
    if (holds.backendDelayPending) {
        // Not before the delayed refresh: a refresh may turn them off, never on.
        setBackendButtons(next, before.tessel.enabled && next.tessel.enabled,
                          before.ai.enabled && next.ai.enabled);
    } else if (holds.stopping) {
        // The stop's delayed refresh has run, so both show-console buttons stay off.
        setBackendButtons(next, false, false);
    }
}

} // namespace tar
