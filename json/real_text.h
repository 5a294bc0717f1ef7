// Reals written as "%.13g" would write them, quickly for the usual values.
#pragma once

namespace fotoloom {

// Writes `value` as "%.13g" (platform::formatReal's text) into `out`, which
// has room for platform::kRealTextCapacity chars; answers the number written,
// without a terminator. Values from 1e-5 to 1e15 are rounded exactly in
// integers; other normal numbers take the shortest round-trip digits, which
// are the 13-digit rounding whenever they are not 14 digits long; the rest
// is left to platform::formatReal.
int writeReal(double value, char *out);

} // namespace fotoloom
