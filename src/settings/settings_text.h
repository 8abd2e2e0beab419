#pragma once

#include <string>
#include <string_view>

#include "platform/files.h"

namespace tar {

// The path names an existing file. The path goes to the system unchanged, so '*' and '?' act as
// wildcards and the first matching entry decides; an empty path and a directory are not files.
bool fileExists(Files& files, const std::string& path);

// The text without leading and trailing spaces (0x20 only: tabs stay), ending at a zero byte.
std::string trimBlanks(std::string_view text);

// The text with every line break (CR LF, a lone LF, a lone CR) taken out: a settings value is
// always one line of the file, and the lines of a wrapped address join up again.
std::string withoutLineBreaks(std::string_view text);

// The last component of a path: the text after the last '\', '/' or ':' that is followed by
// something other than a separator. Empty when the path ends in a backslash ("C:\dir\").
// Without keepExtension the extension (from its last dot, unless a space or '\' follows) goes.
std::string fileNameOf(std::string_view path, bool keepExtension);

} // namespace tar
