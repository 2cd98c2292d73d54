#pragma once

#include <cstdint>
#include <string>

// Nearest whole number, halves to the even neighbour (2.5 -> 2, 3.5 -> 4).
double RoundHalfEven(double value);

// The numeric picture "0.000..." with the given number of decimals: one
// mandatory digit before the point, a leading "-" for negative values, a point
// as the separator whatever the locale. Zero is never shown with a sign.
// A value that is not a finite number shows as "NaN", "Inf" or "-Inf".
std::string FormatFixed(double value, int decimals);

// A value in thousandths with the board's extra decimal divisor: value / 1000
// with three decimals when the divisor is 0; otherwise value / 1000 / divisor
// with one more decimal per digit the divisor adds (see the loop in the source).
std::string FormatScaled(std::int32_t value, std::int16_t decimalDivisor);
