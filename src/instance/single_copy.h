#pragma once

#include <cstdint>

#include "platform/folder_instance.h"

namespace tar {

enum class LaunchDecision {
    FirstCopy,        // this process holds the folder now: start as usual
    ActivatedRunning, // the copy of this session was asked to show its window: exit with 0
    OtherSession,     // the folder's copy runs for another user: say so and exit
    TimedOut,         // the folder's copy is still exiting (or coming up) after the time limit
};

struct SingleCopyLimits {
    // An exiting copy stops both services, each of which can take about 10 s.
    std::int64_t waitMs = 60000;
    // How often the holder's record is read again while waiting for the folder.
    std::int64_t sliceMs = 100;
};

// The texts of a launch that does not start, in the program's words; the caption is the main
// window's.
inline constexpr const char* kOtherSessionText = "另一位用户已在运行此文件夹中的后台管理程序";
inline constexpr const char* kStillExitingText = "此文件夹中的后台管理程序仍在退出，请稍后再试";

// Decides what a plain launch does, before it touches anything else. A copy that is still
// exiting does not swallow the launch: it waits for that copy to end and then starts.
LaunchDecision decideLaunch(FolderInstance& folder, const SingleCopyLimits& limits = {});

// The launch's exit code when it does not start.
int launchExitCode(LaunchDecision decision);

} // namespace tar
