/*
 * On x86 with AVX2 the four-wide kernel takes the leading values, and the plain loop finishes from
 * the index it returns.
 */
#include "dsp/simd/FloatExp.h"
#include "core/Avx2Dispatch.h"
#include "dsp/simd/FloatExpAvx2.h"
#include "dsp/simd/FloatExpSteps.h"

namespace kt::dsp
{
void expFloats (const float* x, float* out, int count) noexcept
{
    int j = 0;
#if defined(__x86_64__) || defined(__i386__)
    if (simd::avx2())
        j = expFloatsFour (x, out, count);
#endif
    // With count 7 the kernel leaves j at 4, so three values remain; without it j is still 0.
    for (; j < count; ++j)
        out[j] = floatexp::powerPlain<floatexp::NaturalBase> (x[j]);
}

void tenPowerFloats (const float* x, float* out, int count) noexcept
{
    int j = 0;
#if defined(__x86_64__) || defined(__i386__)
    if (simd::avx2())
        j = tenPowerFloatsFour (x, out, count);
#endif
    // Values outside [-3, 0] go to std::pow here too.
    for (; j < count; ++j)
        out[j] = floatexp::powerPlain<floatexp::TenBase> (x[j]);
}
} // namespace kt::dsp
