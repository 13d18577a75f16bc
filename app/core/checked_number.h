#pragma once
// Conversions of numbers from outside input (files, server answers, stored
// records) to integers. A double outside an integer type's range, NaN or an
// infinity makes a plain cast undefined; these never do.
//   integerIfExact: the value when it is a whole number the type holds,
//     else nothing (a field that must be an integer).
//   integerIfFits: the value cut toward zero when the type holds it, else
//     nothing.
//   saturatedInteger: the value cut toward zero, held to the type's range;
//     NaN gives nan (a count or a time where "very large" is good enough).
#include <cmath>
#include <concepts>
#include <limits>
#include <optional>

namespace orvel {

template <std::integral T>
std::optional<T> integerIfFits(double value)
{
    // Both bounds are powers of two, exact as doubles: [lowest, above).
    const double above = std::ldexp(1.0, std::numeric_limits<T>::digits);
    const double lowest = std::numeric_limits<T>::is_signed ? -above : 0.0;
    const double cut = std::trunc(value);
    if (!(cut >= lowest && cut < above)) {
        return std::nullopt;
    }
    return T(cut);
}

template <std::integral T>
std::optional<T> integerIfExact(double value)
{
    if (std::trunc(value) != value) {
        return std::nullopt;
    }
    return integerIfFits<T>(value);
}

template <std::integral T>
T saturatedInteger(double value, T nan = 0)
{
    if (std::isnan(value)) {
        return nan;
    }
    if (const std::optional<T> fits = integerIfFits<T>(value)) {
        return *fits;
    }
    return value < 0 ? std::numeric_limits<T>::min() : std::numeric_limits<T>::max();
}

} // namespace orvel
