#pragma once

#include <windows.h>

#include <wbemidl.h>

#include "platform/process_events.h"

namespace tar {

// The event for one Win32_Process object: its name, identifier, command line, executable path
// and creation time, each absent (or 0) where WMI gives no value.
ProcessEvent processEventFromWmi(IWbemClassObject* process, ProcessEventKind kind);

} // namespace tar
