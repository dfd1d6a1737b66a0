// cos, sin and log of the per-call tables, correctly rounded: evaluated in double-double
// arithmetic (about 104 bits) and rounded once to double, so that no platform's C library
// decides a bit of a table. Plain double operations only, hence the same result on every
// IEEE-754 platform built without contraction.
//
// Correct rounding holds wherever the double-double value does not fall within its error of a
// rounding boundary; the tests prove it against a multiple-precision reference for every argument
// the extraction gives these functions, at every rate.
#pragma once

// cos x, for |x| < 2^20 (the tables' angles are below 40).
double tableCos(double x) noexcept;

// sin x, for |x| < 2^20.
double tableSin(double x) noexcept;

// The natural logarithm of x, for finite x > 0.
double tableLog(double x) noexcept;
