#include "dsp/voice/PipeModule.h"
#include "patch/SourceParams.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kt
{
namespace
{
constexpr double twoPi = 6.283185307179586;

uint32_t xorshift (uint32_t& s) noexcept
{
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return s;
}

float signedUnit (uint32_t v) noexcept
{
    return (float) (int32_t) v * (1.0f / 2147483648.0f);
}
} // namespace

void PipeModule::prepare (double sampleRate)
{
    waveguide.prepare (sampleRate);
    peak.prepare (sampleRate);
    tone.rate = (float) sampleRate;
    tone.clear();
    airScale = (float) std::sqrt (sampleRate / 48000.0);
    rate2 = (float) sampleRate;
    airBuffer.assign (airSize, 0.0f);
    airWrite = 0;
    airFrequency = -1.0f;
}

void PipeModule::noteOn (VoiceContext&, const float*, bool, bool fresh)
{
    if (! fresh)
        return;
    waveguide.clearForNote();
    peak.peakLevel = 0.0f;
    tone.clear();
    flutterRng = 1779033703u;
    airRng = 3144134277u;
    std::fill (airBuffer.begin(), airBuffer.end(), 0.0f);
    airPrevNoise = airHp = airLp = 0.0f;
}

void PipeModule::airCoefficients (float f) noexcept
{
    airFrequency = f;
    double lo = 3.0 * f;
    const double hi = 16.0 * f;
    if (lo < 300.0)
    {
        airHpCoef = (float) std::exp (-twoPi * 300.0 / rate2);
        const double h = std::max (1500.0, hi);
        airLpCoef = (float) std::exp (-twoPi * h / rate2);
        airGain = (float) std::sqrt (5000.0 / (h - 300.0));
    }
    else
    {
        lo = std::min (lo, 6000.0);
        airHpCoef = (float) std::exp (-twoPi * lo / rate2);
        if (hi > 12000.0)
        {
            airLpCoef = (float) std::exp (-twoPi * 12000.0 / rate2);
            airGain = (float) std::sqrt (5000.0 / (12000.0 - lo));
        }
        else
        {
            airLpCoef = (float) std::exp (-twoPi * hi / rate2);
            airGain = hi - lo > 500.0 ? (float) std::sqrt (5000.0 / (hi - lo)) : 3.1622777f;
        }
    }
}

float PipeModule::airNoise (float f) noexcept
{
    if (std::abs (f - airFrequency) > 0.002f * f)
        airCoefficients (f);

    const float n = signedUnit (xorshift (airRng));
    airHp = airHpCoef * (airHp + n - airPrevNoise);
    airPrevNoise = n;
    airLp += (airHp - airLp) * (1.0f - airLpCoef);

    // The noise rings in a comb tuned to the note.
    const float period = std::clamp (rate2 / std::max (f, 20.0f), 2.0f, 8190.0f);
    float pos = (float) airWrite - period;
    if (pos < 0.0f)
        pos += (float) airSize;
    const int i0 = std::min ((int) pos, airSize - 1);
    const float frac = pos - (float) i0;
    const float a0 = airBuffer[(size_t) i0];
    const float a1 = airBuffer[(size_t) ((i0 + 1) & (airSize - 1))];
    const float a = 0.8f * (a0 + (a1 - a0) * frac) + airLp * airGain;
    airBuffer[(size_t) airWrite] = a;
    airWrite = (airWrite + 1) & (airSize - 1);
    return a;
}

float PipeModule::tick (const float*, const float* p, VoiceContext& ctx)
{
    const double note = p[PipeParam::track] >= 0.5f ? ctx.pitch + ctx.bendSemitones : 60.0;
    const double semis = (double) p[PipeParam::tune] + note - 69.0;
    if (semis != lastSemitones)
    {
        lastSemitones = semis;
        frequency = noteFrequencyHz (semis);
    }
    noteFrequency = (float) frequency;

    const float level = p[PipeParam::level], breath = p[PipeParam::breath], reedAmount = p[PipeParam::reed], noise = p[PipeParam::noise];
    const bool blow = p[PipeParam::mode] >= 0.5f;
    const float k = blow ? 0.3f : 0.15f;
    const float g = (1.0f + k * noise * signedUnit (xorshift (flutterRng))) * breath;
    const double decay = std::max ((double) p[PipeParam::decay], 10.0);

    float out;
    if (blow)
    {
        out = waveguide.process (dsp::Waveguide::blown, g, frequency, decay, p[PipeParam::damping], level, reedAmount, 0.0, 0.0);
    }
    else
    {
        out = waveguide.process (dsp::Waveguide::reed, g, frequency, decay, p[PipeParam::damping], level, 0.5, 0.0, 0.0);
        if (reedAmount != lastReed || noteFrequency != lastFrequency)
        {
            lastReed = reedAmount;
            lastFrequency = noteFrequency;
            darkAmount = std::max (2.0f * (reedAmount - 0.5f), 0.0f);
            if (reedAmount > 0.5f)
            {
                darkCutoff = 18000.0f * std::pow (std::min (2.5f * noteFrequency / 18000.0f, 1.0f), darkAmount);
                reedGain = 1.0f;
            }
            else
            {
                darkCutoff = 3.0f * noteFrequency;
                reedGain = reedAmount < 0.5f ? std::pow (10.0f, 2.0f * (0.5f - reedAmount) * -6.4f / 20.0f) : 1.0f;
            }
        }
        const float filtered = tone.process (out, darkCutoff);
        if (reedAmount > 0.5f)
        {
            out += (filtered - out) * std::min (7.5f * darkAmount, 1.0f);
        }
        else if (reedAmount < 0.5f)
        {
            const float w = 2.0f * (0.5f - reedAmount);
            out += 2.0f * w * (out - filtered);
            out *= reedGain;
        }
    }

    peak.follow (out, level);
    const float a = airNoise (noteFrequency);
    return out + level * 0.5f * airScale * breath * noise * 0.6f * a;
}

void PipeModule::process (float* out, const float* const* inputs, int numInputs, const float* params, int paramStride,
                          int count, const double* pitchAt, const double* beatAt, VoiceContext& ctx)
{
    // The block loop takes parameters that hold still over the stretch, the breath (an envelope on
    // it is the usual way to play) and the tune (a vibrato) excepted.
    constexpr int numParams = PipeParam::count, free = PipeParam::breath, tune = PipeParam::tune;
    processBlock<numParams, free, tune> (
        *this, [] (const float* p) { return p[PipeParam::mode] >= 0.5f ? dsp::Waveguide::blown : dsp::Waveguide::reed; },
        [this] (float* o, const float* p, const float* rows, int rowStride, int tuneStride, int n, const double* pitch,
                const VoiceContext& c) { processHeld (o, p, rows, rowStride, tuneStride, n, pitch, c); },
        out, inputs, numInputs, params, paramStride, count, pitchAt, beatAt, ctx);
}

void PipeModule::processHeld (float* out, const float* p, const float* rows, int rowStride, int tuneStride, int count,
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
