// ExtractRates on any bytes: the fields are short, copied from the page, and follow the
// order of the scan.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "FuzzCheck.h"
#include "rates.h"

namespace {

bool IsWhitespace(char Byte) {
    return static_cast<unsigned char>(Byte) <= 0x20;
}

// A field is at most RateFieldWidth bytes copied from the page, never starts with
// whitespace (the scan strips before it cuts), and may well end in some.
void CheckField(std::string_view Page, const std::string& Field) {
    Require(Field.size() <= RateFieldWidth, "a field is at most 9 bytes");
    Require(Page.find(Field) != std::string_view::npos, "a field is copied from the page");
    Require(Field.empty() || !IsWhitespace(Field.front()), "a field never begins with whitespace");
}

// The selling field is cut at byte 10 of the stripped text, so it can only be there when
// the buying field took its full width.
void CheckPair(const std::string& Buying, const std::string& Selling) {
    Require(Selling.empty() || Buying.size() == RateFieldWidth,
            "a selling field follows a full-width buying field");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    const std::string_view Page(reinterpret_cast<const char*>(Data), Size);
    const TRateSnapshot Rates = ExtractRates(Page);

    for (const std::string* Field :
         {&Rates.DollarBuying, &Rates.DollarSelling, &Rates.EuroBuying, &Rates.EuroSelling}) {
        CheckField(Page, *Field);
    }
    CheckPair(Rates.DollarBuying, Rates.DollarSelling);
    CheckPair(Rates.EuroBuying, Rates.EuroSelling);

    const std::size_t Dollar = Page.find(DollarKey);
    const bool HasEuro = Page.find(EuroKey) != std::string_view::npos;
    if (Dollar == std::string_view::npos && !HasEuro) {
        Require(Rates == TRateSnapshot{}, "a page without either key gives four empty fields");
    }
    if (Dollar == std::string_view::npos) {
        Require(Rates.DollarBuying.empty() && Rates.DollarSelling.empty(),
                "dollar fields need the dollar key");
    } else {
        // Both dollar fields come from behind the first dollar key.
        const std::string_view After = Page.substr(Dollar + DollarKey.size());
        Require(After.find(Rates.DollarBuying) != std::string_view::npos,
                "the dollar buying field follows the dollar key");
        Require(After.find(Rates.DollarSelling) != std::string_view::npos,
                "the dollar selling field follows the dollar key");
        // Once the dollar is found, the euro search only sees what follows it.
        if (!Rates.EuroBuying.empty()) {
            Require(After.find(EuroKey) != std::string_view::npos,
                    "euro fields come from a euro key behind the dollar key");
        }
    }
    if (!HasEuro) {
        Require(Rates.EuroBuying.empty() && Rates.EuroSelling.empty(),
                "euro fields need the euro key");
    }
    return 0;
}
