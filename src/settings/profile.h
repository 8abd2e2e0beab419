#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tar {

// How the values in a profile file are encoded. Files written by this program are code page 936;
// a file that a text editor saved with a UTF-8 byte-order mark is read and written as UTF-8.
enum class ProfileEncoding { Cp936, Utf8 };

// The longest value a read delivers (the profile functions fill a 10,240-byte buffer).
inline constexpr std::size_t kMaxProfileValueBytes = 10239;

// One INI ("profile") file held in memory as its raw bytes. Reads and writes follow the Windows
// profile functions: names match regardless of ASCII case, the first matching section and key
// win, blanks around a value are dropped and a quoted value loses its quotes on read. A write
// changes only the key's own line (or adds one), so every other byte of the file stays as it was.
// Values go in and come out in the file's own encoding; converting them is the caller's job.
class ProfileFile {
  public:
    explicit ProfileFile(std::string bytes = {});

    ProfileEncoding encoding() const { return encoding_; }
    const std::string& bytes() const { return bytes_; }

    // The key's value, or nullopt when the section or the key is missing.
    std::optional<std::string> read(std::string_view section, std::string_view key) const;

    // Replaces the key's line, or adds it at the end of the section; adds the section at the end
    // of the file when it is missing. The new line ends in CR LF; line breaks inside the value are
    // left out, so the value stays on its one line.
    void write(std::string_view section, std::string_view key, std::string_view value);

  private:
    struct Line {
        std::size_t begin = 0;    // first byte of the line
        std::size_t end = 0;      // one past the last byte before the line break
        std::size_t nextLine = 0; // first byte after the line break
    };
    struct KeyLine {
        std::string_view name;
        std::string_view value;
    };

    std::size_t contentStart() const;
    Line lineAt(std::size_t begin) const;
    bool endsWithLineBreak() const;
    std::optional<std::string_view> sectionNameOf(const Line& line) const;
    std::optional<KeyLine> keyLineOf(const Line& line) const;
    // Where the section's body starts (the line after its header), or nullopt when missing.
    std::optional<std::size_t> findSectionBody(std::string_view section) const;
    std::optional<Line> findKey(std::size_t bodyStart, std::string_view key) const;
    std::string cutValue(std::string_view value) const;

    std::string bytes_;
    ProfileEncoding encoding_ = ProfileEncoding::Cp936;
};

} // namespace tar
