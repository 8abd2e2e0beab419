/*
 * Converts between CP936 bytes and UTF-8 with iconv, so tests get the real character mapping. Both
 * directions go through convert. It feeds the input through a 256-byte buffer and appends whatever
 * each pass produced. When iconv rejects a sequence, convert skips it, writes one '?' and clears
 * the optional lossless flag.
 */
#pragma once

#include <iconv.h>

#include <algorithm>
#include <cerrno>

#include <string>
#include <string_view>

#include "platform/code_page.h"

namespace tar::test {

// Real code page 936 conversion through iconv. What cannot be converted becomes '?', as with the
// system's default character.
class FakeCodePage : public CodePage {
  public:
    std::string cp936ToUtf8(std::string_view bytes) override {
        // With a width of 1, an unconvertible CP936 sequence is skipped one byte at a time, each
        // byte giving its own '?'.
        return convert("UTF-8", "CP936", bytes, 1, nullptr);
    }
    std::string utf8ToCp936(std::string_view text, bool* lossless = nullptr) override {
        return convert("CP936", "UTF-8", text, 0, lossless);
    }

  private:
    // skipWidth 0: skip one whole UTF-8 character at a byte that cannot be converted.
    static std::string convert(const char* to, const char* from, std::string_view input,
                               std::size_t skipWidth, bool* lossless) {
        if (lossless != nullptr) {
            *lossless = true;
        }
        iconv_t cd = iconv_open(to, from);
        std::string out;
        char buffer[256];
        char* in = const_cast<char*>(input.data());
        std::size_t inLeft = input.size();
        while (inLeft > 0) {
            char* outPtr = buffer;
            std::size_t outLeft = sizeof buffer;
            std::size_t result = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
            out.append(buffer, outPtr - buffer);
            // E2BIG only means the buffer filled up, so the loop simply runs again to drain the
            // rest. Any other error means invalid or incomplete input at *in.
            if (result == static_cast<std::size_t>(-1) && errno != E2BIG) {
                // For UTF-8 input the lead byte sets the skip. A character with lead byte 0xF0
                // drops 4 bytes and leaves a single '?'.
                std::size_t width = skipWidth != 0 ? skipWidth : utf8Width(*in);
                // Capping the width at inLeft keeps a truncated sequence at the end of the input
                // from stepping past it.
                width = std::min(width, inLeft);
                in += width;
                inLeft -= width;
                out += '?';
                if (lossless != nullptr) {
                    *lossless = false;
                }
            }
        }
        iconv_close(cd);
        return out;
    }
    static std::size_t utf8Width(char lead) {
        auto c = static_cast<unsigned char>(lead);
        // Anything below 0xC0 counts as 1 byte. That covers ASCII and stray continuation bytes,
        // each skipped alone.
        return c < 0xC0 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    }
};

} // namespace tar::test
