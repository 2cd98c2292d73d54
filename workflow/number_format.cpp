#include "workflow/number_format.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string_view>

namespace {

constexpr int MaxDecimals = 20;

// Adds one to a whole number written in decimal digits.
void Increment(std::string& digits) {
    for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
        if (*it != '9') {
            ++*it;
            return;
        }
        *it = '0';
    }
    digits.insert(digits.begin(), '1');
}

// The picture of a magnitude given in units of the last decimal place, as
// decimal digits: "12345" with 3 decimals is "12.345", "5" is "0.005".
std::string Picture(bool negative, const std::string& units, int decimals) {
    const auto first = units.find_first_not_of('0');
    const std::string_view digits =
        first == std::string::npos ? std::string_view() : std::string_view(units).substr(first);
    const auto fraction = static_cast<std::size_t>(decimals);
    const std::size_t padding = digits.size() < fraction + 1 ? fraction + 1 - digits.size() : 0;
    const std::size_t whole = padding + digits.size() - fraction;
    std::string text;
    if (negative && !digits.empty())
        text += '-';
    for (std::size_t i = 0; i < whole + fraction; ++i) {
        if (i == whole)
            text += '.';
        text += i < padding ? '0' : digits[i - padding];
    }
    return text;
}

// 0.digits x 10^pointPos rounded to the given decimals, halves away from zero.
// The digits are exact, so a '5' at the first dropped place is at least half.
std::string RoundDigits(bool negative, const std::string& digits, int pointPos, int decimals) {
    const int keep = pointPos + decimals;
    const int count = static_cast<int>(digits.size());
    std::string units;
    if (keep <= 0) {
        units.assign(1, keep == 0 && digits.front() >= '5' ? '1' : '0');
    } else {
        units = digits.substr(0, static_cast<std::size_t>(std::min(keep, count)));
        if (keep > count)
            units.append(static_cast<std::size_t>(keep - count), '0');
        else if (keep < count && digits[static_cast<std::size_t>(keep)] >= '5')
            Increment(units);
    }
    return Picture(negative, units, decimals);
}

// The shortest decimal that reads back as the same value of type T (float or
// double), rounded; the point moved by powerOfTen first.
template <typename T> std::string FormatShortest(T value, int decimals, int powerOfTen) {
    if (std::isnan(value))
        return "NaN";
    if (std::isinf(value))
        return value > 0 ? "Inf" : "-Inf";
    decimals = std::clamp(decimals, 0, MaxDecimals);
    // "d.ddde+XX": the digits without the point, and the exponent.
    char buffer[64];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value), std::chars_format::scientific);
    const std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
    const std::size_t e = text.find('e');
    std::string digits;
    for (const char c : text.substr(0, e)) {
        if (c != '.')
            digits += c;
    }
    std::size_t pos = e + 1;
    if (pos < text.size() && text[pos] == '+')
        ++pos;
    int exponent = 0;
    std::from_chars(text.data() + pos, text.data() + text.size(), exponent);
    return RoundDigits(std::signbit(value), digits, exponent + 1 + powerOfTen, decimals);
}

} // namespace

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

std::string FormatQuotient(std::int32_t numerator, std::int32_t denominator, int decimals) {
    if (denominator == 0)
        return "NaN";
    decimals = std::clamp(decimals, 0, MaxDecimals);
    // Long division of the magnitudes; both fit 32 bits, so ten times a
    // remainder and twice the last one stay far inside 64.
    const auto num = static_cast<std::uint64_t>(std::llabs(numerator));
    const auto den = static_cast<std::uint64_t>(std::llabs(denominator));
    std::string units = std::to_string(num / den);
    std::uint64_t rest = num % den;
    for (int i = 0; i < decimals; ++i) {
        rest *= 10;
        units += static_cast<char>('0' + rest / den);
        rest %= den;
    }
    if (2 * rest >= den)
        Increment(units);
    return Picture((numerator < 0) != (denominator < 0), units, decimals);
}

std::string FormatFixed(double value, int decimals) {
    return FormatShortest(value, decimals, 0);
}

std::string FormatSingle(float value, int decimals, int powerOfTen) {
    return FormatShortest(value, decimals, powerOfTen);
}

std::string FormatScaled(std::int32_t value, std::int16_t decimalDivisor) {
    if (decimalDivisor == 0)
        return FormatQuotient(value, 1000, 3);
    // Each step of ten in the divisor adds one decimal; the divisor is rounded
    // to tens first, so 5 adds none, 15 and 95 add one and two.
    int decimals = 3;
    double n = RoundHalfEven(decimalDivisor / 10.0);
    while (n > 0) {
        ++decimals;
        n = RoundHalfEven(n / 10.0);
    }
    return FormatQuotient(value, 1000 * std::int32_t{decimalDivisor}, decimals);
}

CountAxis CountAxisFor(std::int64_t largest) {
    constexpr std::int64_t MostSteps = 5;
    largest = std::max<std::int64_t>(largest, 1);
    for (std::int64_t decade = 1; decade <= std::numeric_limits<std::int64_t>::max() / 50; decade *= 10) {
        for (const std::int64_t factor : {1, 2, 5}) {
            const std::int64_t step = decade * factor;
            const std::int64_t steps = largest / step + (largest % step != 0 ? 1 : 0);
            if (steps <= MostSteps)
                return {steps * step, step, static_cast<int>(steps) + 1};
        }
    }
    // Counts beyond any bench's: the axis is the count itself, in one step.
    return {largest, largest, 2};
}
