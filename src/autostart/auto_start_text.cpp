/*
 * Builds the log texts that need values filled in: the other-account refusal, and a scheduler
 * failure's reason with its code as eight upper-case hex digits.
 */
#include "autostart/auto_start_text.h"

#include <cstdio>

namespace tar::auto_start_text {

std::string otherAccount(const std::string& programUser, const std::string& desktopUser) {
    return "× 当前以账户 " + programUser + " 运行，桌面用户是 " + desktopUser +
           "...无法开启开机自动运行";
}

std::string reasonOf(const SchedulerOutcome& outcome) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(outcome.code));
    if (outcome.reason.empty()) {
        return code;
    }
    return outcome.reason + "（" + code + "）";
}

} // namespace tar::auto_start_text
