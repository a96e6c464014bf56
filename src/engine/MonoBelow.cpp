#include "engine/MonoBelow.h"

namespace kt
{
bool MonoBelow::process (float* left, float* right, int n, float hz, bool knownSilent) noexcept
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
        return true;
    // Silence through filters at rest stays exact silence (denormal flushing brings a decayed state to
    // zero): the block is left as it is.
    const auto still = [] (const dsp::BiquadStage& s) noexcept { return s.z1L == 0.0f && s.z2L == 0.0f && s.z1R == 0.0f && s.z2R == 0.0f; };
    if (still (lowPass1) && still (lowPass2) && still (highPass1) && still (highPass2))
    {
        if (knownSilent || dsp::isSilentBlock (left, right, n))
            return true;
    }
    for (int i = 0; i < n; ++i)
    {
        const float lowL = lowPass2.processLeft (lowPass1.processLeft (left[i]));
        const float lowR = lowPass2.processRight (lowPass1.processRight (right[i]));
        const float highL = highPass2.processLeft (highPass1.processLeft (left[i]));
        const float highR = highPass2.processRight (highPass1.processRight (right[i]));
        const float m = (lowL + lowR) * 0.5f;
        left[i] = highL + m;
        right[i] = highR + m;
    }
    return false;
}
} // namespace kt
