#include "settings/profile.h"

#include <algorithm>

#include "settings/settings_text.h"

namespace tar {

namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// The blanks the profile functions skip around names and values: ASCII white space, and ^Z,
// which old DOS editors left at the end of a file.
bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f' || c == '\x1a';
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

char asciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return asciiLower(x) == asciiLower(y);
           });
}

// A lead byte of a two-byte code page 936 character; the byte after it may look like ASCII.
bool isCp936LeadByte(unsigned char c) {
    return c >= 0x81 && c <= 0xFE;
}

// The position of the last `wanted` byte that is a whole character, or npos.
std::size_t findLastChar(std::string_view text, char wanted, ProfileEncoding encoding) {
    std::size_t found = std::string_view::npos;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == wanted) {
            found = i;
        } else if (encoding == ProfileEncoding::Cp936 &&
                   isCp936LeadByte(static_cast<unsigned char>(text[i]))) {
            ++i;
        }
    }
    return found;
}

// The longest prefix of at most `limit` bytes that does not end inside a character.
std::size_t wholeCharacterPrefix(std::string_view text, std::size_t limit,
                                 ProfileEncoding encoding) {
    if (text.size() <= limit) {
        return text.size();
    }
    if (encoding == ProfileEncoding::Utf8) {
        std::size_t cut = limit;
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) {
            --cut;
        }
        return cut;
    }
    std::size_t i = 0;
    while (i < limit) {
        std::size_t width = isCp936LeadByte(static_cast<unsigned char>(text[i])) ? 2 : 1;
        if (i + width > limit) {
            break;
        }
        i += width;
    }
    return i;
}

} // namespace

ProfileFile::ProfileFile(std::string bytes) : bytes_(std::move(bytes)) {
    if (bytes_.starts_with(kUtf8Bom)) {
        encoding_ = ProfileEncoding::Utf8;
    }
}

std::size_t ProfileFile::contentStart() const {
    return encoding_ == ProfileEncoding::Utf8 ? kUtf8Bom.size() : 0;
}

ProfileFile::Line ProfileFile::lineAt(std::size_t begin) const {
    // CR LF, LF and a lone CR all end a line, as they do for the profile functions.
    std::size_t lineEnd = bytes_.find_first_of("\r\n", begin);
    if (lineEnd == std::string::npos) {
        return {begin, bytes_.size(), bytes_.size()};
    }
    const bool crLf = bytes_.compare(lineEnd, 2, "\r\n") == 0;
    return {begin, lineEnd, lineEnd + (crLf ? 2 : 1)};
}

bool ProfileFile::endsWithLineBreak() const {
    return bytes_.size() <= contentStart() || bytes_.ends_with('\n') || bytes_.ends_with('\r');
}

std::optional<std::string_view> ProfileFile::sectionNameOf(const Line& line) const {
    std::string_view text =
        trimmed(std::string_view(bytes_).substr(line.begin, line.end - line.begin));
    if (!text.starts_with('[')) {
        return std::nullopt;
    }
    text.remove_prefix(1);
    std::size_t close = findLastChar(text, ']', encoding_);
    if (close == std::string_view::npos) {
        return std::nullopt;
    }
    return trimmed(text.substr(0, close));
}

std::optional<ProfileFile::KeyLine> ProfileFile::keyLineOf(const Line& line) const {
    std::string_view text =
        trimmed(std::string_view(bytes_).substr(line.begin, line.end - line.begin));
    if (text.empty() || sectionNameOf(line)) {
        return std::nullopt;
    }
    std::size_t equals = text.find('=');
    if (equals == std::string_view::npos) {
        // A bare name: a key without a value, which reads as missing.
        return KeyLine{text, std::string_view()};
    }
    return KeyLine{trimmed(text.substr(0, equals)), trimmed(text.substr(equals + 1))};
}

std::optional<std::size_t> ProfileFile::findSectionBody(std::string_view section) const {
    for (std::size_t at = contentStart(); at < bytes_.size();) {
        Line line = lineAt(at);
        auto name = sectionNameOf(line);
        if (name && equalsIgnoringAsciiCase(*name, section)) {
            return line.nextLine;
        }
        at = line.nextLine;
    }
    return std::nullopt;
}

std::optional<ProfileFile::Line> ProfileFile::findKey(std::size_t bodyStart,
                                                      std::string_view key) const {
    for (std::size_t at = bodyStart; at < bytes_.size();) {
        Line line = lineAt(at);
        if (sectionNameOf(line)) {
            break;
        }
        auto keyLine = keyLineOf(line);
        if (keyLine && equalsIgnoringAsciiCase(keyLine->name, key)) {
            return line;
        }
        at = line.nextLine;
    }
    return std::nullopt;
}

std::string ProfileFile::cutValue(std::string_view value) const {
    // The value is handed out as a C string: it ends at the first zero byte.
    value = value.substr(0, value.find('\0'));
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
        value = value.substr(1, value.size() - 2);
    }
    return std::string(
        value.substr(0, wholeCharacterPrefix(value, kMaxProfileValueBytes, encoding_)));
}

std::optional<std::string> ProfileFile::read(std::string_view section, std::string_view key) const {
    auto body = findSectionBody(section);
    if (!body) {
        return std::nullopt;
    }
    auto line = findKey(*body, key);
    if (!line) {
        return std::nullopt;
    }
    std::string_view text = std::string_view(bytes_).substr(line->begin, line->end - line->begin);
    if (text.find('=') == std::string_view::npos) {
        return std::nullopt;
    }
    return cutValue(keyLineOf(*line)->value);
}

void ProfileFile::write(std::string_view section, std::string_view key, std::string_view rawValue) {
    // A line break would end the key's line early and leave the rest as a stray line for good.
    // Neither encoding has a trail byte that is CR or LF, so dropping them splits no character.
    const std::string value = withoutLineBreaks(rawValue);
    auto body = findSectionBody(section);
    if (!body) {
        if (!endsWithLineBreak()) {
            bytes_ += "\r\n";
        }
        bytes_.append("[").append(section).append("]\r\n");
        bytes_.append(key).append("=").append(value).append("\r\n");
        return;
    }
    if (auto line = findKey(*body, key)) {
        std::string replacement(keyLineOf(*line)->name);
        replacement.append("=").append(value).append("\r\n");
        bytes_.replace(line->begin, line->nextLine - line->begin, replacement);
        return;
    }
    // A new key goes after the section's last non-blank line, before the blank lines that part
    // it from the next section.
    std::size_t insertAt = *body;
    for (std::size_t at = *body; at < bytes_.size();) {
        Line line = lineAt(at);
        if (sectionNameOf(line)) {
            break;
        }
        if (!trimmed(std::string_view(bytes_).substr(line.begin, line.end - line.begin)).empty()) {
            insertAt = line.nextLine;
        }
        at = line.nextLine;
    }
    std::string added;
    if (insertAt == bytes_.size() && !endsWithLineBreak()) {
        added = "\r\n";
    }
    added.append(key).append("=").append(value).append("\r\n");
    bytes_.insert(insertAt, added);
}

} // namespace tar
