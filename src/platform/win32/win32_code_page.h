#pragma once

#include "platform/code_page.h"

namespace tar {

// Code page 936 conversion through MultiByteToWideChar and WideCharToMultiByte, whatever the
// system's own code page is.
class Win32CodePage : public CodePage {
  public:
    std::string cp936ToUtf8(std::string_view bytes) override;
    std::string utf8ToCp936(std::string_view text, bool* lossless = nullptr) override;
};

} // namespace tar
