#pragma once

#include <string>
#include <string_view>

namespace tar {

// Conversion between the program's UTF-8 text and code page 936 bytes (the settings file).
class CodePage {
  public:
    virtual ~CodePage() = default;
    virtual std::string cp936ToUtf8(std::string_view bytes) = 0;
    // Characters code page 936 cannot hold become '?'; *lossless tells whether any did.
    virtual std::string utf8ToCp936(std::string_view text, bool* lossless = nullptr) = 0;
};

} // namespace tar
