#pragma once

// Everything an end-to-end test needs to drive the real program under Wine.
#include "support/files.h"
#include "support/log_box.h"
#include "support/png.h"
#include "support/processes.h"
#include "support/program.h"
#include "support/screenshot.h"
#include "support/text.h"
#include "support/wait.h"
#include "support/windows_ui.h"
