/*
 * Fixed message texts for the guard's start and stop and for each service's unexpected stop,
 * restart and give-up, kept as constants so every caller shows one wording.
 */
#pragma once

namespace tar::guard_text {

inline constexpr const char* kGuardStarted = "☆　守护后台服务已开始　☆";
inline constexpr const char* kGuardStopped = "☆　守护后台服务已停止　☆";
inline constexpr const char* kTesselStopped = "！ Tessel 服务意外停止...重启服务";
inline constexpr const char* kTesselGivesUp = "× Tessel 服务无法启动...停止服务";
inline constexpr const char* kAIRestartedItself = "～　AI 服务已自动重新启动";
inline constexpr const char* kAINewProcessId = "～　AI 服务新进程ID：";
inline constexpr const char* kAIStopped = "！ AI 服务意外停止...等待重启";
inline constexpr const char* kAIGivesUp = "× AI 服务无法启动...停止服务";

} // namespace tar::guard_text
