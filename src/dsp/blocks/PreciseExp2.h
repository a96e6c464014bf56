#pragma once

// Powers of two in double precision, several values at a time (pitch to frequency).
//
// Within the working range (|x| <= exp2Range) the result stays within a couple of units in the last
// place of the library's std::exp2, so a frequency rounded to float afterwards equals the float of the
// library's value except when the exact value lies within those units of a float rounding boundary
// (about one value in 10^8). Outside that range, and for infinities and NaN, it returns std::exp2
// itself. The scalar, SSE2 and AVX2 forms run the same IEEE operations in the same order, so each
// value is the same whichever form computed it and however the values are grouped.
namespace kt::dsp
{

constexpr double exp2Range = 1000.0;

double preciseExp2 (double x) noexcept;

// out[i] = preciseExp2 (x[i]) for i < n (out may be x).
void preciseExp2 (const double* x, double* out, int n) noexcept;

} // namespace kt::dsp
