#pragma once

#include <cstdint>
#include <string>

// Nearest whole number, halves to the even neighbour (2.5 -> 2, 3.5 -> 4).
double RoundHalfEven(double value);

// The numeric pictures "0", "0.0", "0.000"...: one mandatory digit before the
// point, the given number of fixed decimals (0 to 20), a leading "-" for
// negative values and a point as the separator whatever the locale. The value
// is rounded to that many decimals with halves away from zero (2.25 -> "2.3",
// -2.25 -> "-2.3"), and a value that rounds to zero shows without a sign
// (-0.0002 -> "0.000").
//
// What is rounded is the decimal number the value stands for, never the
// binary fraction behind it:
// - FormatQuotient rounds the exact quotient of two whole numbers;
// - FormatFixed rounds the shortest decimal that reads back as the same
//   double (1.005 is stored a little below 1.005, yet shows "1.01");
// - FormatSingle does the same with single precision, for the board's float
//   registers: 2.35f is the shortest float text "2.35" and shows "2.4", where
//   its double widening (2.3499999...) would show "2.3".
// A value that is not a finite number shows as "NaN", "Inf" or "-Inf".

// numerator / denominator; "NaN" when the denominator is 0.
std::string FormatQuotient(std::int32_t numerator, std::int32_t denominator, int decimals);
std::string FormatFixed(double value, int decimals);
// value times 10^powerOfTen, the shift made on the decimal digits (exact).
std::string FormatSingle(float value, int decimals, int powerOfTen = 0);

// A value in thousandths with the board's extra decimal divisor: value / 1000
// with three decimals when the divisor is 0; otherwise value / 1000 / divisor
// with one more decimal per digit the divisor adds (see the loop in the source).
std::string FormatScaled(std::int32_t value, std::int16_t decimalDivisor);

// An axis of counts, from 0 to at least `largest`, marked at whole numbers
// only: a step of 1, 2 or 5 times a power of ten, at most five steps, and
// the top a whole number of steps (the marks are top / step + 1). A largest
// count of 0 or less gives the axis of 1.
struct CountAxis {
    std::int64_t top = 1;
    std::int64_t step = 1;
    int marks = 2;
    bool operator==(const CountAxis&) const = default;
};
CountAxis CountAxisFor(std::int64_t largest);
