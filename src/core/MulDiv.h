#pragma once

// Number * Numerator / Denominator, rounded to the nearest whole number (halves away from
// zero), without overflow in between. Scales the window's pixel sizes to another resolution.
// Denominator must not be 0.
int MulDiv(int Number, int Numerator, int Denominator);
