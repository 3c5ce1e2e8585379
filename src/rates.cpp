#include "rates.h"

namespace {

// Every control byte and the space count as whitespace; 0x7F and bytes from 0x80 up
// (such as the no-break space 0xA0) do not.
bool IsWhitespace(char Byte) {
    return static_cast<unsigned char>(Byte) <= 0x20;
}

std::string_view Strip(std::string_view Text) {
    while (!Text.empty() && IsWhitespace(Text.front())) {
        Text.remove_prefix(1);
    }
    while (!Text.empty() && IsWhitespace(Text.back())) {
        Text.remove_suffix(1);
    }
    return Text;
}

// Reads one currency's two fields from Working and leaves Working at the selling field,
// where the next currency's search starts.
void ScanCurrency(std::string_view& Working, std::string_view Key, std::string& Buying,
                  std::string& Selling) {
    const std::size_t KeyPosition = Working.find(Key);
    if (KeyPosition == std::string_view::npos) {
        return;
    }
    Working = Strip(Working.substr(KeyPosition + Key.size()));
    Buying = Working.substr(0, RateFieldWidth);
    // The cut is always at the field's width, wherever the buying figure really ends.
    Working = Strip(Working.size() > RateFieldWidth ? Working.substr(RateFieldWidth)
                                                    : std::string_view{});
    Selling = Working.substr(0, RateFieldWidth);
}

}  // namespace

TRateSnapshot ExtractRates(std::string_view PageText) {
    TRateSnapshot Snapshot;
    std::string_view Working = PageText;
    ScanCurrency(Working, DollarKey, Snapshot.DollarBuying, Snapshot.DollarSelling);
    ScanCurrency(Working, EuroKey, Snapshot.EuroBuying, Snapshot.EuroSelling);
    return Snapshot;
}
