// MulDiv: the window's pixel sizes scaled by a ratio, rounded to the nearest pixel.

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "core/MulDiv.h"

namespace {

struct Case {
    const char* Name;
    int Number;
    int Numerator;
    int Denominator;
    int Expected;
};

// GoogleTest finds this by argument-dependent lookup, so a failing row shows its name and not the
// struct's raw bytes.
void PrintTo(const Case& Row, std::ostream* Out) {
    *Out << Row.Name;
}

class MulDivTest : public testing::TestWithParam<Case> {};

TEST_P(MulDivTest, RoundsToNearest) {
    const Case& Row = GetParam();
    EXPECT_EQ(MulDiv(Row.Number, Row.Numerator, Row.Denominator), Row.Expected);
}

// 1 * 16 / 13 is 1.23 and gives 1; 81 * 16 / 13 is 99.69 and gives 100. A half goes away from
// zero: 16.5 to 17, -16.5 to -17. 2000000000 * 3 is past a 32-bit int, though the quotient fits
// one.
INSTANTIATE_TEST_SUITE_P(
    Cases, MulDivTest,
    testing::Values(Case{"Exact", 26, 16, 13, 32}, Case{"FractionBelowHalf", 1, 16, 13, 1},
                    Case{"FractionAboveHalf", 81, 16, 13, 100}, Case{"HalfGoesUp", 11, 3, 2, 17},
                    Case{"NegativeHalfGoesDown", -11, 3, 2, -17},
                    Case{"NegativeDivisor", 11, 3, -2, -17}, Case{"Zero", 0, 16, 13, 0},
                    Case{"ProductBeyondInt", 2000000000, 3, 4, 1500000000}),
    [](const auto& Info) { return std::string(Info.param.Name); });

}  // namespace
