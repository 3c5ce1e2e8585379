/*
 * Runs ExtractRates over a table of page texts and compares the four fields of the returned
 * snapshot with the strings written in each row. Every row becomes its own named test through the
 * parameterised fixture, and the rows share no state, so their order does not matter. A separate
 * test at the end holds the fields to RateFieldWidth with digit runs longer than a field.
 */
#include <gtest/gtest.h>

#include <string>

#include "rates.h"

namespace {

using namespace std::string_literals;

struct ExtractionCase {
    // Becomes part of the GoogleTest test name, so it must be unique in the table and use only
    // ASCII letters, digits and underscores.
    std::string Name;
    // Rows with a NUL inside need the s suffix on their literal; a plain literal would end at the
    // first NUL when converted to std::string.
    std::string Page;
    // An empty {} in a row expects four empty strings.
    TRateSnapshot Expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ExtractionCase.
void PrintTo(const ExtractionCase& Case, std::ostream* Out) {
    *Out << Case.Name;
}

class ExtractRatesTest : public testing::TestWithParam<ExtractionCase> {};

TEST_P(ExtractRatesTest, ScansThePage) {
    const ExtractionCase& Case = GetParam();
    const TRateSnapshot Actual = ExtractRates(Case.Page);
    // Whole strings are compared, so padding counts: "1.2345   " with its three spaces differs
    // from "1.2345". EXPECT rather than ASSERT lets one run report all four fields.
    EXPECT_EQ(Actual.DollarBuying, Case.Expected.DollarBuying);
    EXPECT_EQ(Actual.DollarSelling, Case.Expected.DollarSelling);
    EXPECT_EQ(Actual.EuroBuying, Case.Expected.EuroBuying);
    EXPECT_EQ(Actual.EuroSelling, Case.Expected.EuroSelling);
}

// Rows: page text, then dollar buying, dollar selling, euro buying, euro selling.
const ExtractionCase Cases[] = {
    {"EmptyPage", "", {}},
    {"NeitherKey", "<html>Kurlar yok</html>", {}},
    {"TypicalRowsWithLineBreaksAndTabs",
     "ABD DOLARI\r\n\t  1.2345   1.2456   1.2300\r\n",
     {"1.2345   ", "1.2456   ", "", ""}},
    {"BothCurrenciesOnOneLine",
     "ABD DOLARI 1.2345   1.2456 EURO 1.6000   1.6100",
     {"1.2345   ", "1.2456 EU", "1.6000   ", "1.6100"}},
    {"EuroFoundAfterDollarRows",
     "ABD DOLARI 1.2345   1.2456   x\nEURO 1.6000   1.6100\n",
     {"1.2345   ", "1.2456   ", "1.6000   ", "1.6100"}},
    {"PageEndsAfterSellingFigure", "ABD DOLARI 1.2345   1.2456", {"1.2345   ", "1.2456", "", ""}},
    {"EuroWithoutDollarSearchesWholePage",
     "x EURO 1.6000   1.6100",
     {"", "", "1.6000   ", "1.6100"}},
    {"EuroOnlyBeforeDollarIsNeverSeen",
     "EURO 1.6000   1.6100 ABD DOLARI 1.2345   1.2456",
     {"1.2345   ", "1.2456", "", ""}},
    {"WideFigureIsCutAtTheFieldWidth",
     "ABD DOLARI 1234567890123 2.0",
     {"123456789", "0123 2.0", "", ""}},
    {"CutAtByteTenWhereverTheFigureEnds",
     "ABD DOLARI 1.2 3.4 5.6 7.8",
     {"1.2 3.4 5", ".6 7.8", "", ""}},
    {"DollarKeyEndsThePage", "EURO 1 ABD DOLARI", {"", "", "", ""}},
    {"OnlyWhitespaceAfterDollarEmptiesEuroToo",
     "EURO 1.6000   1.6100 ABD DOLARI \r\n\t ",
     {"", "", "", ""}},
    {"FewerThanTenBytesLeaveSellingEmpty", "ABD DOLARI 1.2345", {"1.2345", "", "", ""}},
    {"ExactlyNineBytesLeaveSellingEmpty", "ABD DOLARI 123456789  \n", {"123456789", "", "", ""}},
    {"LowerCaseKeyDoesNotMatch", "abd dolari 1.2345   1.2456", {}},
    {"EuroInsideALongerWordMatches",
     "NEUROLOJI 1.6000   1.6100",
     {"", "", "LOJI 1.60", "00   1.61"}},
    {"EuroKeyEndsThePage", "ABD DOLARI 1 2 EURO", {"1 2 EURO", "", "", ""}},
    {"EveryControlByteIsWhitespace",
     "ABD DOLARI\x01\x02\x1f 1.2345\x0b\x0c\x0d\x09\x0a\x01\x1f 1.2456\x1e"s,
     {"1.2345\x0b\x0c\x0d", "1.2456", "", ""}},
    {"NulIsWhitespaceAtTheEdgesAndKeptInside",
     "ABD DOLARI\0\0001.2\0003456789\0\0002.0\0"s,
     {"1.2\00034567"s, "89\0\0002.0"s, "", ""}},
    {"NoBreakSpaceAndDelAreNotStripped",
     "ABD DOLARI \xa0"
     "1.2345\x7f  \x7f"
     "1.2456\xa0"s,
     {"\xa0"
      "1.2345\x7f "s,
      "\x7f"
      "1.2456\xa0"s,
      "", ""}},
    {"HighBytesInsideTheKeyAreCompared", "ABD DOLAR\xc4\xb0 1.2345", {}},
};

INSTANTIATE_TEST_SUITE_P(Rows, ExtractRatesTest, testing::ValuesIn(Cases),
                         [](const testing::TestParamInfo<ExtractionCase>& Info) {
                             return Info.param.Name;
                         });

TEST(ExtractRatesFields, EveryFieldIsAtMostTheFieldWidth) {
    const TRateSnapshot Snapshot =
        ExtractRates("ABD DOLARI 12345678901234567890 EURO 98765432109876543210");
    // Pointers keep the initializer list from copying the strings.
    for (const std::string* Field : {&Snapshot.DollarBuying, &Snapshot.DollarSelling,
                                     &Snapshot.EuroBuying, &Snapshot.EuroSelling}) {
        EXPECT_LE(Field->size(), RateFieldWidth);
    }
    // The width check alone would also pass for empty fields. Buying takes the first nine digits,
    // and selling goes on at the tenth, the 0.
    EXPECT_EQ(Snapshot.DollarBuying, "123456789");
    EXPECT_EQ(Snapshot.DollarSelling, "012345678");
}

}  // namespace
