#include "geometry/math/KSMathHelpers.h"

#include <algorithm>
#include <cmath>

namespace {

// From 2^52 periods on, a count of periods holds no fraction and its product
// with the period is rounded by whole periods or more: a value that far out
// is brought in by its exact remainder instead.
constexpr double roundedPeriodCount = 4503599627370496.0;

// The value less the whole periods that bring it into (max - period, max].
double wrapDownBelow(double value, double max, double period) {
    double periods = std::ceil((value - max) / period);
    double result = value - period * periods;
    if (periods < roundedPeriodCount && result > max - period && result <= max)
        return result;
    double remainder = std::fmod(value, period);
    return remainder - period * std::ceil((remainder - max) / period);
}

// The value plus the whole periods that bring it into [min, min + period).
double wrapUpAbove(double value, double min, double period) {
    double periods = std::ceil((min - value) / period);
    double result = value + period * periods;
    if (periods < roundedPeriodCount && result >= min && result < min + period)
        return result;
    double remainder = std::fmod(value, period);
    return remainder + period * std::ceil((min - remainder) / period);
}

} // namespace

double KSWrapValueIntoRange(bool inclusive, double value, double min, double max, double period) {
    double result = value;
    if (min <= value && value <= max) {
        result = value;
    } else if (value > max + period) {
        result = wrapDownBelow(value, max, period);
    } else if (value > max) {
        result = value - period;
    } else if (value < min - period) {
        result = wrapUpAbove(value, min, period);
    } else if (value < min) {
        result = value + period;
    }
    if (!inclusive && max - min == period && result == max)
        result = min;
    return result;
}

int64_t KSSolveQuadraticEquation(double* root1, double* root2, double a, double b, double c) {
    if (a == 0) {
        if (b == 0)
            return 0;
        double root = -c / b;
        if (root1)
            *root1 = root;
        if (root2)
            *root2 = root;
        return 1;
    }
    double discriminant = b * b - 4 * a * c;
    if (discriminant < 0)
        return 0;
    double s = std::sqrt(discriminant);
    if (root1)
        *root1 = (s - b) / (2 * a);
    if (root2)
        *root2 = (-b - s) / (2 * a);
    return discriminant == 0 ? 1 : 2;
}

bool KSDegreesToDMS(int32_t* degrees, int32_t* minutes, double* seconds, double angle) {
    double magnitude = std::fabs(angle);
    // The degree field is a 32-bit integer; anything it cannot hold has no
    // meaningful split.
    if (!std::isfinite(magnitude) || magnitude >= 2147483647.0)
        return false;
    // Seconds above this print as 60.0 with two decimals.
    const double carryLimit = 59.99166666666667;
    double d = std::floor(magnitude);
    double f = (magnitude - d) * 60;
    double m = std::floor(f);
    double s = (f - m) * 60;
    if (s < 0) {
        s = 0;
    } else if (s > carryLimit) {
        s = 0;
        m += 1;
    }
    if (m >= carryLimit) {
        d += 1;
        m = std::max(m - 60, 0.0);
    }
    if (degrees)
        *degrees = static_cast<int32_t>(d);
    if (minutes)
        *minutes = static_cast<int32_t>(m);
    if (seconds)
        *seconds = s;
    return true;
}

double KSCeilToOneSignificantDigit(double x) {
    if (x == 0 || !std::isfinite(x))
        return x;
    double magnitude = std::fabs(x);
    // Logarithm and floor in single precision, as the distance labels have
    // always been rounded.
    // Magnitudes beyond single precision fall back to double.
    float single = static_cast<float>(magnitude);
    double exponent = (single > 0 && std::isfinite(single))
                          ? static_cast<double>(std::floor(std::log10(single)))
                          : std::floor(std::log10(magnitude));
    double p = std::pow(10.0, exponent);
    double result = p * std::ceil(magnitude / p);
    return std::copysign(result, x);
}
