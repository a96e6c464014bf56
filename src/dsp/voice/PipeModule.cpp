/*
 * Each sample comes from a waveguide driven by the breath, shaped by a tone filter in reed mode,
 * with band-limited noise added after ringing in a comb at the note's period. tick makes one
 * sample, while process hands longer stretches to processBlock together with processHeld, which
 * picks the loop for the processor. prepare has to come first, because it sizes the ring buffer
 * that airNoise indexes.
 */
#include "dsp/voice/PipeModule.h"
#include "core/Avx2Dispatch.h"
#include "dsp/voice/PipeHeld.h"
#include "patch/SourceParams.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kt
{
namespace
{
constexpr double twoPi = 6.283185307179586;
} // namespace

void PipeModule::prepare (double sampleRate)
{
    waveguide.prepare (sampleRate);
    peak.prepare (sampleRate);
    tone.rate = (float) sampleRate;
    tone.clear();
    // White noise spreads its power up to half the sample rate, so the part inside a fixed band
    // shrinks as the rate rises. The root makes up for it: 1 at 48000, about 1.41 at 96000.
    airScale = (float) std::sqrt (sampleRate / 48000.0);
    rate2 = (float) sampleRate;
    airBuffer.assign (airSize, 0.0f);
    airWrite = 0;
    // No real frequency lies near -1, so the first airNoise call computes its coefficients.
    airFrequency = -1.0f;
}

void PipeModule::noteOn (VoiceContext&, const float*, bool, bool fresh)
{
    // A note that is not fresh keeps the waveguide, the filters and the noise ringing across the
    // change.
    if (! fresh)
        return;
    waveguide.clearForNote();
    peak.peakLevel = 0.0f;
    tone.clear();
    // Fixed seeds give every fresh note the same noise sequence. airWrite may stay where it is,
    // since the whole ring is zeroed.
    flutterRng = 1779033703u;
    airRng = 3144134277u;
    std::fill (airBuffer.begin(), airBuffer.end(), 0.0f);
    airPrevNoise = airHp = airLp = 0.0f;
}

// Sets a noise band from 3 to 16 times the note, with a gain that falls as the band widens. At 440
// Hz it spans 1320 to 7040 Hz, and the gain is sqrt (5000 / 5720), about 0.93.
void PipeModule::airCoefficients (float f) noexcept
{
    airFrequency = f;
    double lo = 3.0 * f;
    const double hi = 16.0 * f;
    if (lo < 300.0)
    {
        airHpCoef = (float) std::exp (-twoPi * 300.0 / rate2);
        // The 1500 Hz floor keeps the band at least 1200 Hz wide for low notes, which bounds the
        // gain near 2.04.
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
    // The exponentials are redone only after a move of more than 0.2 percent, 0.88 Hz at 440 Hz,
    // so slight pitch motion costs nothing.
    if (std::abs (f - airFrequency) > 0.002f * f)
        airCoefficients (f);

    const float n = signedUnit (xorshift (airRng));
    airHp = airHpCoef * (airHp + n - airPrevNoise);
    airPrevNoise = n;
    airLp += (airHp - airLp) * (1.0f - airLpCoef);

    // The noise rings in a comb tuned to the note.
    const float period = std::clamp (rate2 / std::max (f, 20.0f), 2.0f, 8190.0f);
    // At 48000 Hz a 440 Hz note reads 109.09 samples back. With airWrite at 50 that gives -59.09,
    // which wraps to 8132.91.
    float pos = (float) airWrite - period;
    if (pos < 0.0f)
        pos += (float) airSize;
    // A tiny negative position plus 8192 can round to 8192 itself. The min then gives index 8191
    // with a fraction of 1, which reads entry 0.
    const int i0 = std::min ((int) pos, airSize - 1);
    const float frac = pos - (float) i0;
    const float a0 = airBuffer[(size_t) i0];
    const float a1 = airBuffer[(size_t) ((i0 + 1) & (airSize - 1))];
    // Feedback of 0.8 stays below one, so the comb dies away once the noise stops.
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
        // Here the reed setting goes into the waveguide. Reed mode passes a fixed 0.5 and applies
        // the setting to the output instead.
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
                // Falls geometrically from 18000 Hz to 2.5 times the note. At 440 Hz and reed
                // 0.75, darkAmount is 0.5 and the cutoff about 4450 Hz.
                darkCutoff = 18000.0f * std::pow (std::min (2.5f * noteFrequency / 18000.0f, 1.0f), darkAmount);
                reedGain = 1.0f;
            }
            else
            {
                darkCutoff = 3.0f * noteFrequency;
                // Offsets the treble boost below: 0 dB at 0.5, -3.2 dB at 0.25, -6.4 dB at 0.
                reedGain = reedAmount < 0.5f ? std::pow (10.0f, 2.0f * (0.5f - reedAmount) * -6.4f / 20.0f) : 1.0f;
            }
        }
        // Runs even at exactly 0.5, where its result is unused, so its state is current when the
        // setting moves.
        const float filtered = tone.process (out, darkCutoff);
        if (reedAmount > 0.5f)
        {
            // The filtered sound fades in, complete at a reed of about 0.57, so crossing 0.5 makes
            // no jump.
            out += (filtered - out) * std::min (7.5f * darkAmount, 1.0f);
        }
        else if (reedAmount < 0.5f)
        {
            const float w = 2.0f * (0.5f - reedAmount);
            // Adds back what the filter removed, up to twice over at reed 0.
            out += 2.0f * w * (out - filtered);
            out *= reedGain;
        }
    }

    // The follower sees the waveguide's sound before the air noise is added.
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
#if defined(__x86_64__) || defined(__i386__)
    if (simd::avx2())
    {
        processHeldAvx2 (out, p, rows, rowStride, tuneStride, count, pitchAt, ctx);
        return;
    }
#endif
    runHeld<false> (out, p, rows, rowStride, tuneStride, count, pitchAt, ctx);
}
} // namespace kt
