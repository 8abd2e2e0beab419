/*
 * Handles the /unregister switch: when it is the only argument, removes the logon tasks for this
 * exe's path and sets the exit code.
 */
#include "platform/win32/win32_unregister_switch.h"

#include <windows.h>

#include <shellapi.h>

#include "autostart/auto_start.h"
#include "platform/win32/win32_accounts.h"
#include "platform/win32/win32_logon_tasks.h"
#include "platform/win32/win32_program_path.h"

namespace tar {

bool runUnregisterSwitch(int& exitCode) {
    int count = 0;
    wchar_t** args = CommandLineToArgvW(GetCommandLineW(), &count);
    if (args == nullptr) {
        return false;
    }
    // args[0] is the program itself, so only one further argument, compared without regard to
    // case, counts.
    const bool asked = count == 2 && lstrcmpiW(args[1], L"/unregister") == 0;
    // Freed at once, since only `asked` is needed from here on.
    LocalFree(args);
    if (!asked) {
        return false;
    }
    Win32LogonTasks tasks;
    std::string failure;
    exitCode =
        removeLogonTasksOf(tasks, Win32Accounts{}.programUser(), programPath(), failure) ? 0 : 1;
    return true;
}

} // namespace tar
