/*
 * Checks the conversion between Windows-1254 bytes and UTF-8 in both directions. One row type
 * serves two tables, and each has its own fixture: decoding reads the bytes and expects the text,
 * encoding the reverse. The tables stay apart because encoding loses what the code page lacks, so
 * its rows would not convert back.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/Windows1254.h"

namespace {

using namespace std::string_literals;

struct CodePageCase {
    std::string Name;
    // Kept as std::string so that a NUL inside counts; a literal holding one needs the s suffix,
    // or the string would end there.
    std::string Windows1254;
    std::string Utf8;
};

void PrintTo(const CodePageCase& Case, std::ostream* Out) {
    *Out << Case.Name;
}

class DecodeTest : public testing::TestWithParam<CodePageCase> {};

TEST_P(DecodeTest, GivesUtf8) {
    EXPECT_EQ(Windows1254ToUtf8(GetParam().Windows1254), GetParam().Utf8);
}

// Rows: Windows-1254 bytes, then the UTF-8 they stand for.
const CodePageCase DecodeCases[] = {
    {"Empty", "", ""},
    {"Ascii", "ABD DOLARI 1.2345", "ABD DOLARI 1.2345"},
    {"DotlessI", "\xFD", "ı"},
    {"TurkishLetters", "\xD0\xF0\xDD\xFD\xDE\xFE\xC7\xE7\xD6\xF6\xDC\xFC", "ĞğİıŞşÇçÖöÜü"},
    {"EuroSignAndQuotes", "\x80 \x93x\x94", "€ “x”"},
    {"NulKept", "a\0b"s, "a\0b"s},
    {"UndefinedBytesBecomeTheirOwnCodePoint", "\x81\x8D\x8E\x8F\x90\x9D\x9E",
     "\u0081\u008D\u008E\u008F\u0090\u009D\u009E"},
    {"UndefinedByteBetweenLetters", "K\x81r", "K\u0081r"},
    {"Merkez", "Merkez Bankas\xFD  Kurlar\xFD", "Merkez Bankası  Kurları"},
};

INSTANTIATE_TEST_SUITE_P(Rows, DecodeTest, testing::ValuesIn(DecodeCases),
                         [](const auto& Info) { return Info.param.Name; });

TEST(Decode, LongTextAcrossTheConversionBuffer) {
    // Each one-byte letter becomes two bytes of UTF-8, so 5000 bytes in must give 10000 out, with
    // no letter lost or split on the way.
    const std::string Bytes(5000, '\xFD');
    std::string Expected;
    for (int Index = 0; Index < 5000; ++Index) {
        Expected += "ı";
    }
    EXPECT_EQ(Windows1254ToUtf8(Bytes), Expected);
}

class EncodeTest : public testing::TestWithParam<CodePageCase> {};

TEST_P(EncodeTest, GivesWindows1254) {
    // A character the code page lacks costs one question mark, however many UTF-8 bytes it had:
    // the four-byte emoji gives a single one.
    EXPECT_EQ(Utf8ToWindows1254(GetParam().Utf8), GetParam().Windows1254);
}

// Rows: the Windows-1254 bytes expected, then the UTF-8 text given.
const CodePageCase EncodeCases[] = {
    {"Empty", "", ""},
    {"Ascii", "Kur", "Kur"},
    {"TurkishLetters", "Piyasa Kurlar\xFD", "Piyasa Kurları"},
    {"MissingCharacterIsOneQuestionMark", "a?b", "a中b"},
    {"MissingFourByteCharacter", "?", "😀"},
    {"InvalidByteIsOneQuestionMarkAndTheNextByteStays", "?A",
     "\xE2"
     "A"},
    {"TruncatedSequenceAtTheEnd", "x?", "x\xC3"},
};

INSTANTIATE_TEST_SUITE_P(Rows, EncodeTest, testing::ValuesIn(EncodeCases),
                         [](const auto& Info) { return Info.param.Name; });

}  // namespace
