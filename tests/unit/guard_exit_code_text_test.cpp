/*
 * Checks the exit-code line format: an indent, the code in decimal, then in parentheses its hex,
 * padded to eight upper-case digits, followed by a name only for the listed codes. For example,
 * 259 gives 0x00000103 with no name.
 */
#include <gtest/gtest.h>

#include "guard/exit_code_text.h"

namespace tar {
namespace {

TEST(ExitCodeText, NamesTheKnownCodesAndShowsOnlyNumbersForTheRest) {
    struct Case {
        std::uint32_t code;
        const char* line;
    } cases[] = {
        {0xC0000005u, "　　退出代码：3221225477（0xC0000005，访问冲突）"},
        {0xC00000FDu, "　　退出代码：3221225725（0xC00000FD，栈溢出）"},
        {0xC0000409u, "　　退出代码：3221226505（0xC0000409，栈缓冲区溢出）"},
        {0xC0000374u, "　　退出代码：3221226356（0xC0000374，堆损坏）"},
        {0xC000013Au, "　　退出代码：3221225786（0xC000013A，按 Ctrl+C 退出）"},
        {0xC0000017u, "　　退出代码：3221225495（0xC0000017，内存不足）"},
        {0u, "　　退出代码：0（0x00000000）"},
        {1u, "　　退出代码：1（0x00000001）"},
        {259u, "　　退出代码：259（0x00000103）"},
        {0xFFFFFFFFu, "　　退出代码：4294967295（0xFFFFFFFF）"},
        // A neighbour of a named code is not named.
        {0xC0000006u, "　　退出代码：3221225478（0xC0000006）"},
    };
    for (const auto& c : cases) {
        // Streaming the code makes a failure report which case it was.
        EXPECT_EQ(exitCodeLine(c.code), c.line) << c.code;
    }
}

} // namespace
} // namespace tar
