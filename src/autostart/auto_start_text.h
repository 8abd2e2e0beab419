#pragma once

#include <string>

#include "platform/logon_tasks.h"

namespace tar::auto_start_text {

inline constexpr const char* kEnabled = "～★　开机自动运行已开启　★～";
inline constexpr const char* kDisabled = "～★　开机自动运行已关闭　★～";
inline constexpr const char* kEnableFailed = "× 开机自动运行开启失败：";
inline constexpr const char* kDisableFailed = "× 开机自动运行关闭失败：";
inline constexpr const char* kNoAccount = "× 无法读取当前账户...无法设置开机自动运行";

// "× 当前以账户 <program user> 运行，桌面用户是 <desktop user>...无法开启开机自动运行"
std::string otherAccount(const std::string& programUser, const std::string& desktopUser);

// The system's reason for a failed call, with its code: "<text>（0x80004001）".
std::string reasonOf(const SchedulerOutcome& outcome);

} // namespace tar::auto_start_text
