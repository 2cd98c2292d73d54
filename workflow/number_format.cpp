#include "workflow/number_format.h"

#include <cmath>
#include <cstdio>

double RoundHalfEven(double value) {
    if (!std::isfinite(value))
        return value;
    const double lower = std::floor(value);
    const double diff = value - lower;
    if (diff < 0.5)
        return lower;
    if (diff > 0.5)
        return lower + 1.0;
    return std::fmod(lower, 2.0) == 0.0 ? lower : lower + 1.0;
}

std::string FormatFixed(double value, int decimals) {
    if (std::isnan(value))
        return "NaN";
    if (std::isinf(value))
        return value > 0 ? "Inf" : "-Inf";
    if (value == 0.0)
        value = 0.0; // -0.0 is shown without a sign
    if (decimals < 0)
        decimals = 0;
    if (decimals > 20)
        decimals = 20;
    // The largest double has 309 integer digits.
    char buffer[400];
    const int n = std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
    if (n < 0 || static_cast<std::size_t>(n) >= sizeof buffer)
        return "NaN";
    std::string text(buffer, static_cast<std::size_t>(n));
    // The C library follows LC_NUMERIC, which the toolkit may have set.
    for (auto& c : text) {
        if (c == ',')
            c = '.';
    }
    return text;
}

std::string FormatScaled(std::int32_t value, std::int16_t decimalDivisor) {
    if (decimalDivisor == 0)
        return FormatFixed(static_cast<double>(value) / 1000.0, 3);
    // Each step of ten in the divisor adds one decimal; the divisor is rounded
    // to tens first, so 5 adds none, 15 and 95 add one and two.
    int decimals = 3;
    double n = RoundHalfEven(decimalDivisor / 10.0);
    while (n > 0) {
        ++decimals;
        n = RoundHalfEven(n / 10.0);
    }
    return FormatFixed(static_cast<double>(value) / 1000.0 / decimalDivisor, decimals);
}
