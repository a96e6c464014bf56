#pragma once

// The pipe's stretch loop for held settings (PipeModule::processHeld), written once and compiled
// twice: for the baseline instruction set (Wide false, PipeModule.cpp) and for AVX2 (Wide true,
// WaveguideVoiceAvx2.cpp). Both make the same steps in the same order, so the samples are the same
// bit for bit. Included only by those two files.

#include "dsp/voice/PipeModule.h"
#include "patch/SourceParams.h"

#include <algorithm>
#include <cstdint>
#include <cmath>
#include <limits>

namespace kt
{
// The pipe's noise: a xorshift generator and its value as a float in [-1, 1). Internal to each file
// that includes this one, so that its AVX2 copy stays in its own file.
namespace
{
inline uint32_t xorshift (uint32_t& s) noexcept
{
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return s;
}

inline float signedUnit (uint32_t v) noexcept
{
    return (float) (int32_t) v * (1.0f / 2147483648.0f);
}
} // namespace

template <bool Wide>
void PipeModule::runHeld (float* out, const float* p, const float* rows, int rowStride, int tuneStride, int count,
                          const double* pitchAt, const VoiceContext& ctx) noexcept
{
    // tick over the stretch, stage by stage: the breath, the engine, then the reed's colour, the
    // peak and the air of each sample.
    const bool track = p[PipeParam::track] >= 0.5f;
    const float* const breathAt = rows + PipeParam::breath;
    const int breathStride = rowStride;
    const double bend = ctx.bendSemitones;
    const float level = p[PipeParam::level], reedAmount = p[PipeParam::reed], noise = p[PipeParam::noise];
    const bool blow = p[PipeParam::mode] >= 0.5f;
    const float flutter = (blow ? 0.3f : 0.15f) * noise;
    const double decay = std::max ((double) p[PipeParam::decay], 10.0);
    const float airBase = level * 0.5f * airScale;
    const float airHeld = airBase * breathAt[0] * noise * 0.6f;
    const bool hard = reedAmount > 0.5f, soft = reedAmount < 0.5f;
    const float w = 2.0f * (0.5f - reedAmount), w2 = 2.0f * w;

    float g[chunkSize], engine[chunkSize], breath[chunkSize];
    float* const ring = airBuffer.data();
    forEachChunk (count, pitchAt, track, rows + PipeParam::tune, tuneStride, bend, [&] (int done, int n, const double* freq) noexcept {
        uint32_t fr = flutterRng;
        for (int k = 0; k < n; ++k)
        {
            breath[k] = breathAt[(size_t) (done + k) * (size_t) breathStride];
            g[k] = (1.0f + flutter * signedUnit (xorshift (fr))) * breath[k];
        }
        flutterRng = fr;

        if (blow)
            waveguide.run<dsp::Waveguide::blown> (engine, g, freq, n, decay, p[PipeParam::damping], level, reedAmount, 0.0, 0.0);
        else
            waveguide.run<dsp::Waveguide::reed> (engine, g, freq, n, decay, p[PipeParam::damping], level, 0.5, 0.0, 0.0);

        // With the pitch held over the chunk, what follows the frequency is checked on its first
        // sample only (a second check with the same frequency changes nothing).
        const bool heldPitch = dsp::heldThroughout (freq, n);
        float* o = out + done;

        // The reed's colour and the peak.
        dsp::ToneFilter t = tone;
        dsp::PeakFollower pk = peak;
        float tunedTo = std::numeric_limits<float>::quiet_NaN();
        float darkMix = std::min (7.5f * darkAmount, 1.0f), gainNow = reedGain;
        // What follows the frequency of sample k (with a held pitch, only the first sample's).
        const auto followPitch = [&] (int k) noexcept
        {
            const float nf = (float) freq[k];
            // A hard reed's filter stays as it is inside the band: nothing to work out or tune.
            if (hard && reedAmount == lastReed && nf != lastFrequency && toneHold.holds (nf, t, darkAmount))
                return;
            bool worked = false;
            if (reedAmount != lastReed || nf != lastFrequency)
            {
                lastReed = reedAmount;
                lastFrequency = nf;
                darkAmount = std::max (2.0f * (reedAmount - 0.5f), 0.0f);
                if (reedAmount > 0.5f)
                {
                    darkCutoff = dsp::darkCutoffFor (nf, darkAmount);
                    reedGain = 1.0f;
                    worked = true;
                }
                else
                {
                    darkCutoff = 3.0f * nf;
                    reedGain = reedAmount < 0.5f ? std::pow (10.0f, 2.0f * (0.5f - reedAmount) * -6.4f / 20.0f) : 1.0f;
                }
            }
            darkMix = std::min (7.5f * darkAmount, 1.0f);
            gainNow = reedGain;
            if (! (darkCutoff == tunedTo))
            {
                tunedTo = darkCutoff;
                t.tune (darkCutoff);
            }
            if (worked)
                toneHold.make (nf, darkCutoff, t, darkAmount);
        };
        // The colour of the reed over the chunk, tuned per sample (Follow) or once before it.
        const auto colour = [&]<bool Follow> () noexcept
        {
            if (! Follow)
                followPitch (0);
            for (int k = 0; k < n; ++k)
            {
                if (Follow)
                    followPitch (k);
                float v = engine[k];
                const float filtered = t.filter (v);
                if (hard)
                {
                    v += (filtered - v) * darkMix;
                }
                else if (soft)
                {
                    v += w2 * (v - filtered);
                    v *= gainNow;
                }
                pk.follow (v, level);
                o[k] = v;
            }
        };
        if (blow)
        {
            for (int k = 0; k < n; ++k)
            {
                pk.follow (engine[k], level);
                o[k] = engine[k];
            }
        }
        else if (heldPitch)
        {
            colour.template operator()<false>();
        }
        else
        {
            colour.template operator()<true>();
        }

        // The air (airNoise, on local state).
        uint32_t rng = airRng;
        float prevNoise = airPrevNoise, hp = airHp, lp = airLp;
        int write = airWrite;
        float periodFor = std::numeric_limits<float>::quiet_NaN(), period = 2.0f;
        float heardAt = airFrequency, hpCoef = airHpCoef, lpStep = 1.0f - airLpCoef, gain = airGain;
        const auto airPitch = [&] (int k) noexcept
        {
            const float nf = (float) freq[k];
            if (std::abs (nf - heardAt) > 0.002f * nf)
            {
                airCoefficients (nf);
                heardAt = airFrequency;
                hpCoef = airHpCoef;
                lpStep = 1.0f - airLpCoef;
                gain = airGain;
            }
            if (! (nf == periodFor))
            {
                periodFor = nf;
                period = std::clamp (rate2 / std::max (nf, 20.0f), 2.0f, 8190.0f);
            }
        };
        const auto air = [&]<bool Follow> () noexcept
        {
            if (! Follow)
                airPitch (0);
            for (int k = 0; k < n; ++k)
            {
                if (Follow)
                    airPitch (k);
                const float white = signedUnit (xorshift (rng));
                hp = hpCoef * (hp + white - prevNoise);
                prevNoise = white;
                lp += (hp - lp) * lpStep;
                float pos = (float) write - period;
                if (pos < 0.0f)
                    pos += (float) airSize;
                const int i0 = std::min ((int) pos, airSize - 1);
                const float frac = pos - (float) i0;
                const float a0 = ring[(size_t) i0];
                const float a1 = ring[(size_t) ((i0 + 1) & (airSize - 1))];
                const float a = 0.8f * (a0 + (a1 - a0) * frac) + lp * gain;
                ring[(size_t) write] = a;
                write = (write + 1) & (airSize - 1);

                o[k] = o[k] + (breathStride == 0 ? airHeld : airBase * breath[k] * noise * 0.6f) * a;
            }
        };
        if (heldPitch)
            air.template operator()<false>();
        else
            air.template operator()<true>();
        tone = t;
        peak = pk;
        airRng = rng;
        airPrevNoise = prevNoise;
        airHp = hp;
        airLp = lp;
        airWrite = write;
    });
}
} // namespace kt
