#pragma once

#include <cstdint>

// Small numeric helpers that the antimeridian rules, the solvers and the
// coordinate texts are built on. The random numbers are in
// foundation/runtime/KSRandom.h.

// Brings a value into [min, max] by whole periods. With `inclusive` false
// and max - min equal to the period, max itself becomes min, so the range
// is [min, max). However far out a finite value lies, the result is its
// exact remainder in the range, never one that rounding left outside it.
// NaN stays NaN and infinities give NaN: test finiteness first where it
// matters.
double KSWrapValueIntoRange(bool inclusive, double value, double min, double max, double period);

// The number of real roots of a x^2 + b x + c = 0 (0, 1 or 2); each root is
// written when its place is given. With two roots root1 is
// (sqrt(D) - b) / 2a and root2 is (-b - sqrt(D)) / 2a; a linear equation
// writes its one root to both places.
int64_t KSSolveQuadraticEquation(double* root1, double* root2, double a, double b, double c);

// Splits |angle| into whole degrees, whole minutes and seconds (the sign is
// dropped; callers add the hemisphere letter). Seconds that would print as
// 60.0 carry into the minute, 60 minutes into the degree. Answers false and
// writes nothing for an angle that is not finite or too large for the
// degree field.
bool KSDegreesToDMS(int32_t* degrees, int32_t* minutes, double* seconds, double angle);

// Rounds a magnitude up to one significant digit, keeping its sign:
// 123 -> 200, 0.031 -> 0.04, -123 -> -200, 1000 -> 1000, 0 -> 0. A value
// that is not finite is returned as it is.
double KSCeilToOneSignificantDigit(double x);
