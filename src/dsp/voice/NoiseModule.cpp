#include "dsp/voice/NoiseModule.h"
#include "dsp/blocks/PreciseTrig.h"

#include <algorithm>
#include <cmath>

namespace kt
{
namespace
{
constexpr double twoPi = 6.283185307179586;

inline uint32_t xorshift32 (uint32_t x) noexcept
{
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
}

inline float signedUnit (uint32_t v) noexcept { return (float) (int32_t) v * 4.656612873077393e-10f; }
} // namespace

void NoiseModule::prepare (double rate)
{
    sampleRate = rate;
    highRate = rate > 48000.0;
    smoothingGain = highRate ? (float) std::sqrt (rate / 48000.0) : 1.0f;

    {
        const double w = highRate ? twoPi * 20000.0 / rate : twoPi * std::min (0.49 * rate, 20000.0) / rate;
        const double alpha = std::sin (w) / 1.41421356;
        const double cw = std::cos (w);
        const double a0 = 1.0 + alpha;
        smoothing.b0 = (float) ((1.0 - cw) / 2.0 / a0);
        smoothing.b1 = (float) ((1.0 - cw) / a0);
        smoothing.b2 = smoothing.b0;
        smoothing.a1 = (float) (-2.0 * cw / a0);
        smoothing.a2 = (float) ((1.0 - alpha) / a0);
        smoothing.clearState();
    }

    static constexpr double base[3] { 0.99765, 0.963, 0.57 };
    static constexpr double weight[3] { 0.099046, 0.2965164, 1.0526913 };
    const double g = highRate ? 44100.0 / rate : 1.0;
    for (int i = 0; i < 3; ++i)
    {
        const double pole = std::pow (base[i], g);
        pinkPole[i] = (float) pole;
        pinkGain[i] = (float) (weight[i] * (1.0 - pole) / (1.0 - base[i]));
    }

    brownLeak = (float) std::exp (-125.66370614359172 / rate);
    brownGain = std::sqrt (1.0f - brownLeak * brownLeak) * 0.7375072f / smoothingGain;
    crackleDecay = (float) std::exp (-1.0 / (rate * 1.2e-4));
}

void NoiseModule::noteOn (VoiceContext& ctx, const float*, bool, bool fresh)
{
    if (! fresh)
        return;
    bandCountdown = 0;
    followPhase = 0.0;
    bandFilter.clearState();
    rng = ctx.seed * 747796405u + 1u;
    if (rng == 0)
        rng = 0x9E3779B9u;
}

float NoiseModule::nextWhite() noexcept
{
    rng = xorshift32 (rng);
    return signedUnit (rng);
}

float NoiseModule::tick (const float*, const float* params, VoiceContext& ctx)
{
    const float w = nextWhite();
    const float x = highRate ? smoothing.processLeft (w) * smoothingGain : w;
    const float rate = (float) sampleRate;

    const float colorValue = params[NoiseParam::color];
    if (! (colorValue == lastColor))
    {
        lastColor = colorValue;
        colorStep = std::isnan (colorValue) ? 0L : std::lroundf (std::clamp (colorValue, -8.0f, 8.0f));
    }
    const long n = colorStep;
    float out;
    if (n <= 0)
    {
        out = x;
    }
    else if (n == 1)
    {
        for (int i = 0; i < 3; ++i)
            pinkState[i] = pinkPole[i] * pinkState[i] + pinkGain[i] * x;
        out = (x * 0.1848f + pinkState[0] + pinkState[1] + pinkState[2]) * 0.25f;
    }
    else if (n == 2)
    {
        brownState = x + brownLeak * brownState;
        out = brownState * brownGain;
    }
    else if (n == 3)
    {
        float click = crackleState;
        if (std::max (0.1f * params[NoiseParam::tone], 1.0f) / rate > std::abs (w))
        {
            const float v = nextWhite();
            click = (v < 0.0f ? -1.0f : (v > 0.0f ? 1.0f : 0.0f)) * std::abs (v) * std::abs (v) * std::abs (v)
                    + crackleState;
        }
        crackleState = crackleDecay * click;
        out = click;
    }
    else
    {
        if (--bandCountdown <= 0)
        {
            bandCountdown = 16;
            const double key = (double) ctx.sources[1];
            const double centre = std::min (0.45 * sampleRate,
                                            std::max (20.0, (double) params[NoiseParam::tone] * std::exp2 ((double) params[NoiseParam::keytrack] * key)));
            const double width = std::clamp ((double) params[NoiseParam::width], 0.1, 6.0);
            const double span = std::exp2 (width);
            const double q = std::sqrt (span) / (span - 1.0);
            dsp::biquadCoefficients (bandFilter, dsp::biquadBandPass, sampleRate, centre, q, 0.0);
            const double h = sampleRate > 48000.0 ? 24000.0 : sampleRate / 2.0;
            const double bandwidthHz = centre * (std::exp2 (width / 2.0) - std::exp2 (-width / 2.0)) * 1.5708;
            bandGain = (float) std::min (40.0, std::sqrt (h / bandwidthHz) * 0.7375072);
        }
        out = bandFilter.processLeft (x) * bandGain;
    }

    const float f = params[NoiseParam::follow];
    if (f > 0.0f)
    {
        const double pitch = ctx.pitch + ctx.bendSemitones;
        if (! (pitch == lastFollowPitch))
        {
            lastFollowPitch = pitch;
            followHz = (float) (440.0 * std::exp2 ((pitch - 69.0) / 12.0));
        }
        followPhase += (double) followHz / sampleRate;
        followPhase -= std::floor (followPhase);
        // cos (2 pi phase) as the sine a quarter turn on.
        const auto q = (float) dsp::preciseSin (twoPi * (followPhase + 0.25));
        const float m = 1.0f - f;
        const float half = 0.5f - 0.5f * q;
        const float pulse = half * half / 0.52291f;
        out *= (m + f * pulse) / std::sqrt (f * f + 2.0f * f * m * 0.7171406f + m * m);
    }
    return out * params[NoiseParam::level];
}

void NoiseModule::process (float* out, const float* const* inputs, int numInputs, const float* params, int paramStride,
                           int count, const double* pitchAt, const double* beatAt, VoiceContext& ctx)
{
    processByTicks (*this, out, inputs, numInputs, params, paramStride, count, pitchAt, beatAt, ctx);
}
} // namespace kt
