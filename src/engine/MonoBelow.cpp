#include "engine/MonoBelow.h"

namespace kt
{
void MonoBelow::process (float* left, float* right, int n, float hz) noexcept
{
    if (hz != lastHz)
    {
        lastHz = hz;
        const double f = hz > 0.0f ? (double) hz : 100.0;
        constexpr double q = 0.70710678;
        dsp::lowPassCoefficients (lowPass1, sampleRate, f, q);
        dsp::lowPassCoefficients (lowPass2, sampleRate, f, q);
        dsp::highPassCoefficients (highPass1, sampleRate, f, q);
        dsp::highPassCoefficients (highPass2, sampleRate, f, q);
        lowPass1.clearState();
        lowPass2.clearState();
        highPass1.clearState();
        highPass2.clearState();
    }
    if (! (hz > 0.0f))
        return;
    // Silence through filters at rest stays exact silence (denormal flushing brings a decayed state to
    // zero): the block is left as it is.
    const auto still = [] (const dsp::BiquadStage& s) noexcept { return s.z1L == 0.0f && s.z2L == 0.0f && s.z1R == 0.0f && s.z2R == 0.0f; };
    if (still (lowPass1) && still (lowPass2) && still (highPass1) && still (highPass2))
    {
        if (dsp::isSilentBlock (left, right, n))
            return;
    }
    // The four two-stage paths (low left, low right, high left, high right) run side by side in the lanes
    // of one vector; each lane does the stage's arithmetic in the order processLeft does.
    using Lanes = float __attribute__ ((vector_size (16)));
    const auto coefficients = [] (const dsp::BiquadStage& low, const dsp::BiquadStage& high, float dsp::BiquadStage::*c) noexcept
    { return Lanes { low.*c, low.*c, high.*c, high.*c }; };
    const auto state = [] (const dsp::BiquadStage& low, const dsp::BiquadStage& high, float dsp::BiquadStage::*zL,
                           float dsp::BiquadStage::*zR) noexcept { return Lanes { low.*zL, low.*zR, high.*zL, high.*zR }; };
    using S = dsp::BiquadStage;
    const Lanes b0a = coefficients (lowPass1, highPass1, &S::b0), b1a = coefficients (lowPass1, highPass1, &S::b1),
                b2a = coefficients (lowPass1, highPass1, &S::b2), a1a = coefficients (lowPass1, highPass1, &S::a1),
                a2a = coefficients (lowPass1, highPass1, &S::a2);
    const Lanes b0b = coefficients (lowPass2, highPass2, &S::b0), b1b = coefficients (lowPass2, highPass2, &S::b1),
                b2b = coefficients (lowPass2, highPass2, &S::b2), a1b = coefficients (lowPass2, highPass2, &S::a1),
                a2b = coefficients (lowPass2, highPass2, &S::a2);
    Lanes z1a = state (lowPass1, highPass1, &S::z1L, &S::z1R), z2a = state (lowPass1, highPass1, &S::z2L, &S::z2R);
    Lanes z1b = state (lowPass2, highPass2, &S::z1L, &S::z1R), z2b = state (lowPass2, highPass2, &S::z2L, &S::z2R);
    for (int i = 0; i < n; ++i)
    {
        const Lanes x { left[i], right[i], left[i], right[i] };
        const Lanes y = b0a * x + z1a;
        z1a = b1a * x - a1a * y + z2a;
        z2a = b2a * x - a2a * y;
        const Lanes out = b0b * y + z1b;
        z1b = b1b * y - a1b * out + z2b;
        z2b = b2b * y - a2b * out;
        const float m = (out[0] + out[1]) * 0.5f;
        left[i] = out[2] + m;
        right[i] = out[3] + m;
    }
    const auto keep = [] (S& low, S& high, float S::*zL, float S::*zR, Lanes z) noexcept
    {
        low.*zL = z[0];
        low.*zR = z[1];
        high.*zL = z[2];
        high.*zR = z[3];
    };
    keep (lowPass1, highPass1, &S::z1L, &S::z1R, z1a);
    keep (lowPass1, highPass1, &S::z2L, &S::z2R, z2a);
    keep (lowPass2, highPass2, &S::z1L, &S::z1R, z1b);
    keep (lowPass2, highPass2, &S::z2L, &S::z2R, z2b);
}
} // namespace kt
