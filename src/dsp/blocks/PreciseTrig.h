#pragma once

// Sine and tangent in double precision, several values at a time.
//
// Within their working range (|x| <= trigRange) both stay within a few units in the last place of the
// library's std::sin / std::tan, so a result that is rounded to float afterwards equals the float of
// the library's value except when the exact value lies within those few units of a float rounding
// boundary (about one value in 10^8). Outside that range, and for infinities and NaN, they return
// std::sin / std::tan themselves. The scalar, SSE2 and AVX2 forms run the same IEEE operations in the
// same order, so each value is the same whichever form computed it and however the values are grouped.
namespace kt::dsp
{

constexpr double trigRange = 65536.0;

double preciseSin (double x) noexcept;
double preciseTan (double x) noexcept;

// out[i] = preciseSin (x[i]) / preciseTan (x[i]) for i < n (out may be x).
void preciseSin (const double* x, double* out, int n) noexcept;
void preciseTan (const double* x, double* out, int n) noexcept;

} // namespace kt::dsp
