#pragma once

#include "platform/clock.h"
#include "platform/code_page.h"
#include "platform/files.h"
#include "platform/processes.h"
#include "platform/shell.h"
#include "platform/threads.h"
#include "platform/waiter.h"
#include "platform/window_system.h"

namespace tar {

// Everything the logic needs of the operating system, in one place. The Windows build fills it
// with the real implementations, the unit tests with fakes.
struct Platform {
    Clock& clock;
    Waiter& waiter;
    Threads& threads;
    Processes& processes;
    WindowSystem& windows;
    Files& files;
    CodePage& codePage;
    Shell& shell;
};

} // namespace tar
