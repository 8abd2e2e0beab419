// Feeds arbitrary bytes to the settings file reader and writer: nothing may crash or hang, a
// written value must read back, the other keys must keep their values and writing the same value
// twice must change nothing the second time.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "settings/profile.h"

namespace {

constexpr const char* kSection = "TesselAIRun";
const char* const kKeys[] = {"TesselPath", "AIPath", "CloudUrl", "AutoRunAI", "Guard"};
const char* const kValues[] = {"", "1", "D:\\R&D (x86)\\\xc6\xf4\xb6\xaf.bat", "a = b ; c",
                               "C:\\ai\\main.py"};

void check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::size_t keyIndex = data[0] % 5;
    const std::size_t valueIndex = (data[0] / 5) % 5;
    tar::ProfileFile file(std::string(reinterpret_cast<const char*>(data) + 1, size - 1));

    std::optional<std::string> before[5];
    for (std::size_t i = 0; i < 5; ++i) {
        before[i] = file.read(kSection, kKeys[i]);
        check(!before[i] || before[i]->size() <= tar::kMaxProfileValueBytes);
    }

    file.write(kSection, kKeys[keyIndex], kValues[valueIndex]);
    const std::string written = file.bytes();
    for (std::size_t i = 0; i < 5; ++i) {
        auto after = file.read(kSection, kKeys[i]);
        check(i == keyIndex ? after == kValues[valueIndex] : after == before[i]);
    }

    file.write(kSection, kKeys[keyIndex], kValues[valueIndex]);
    check(file.bytes() == written);
    return 0;
}
