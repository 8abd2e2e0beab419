#include "settings/settings_text.h"

namespace tar {

bool fileExists(Files& files, const std::string& path) {
    return !path.empty() && files.findFirst(path) == PathKind::File;
}

std::string trimBlanks(std::string_view text) {
    text = text.substr(0, text.find('\0'));
    std::size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) {
        return {};
    }
    std::size_t last = text.find_last_not_of(' ');
    return std::string(text.substr(first, last - first + 1));
}

std::string withoutLineBreaks(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    for (char c : text) {
        if (c != '\r' && c != '\n') {
            result += c;
        }
    }
    return result;
}

namespace {

bool isSeparator(char c) {
    return c == '\\' || c == '/';
}

// Where the last component starts. UTF-8 has no trail bytes that look like ASCII, so walking
// byte by byte finds the same places as walking character by character.
std::size_t lastComponentStart(std::string_view path) {
    std::size_t start = 0;
    for (std::size_t i = 0; i + 1 < path.size(); ++i) {
        if ((isSeparator(path[i]) || path[i] == ':') && !isSeparator(path[i + 1])) {
            start = i + 1;
        }
    }
    return start;
}

// Where the extension starts (its dot), or the end of the name when it has none. A space or a
// backslash after the last dot means the dot was not an extension's.
std::size_t extensionStart(std::string_view name) {
    std::size_t dot = std::string_view::npos;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (name[i] == '\\' || name[i] == ' ') {
            dot = std::string_view::npos;
        } else if (name[i] == '.') {
            dot = i;
        }
    }
    return dot == std::string_view::npos ? name.size() : dot;
}

} // namespace

std::string fileNameOf(std::string_view path, bool keepExtension) {
    path = path.substr(0, path.find('\0'));
    std::string_view name = path.substr(lastComponentStart(path));
    if (name.ends_with('\\')) {
        return {};
    }
    if (!keepExtension) {
        name = name.substr(0, extensionStart(name));
    }
    return std::string(name);
}

} // namespace tar
