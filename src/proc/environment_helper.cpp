#include "proc/environment_helper.h"

#include <cstddef>

namespace tar {

namespace {

constexpr std::size_t kComspecLimit = 256;

// Characters, not bytes: UTF-8 continuation bytes do not start a character.
std::size_t characterCount(const std::string& text) {
    std::size_t count = 0;
    for (unsigned char byte : text) {
        if ((byte & 0xC0) != 0x80) {
            ++count;
        }
    }
    return count;
}

} // namespace

std::string EnvironmentHelper::readComspec() {
    std::string value = processes_.environmentVariable("COMSPEC");
    return characterCount(value) >= kComspecLimit ? std::string() : value;
}

} // namespace tar
