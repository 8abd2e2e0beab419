#pragma once

#include <cstdint>
#include <string>

namespace tar {

// The system's text for an error code (a Win32 error or an HRESULT), without the line break and
// full stop at its end; empty when the system has none.
std::string systemMessage(std::uint32_t code);

} // namespace tar
