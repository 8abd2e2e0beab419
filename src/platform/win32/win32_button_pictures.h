#pragma once

#include <windows.h>

namespace tar {

enum class ButtonPicture { Start, Stop, Cloud, Settings, Console };

// A small picture for a button caption, `size` pixels square. The caller destroys it.
HICON makeButtonPicture(ButtonPicture picture, int size);

} // namespace tar
