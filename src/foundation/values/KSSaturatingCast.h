#pragma once

#include <concepts>
#include <limits>

// A double truncated toward zero into an integer type, saturating: NaN gives
// 0 and values beyond the type's range (the infinities included) give its
// nearest bound. A plain cast is undefined there, and numbers parsed from
// texts ("1e400", "nan", a 20-digit count) reach it easily.
template <std::integral T> constexpr T KSSaturatingCast(double v) {
    if (v != v)
        return 0;
    // Both bounds are exact doubles: 0 or -2^(n-1) below, 2^n or 2^(n-1)
    // (the first value past the maximum) above.
    constexpr double lowest = double(std::numeric_limits<T>::min());
    constexpr double pastMax = double(std::numeric_limits<T>::max() / 2 + 1) * 2.0;
    if (v >= pastMax)
        return std::numeric_limits<T>::max();
    // Values between lowest - 1 and lowest truncate to lowest as well.
    if (v <= lowest)
        return std::numeric_limits<T>::min();
    return T(v);
}
