/*
 * Rounds on magnitudes in 64 bits, then restores the sign.
 */
#include "core/MulDiv.h"

#include <cstdint>
#include <cstdlib>

int MulDiv(int Number, int Numerator, int Denominator) {
    const std::int64_t Product = static_cast<std::int64_t>(Number) * Numerator;
    // For -7 * 1 / 2 this is (7 + 1) / 2 = 4, returned as -4.
    const std::int64_t Magnitude =
        (std::llabs(Product) + std::llabs(Denominator) / 2) / std::llabs(Denominator);
    const bool Negative = (Product < 0) != (Denominator < 0);
    return static_cast<int>(Negative ? -Magnitude : Magnitude);
}
