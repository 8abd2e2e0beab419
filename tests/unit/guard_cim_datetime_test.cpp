#include <gtest/gtest.h>

#include "guard/cim_datetime.h"

namespace tar {
namespace {

struct CimCase {
    const char* text;
    std::uint64_t expected;
};

void PrintTo(const CimCase& c, std::ostream* os) {
    *os << c.text;
}

class CimDateTime : public ::testing::TestWithParam<CimCase> {};

TEST_P(CimDateTime, CountsAsTheSystemsCreationTimes) {
    EXPECT_EQ(fileTimeFromCimDateTime(GetParam().text), GetParam().expected);
}

// 2000-01-01 00:00:00 UTC is 125911584000000000 ticks after 1601-01-01.
constexpr std::uint64_t kY2k = 125911584000000000ull;

INSTANTIATE_TEST_SUITE_P(
    Texts, CimDateTime,
    ::testing::Values(CimCase{"20000101000000.000000+000", kY2k},
                      // Local time east of UTC (Beijing) and west of it.
                      CimCase{"20000101080000.000000+480", kY2k},
                      CimCase{"19991231190000.000000-300", kY2k},
                      CimCase{"20000101000000.123456+000", kY2k + 1234560},
                      CimCase{"16010101000000.000001+000", 10},
                      CimCase{"20000229120000.000000+000",
                              kY2k + (59ull * 86400 + 43200) * 10'000'000},
                      // Not a date: absent fields, wrong length, bad month, before 1601.
                      CimCase{"****0101000000.000000+000", 0}, CimCase{"20000101000000.000000", 0},
                      CimCase{"", 0}, CimCase{"20001301000000.000000+000", 0},
                      CimCase{"16010101000000.000000+060", 0}));

} // namespace
} // namespace tar
