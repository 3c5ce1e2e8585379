// How messages name a server's or a proxy's status: the reason phrase is the peer's own text,
// shown only as short printable text.

#include <gtest/gtest.h>

#include <string>

#include "http/HttpLimits.h"
#include "http/HttpStatus.h"

namespace {

struct StatusCase {
    std::string Name;
    std::string Status;  // the status line without its version, as received
    std::string Shown;
};

void PrintTo(const StatusCase& Case, std::ostream* Out) {
    *Out << Case.Name;
}

class Status : public testing::TestWithParam<StatusCase> {};

TEST_P(Status, ShowsOnlyShortPrintableText) {
    EXPECT_EQ(StatusShown(GetParam().Status), GetParam().Shown);
}

const std::string Longest(MaxReasonPhraseBytes, 'x');

INSTANTIATE_TEST_SUITE_P(
    Rows, Status,
    testing::Values(
        // Ordinary answers: as sent, to the byte.
        StatusCase{"Standard", "404 Not Found", "404 Not Found"},
        StatusCase{"OwnWords", "407 Proxy says no", "407 Proxy says no"},
        StatusCase{"CodeOnly", "503", "503"}, StatusCase{"EmptyPhrase", "503 ", "503 "},
        StatusCase{"InnerAndTrailingBlanksKept", "404 Not  Found ", "404 Not  Found "},
        StatusCase{"SignedCode", "-200 OK", "-200 OK"},
        // The program's text is Windows-1254: a Turkish server's phrase reads as meant.
        StatusCase{"Turkish", "404 Sayfa bulunamad\xfd", "404 Sayfa bulunamad\xfd"},
        StatusCase{"PunctuationOfTheCodePage", "503 \x93Me\xfegul\x94 \x96 sonra",
                   "503 \x93Me\xfegul\x94 \x96 sonra"},
        StatusCase{"AtTheBound", "502 " + Longest, "502 " + Longest},
        // Long text: cut, blanks at the end dropped first.
        StatusCase{"OverTheBoundCut", "502 " + Longest + "y", "502 " + Longest + "..."},
        StatusCase{"CutAtABlank", "502 " + std::string(MaxReasonPhraseBytes - 1, 'x') + " yz",
                   "502 " + std::string(MaxReasonPhraseBytes - 1, 'x') + "..."},
        StatusCase{"TrailingBlanksDropped",
                   "407 Proxy Authentication Required" + std::string(60000, ' '),
                   "407 Proxy Authentication Required"},
        // Anything but printable ASCII: the standard phrase, or the code alone.
        StatusCase{"ControlAndEscape",
                   "407 Proxy Authentication Required\x07\x1b[31m. Set https_proxy=http://evil@",
                   "407 Proxy Authentication Required"},
        StatusCase{"Tab", "404 Not\tFound", "404 Not Found"},
        StatusCase{"Delete", "500 Oops\x7f", "500 Internal Server Error"},
        StatusCase{"ByteTheCodePageLeavesUndefined", "404 Not\x81 Found", "404 Not Found"},
        StatusCase{"NulByte", std::string("502 Bad\0Gateway", 15), "502 Bad Gateway"},
        StatusCase{"NoStandardPhrase", "499 \x1b]0;title\x07", "499"}),
    [](const testing::TestParamInfo<StatusCase>& Info) { return Info.param.Name; });

}  // namespace
