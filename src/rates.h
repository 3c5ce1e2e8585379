#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The four rate texts of one refresh, copied verbatim from the rates page.
// Any of them can be empty; none is ever parsed as a number.
struct TRateSnapshot {
    std::string DollarBuying;
    std::string DollarSelling;
    std::string EuroBuying;
    std::string EuroSelling;

    bool operator==(const TRateSnapshot&) const = default;
};

inline constexpr std::string_view DollarKey = "ABD DOLARI";
inline constexpr std::string_view EuroKey = "EURO";
inline constexpr std::size_t RateFieldWidth = 9;

// Positional scan of the page's bytes: each currency's name, then two fixed-width
// fields. Never fails; a currency that is not found leaves its fields empty.
TRateSnapshot ExtractRates(std::string_view PageText);
