/*
 * Byte-level text helpers: ASCII-only case folding, a case-blind search that reports 1-based
 * positions, shell-style extension finding, and trimming of closing quotes and blanks.
 */
#include "guard/guard_text.h"

namespace tar {

std::string lowerText(std::string_view text) {
    std::string lowered(text);
    for (char& c : lowered) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return lowered;
}

int findText(std::string_view haystack, std::string_view needle) {
    if (haystack.empty() || needle.empty()) {
        return -1;
    }
    const std::string lowHaystack = lowerText(haystack);
    const std::size_t at = lowHaystack.find(lowerText(needle));
    // Adding 1 keeps 0 from meaning a hit, so a match at the very start gives 1. For example,
    // "a.EXE" searched for "exe" gives 3.
    return at == std::string::npos ? -1 : static_cast<int>(at) + 1;
}

std::string fileExtension(std::string_view path) {
    std::size_t lastDot = std::string_view::npos;
    for (std::size_t i = 0; i < path.size(); ++i) {
        // A backslash or blank starts a new path part, so a dot before it names no extension. For
        // example, "run.bat x" gives empty.
        if (path[i] == '\\' || path[i] == ' ') {
            lastDot = std::string_view::npos;
        } else if (path[i] == '.') {
            lastDot = i;
        }
    }
    return lastDot == std::string_view::npos ? std::string() : std::string(path.substr(lastDot));
}

std::string_view trimClosingQuotes(std::string_view text) {
    while (!text.empty() && (text.back() == '"' || text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

} // namespace tar
