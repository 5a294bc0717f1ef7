// Number formatting in the style of printf's "%.13g" and the power
// function, with the results of the Windows C runtime.
//
// Emulates: "%.13g" of a double, correctly rounded to 13 significant digits,
// trailing zeros dropped, exponent form (at least two exponent digits) when
// the exponent is below -4 or at least 13; infinities as "inf"/"-inf", NaNs
// as "nan", "-nan(ind)" for the default negative quiet NaN, "-nan" for other
// negative NaNs and "nan(snan)"/"-nan(snan)" for signalling ones. power() is
// the correctly rounded pow of the standard library (powers of ten up to
// 1e22 are exact). Does not emulate: other printf formats, locales.
#pragma once

#include <string>

namespace platform {

// Enough for every result of formatReal, without a terminator.
inline constexpr int kRealTextCapacity = 32;

// Writes `value` as "%.13g" into `out` (kRealTextCapacity chars at least) and
// answers the number of chars written; no terminator is written.
int formatReal(double value, char *out);

// The same as a string.
std::string formatReal(double value);

// base raised to exponent.
double power(double base, double exponent);

} // namespace platform
