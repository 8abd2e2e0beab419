#pragma once

namespace tar {

// "TesselAIRun.exe /unregister", for the uninstaller: removes every logon task that starts this
// exe, whoever registered it, and ends without a window. True when the command line asked for
// it; `exitCode` is then 0 when no such task is left, 1 otherwise.
bool runUnregisterSwitch(int& exitCode);

} // namespace tar
