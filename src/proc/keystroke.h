#pragma once

#include <cstdint>

namespace tar {

// Virtual-key codes the stop sequence types into a service's console.
inline constexpr unsigned kKeyY = 0x59;
inline constexpr unsigned kKeyReturn = 0x0D;

// The lParam of a posted WM_KEYDOWN / WM_KEYUP: repeat count 1 (bits 0-15), the scan code in
// bits 16-23, and for key-up the previous-state and transition bits (30 and 31).
constexpr std::uint32_t keystrokeParam(unsigned scanCode, bool down) {
    const std::uint32_t base = 0x00000001u | ((scanCode & 0xFFu) << 16);
    return down ? base : (base | 0xC0000000u);
}

} // namespace tar
