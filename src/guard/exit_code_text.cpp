/*
 * Turns a process exit code into the log line shown after an unexpected stop, naming the few
 * well-known codes.
 */
#include "guard/exit_code_text.h"

#include <cstdio>

namespace tar {

const char* exitCodeName(std::uint32_t exitCode) {
    switch (exitCode) {
    case 0xC0000005u:
        return "访问冲突";
    case 0xC00000FDu:
        return "栈溢出";
    case 0xC0000409u:
        return "栈缓冲区溢出";
    case 0xC0000374u:
        return "堆损坏";
    case 0xC000013Au:
        return "按 Ctrl+C 退出";
    case 0xC0000017u:
        return "内存不足";
    default:
        return "";
    }
}

std::string exitCodeLine(std::uint32_t exitCode) {
    char hex[16];
    // Printed as unsigned, so 3221225477 in decimal and 0xC0000005 in hex are the same code.
    std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(exitCode));
    std::string line = "　　退出代码：" + std::to_string(exitCode) + "（" + hex;
    // An empty name leaves only the decimal and hex parts inside the brackets.
    const std::string name = exitCodeName(exitCode);
    if (!name.empty()) {
        line += "，" + name;
    }
    return line + "）";
}

} // namespace tar
