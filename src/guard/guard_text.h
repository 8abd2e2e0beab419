#pragma once

#include <string>
#include <string_view>

namespace tar {

// A copy with the ASCII letters A to Z lower-cased; every other byte (UTF-8 included) unchanged.
std::string lowerText(std::string_view text);

// 1-based byte position of the first occurrence of `needle` in `haystack`, ignoring the case of
// ASCII letters; -1 when either text is empty or the needle does not occur.
int findText(std::string_view haystack, std::string_view needle);

// The extension of a path or command line, dot included, as the shell finds it: from the last
// '.' that no '\' or blank follows; empty when there is none.
std::string fileExtension(std::string_view path);

// The text without the closing quotes and blanks at its end, so a quoted script path at the end
// of a command line still shows its extension.
std::string_view trimClosingQuotes(std::string_view text);

} // namespace tar
