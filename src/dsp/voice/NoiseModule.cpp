#include "dsp/voice/NoiseModule.h"
#include "dsp/blocks/PreciseExp2.h"
#include "dsp/blocks/PreciseTrig.h"

#include <algorithm>
#include <bit>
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

inline bool sameBits (float a, float b) noexcept { return std::bit_cast<uint32_t> (a) == std::bit_cast<uint32_t> (b); }

// The level the follow pulse is divided by at depth f, so that the pulsed noise keeps its power.
inline float followNorm (float f) noexcept
{
    const float m = 1.0f - f;
    return std::sqrt (f * f + 2.0f * f * m * 0.7171406f + m * m);
}

// A sample under the follow pulse at depth f: q is cos (2 pi phase), norm followNorm (f).
inline float followed (float x, float f, float q, float norm) noexcept
{
    const float m = 1.0f - f;
    const float half = 0.5f - 0.5f * q;
    const float pulse = half * half / 0.52291f;
    return x * ((m + f * pulse) / norm);
}

// frac (v) for a phase that has moved on from 0..1 by less than a whole turn, else the general form.
inline double wrapPhase (double v) noexcept
{
    if (v >= 0.0 && v < 1.0)
        return v;
    if (v >= 1.0 && v < 2.0)
        return v - 1.0;
    return v - std::floor (v);
}

// The pitch's frequency as the float of 440 * std::exp2 ((pitch - 69) / 12), for the n octaves
// d[k] = (pitch - 69) / 12. The quick power is within a few units in the last place of the
// library's, so its float is the library's wherever no float rounding boundary lies within 2^-44 of
// it; the rare one that lies nearer takes the library's own power.
void followFrequencies (const double* d, float* hz, int n) noexcept
{
    double e[NoiseModule::maxStretch];
    dsp::preciseExp2 (d, e, n);
    for (int k = 0; k < n; ++k)
    {
        const double y = 440.0 * e[k];
        const auto low = (float) (y - y * 0x1p-44), high = (float) (y + y * 0x1p-44);
        hz[k] = low == high ? (float) y : (float) (440.0 * std::exp2 (d[k]));
    }
}
} // namespace

void NoiseModule::prepare (double rate)
{
    sampleRate = rate;
    // At the rates hosts run at, white noise keeps the power per hertz it has at 48 kHz (the 48 kHz
    // sequence read at the host's rate has it): the same noise sounds as loud through a filter at
    // 44.1 kHz as at 48 kHz, instead of crowding the same power per sample into a narrower band.
    // Below 44.1 kHz (the quick renders that measure a sound's level) it is drawn sample by sample
    // and keeps its power per sample, so that such a render finds the level a host plays.
    const bool hostRate = rate >= 44100.0;
    readAt48k = hostRate && rate != 48000.0;
    if (readAt48k)
        reader48k.prepare (rate);
    // Brown's leak in seconds, at the rate it is made at.
    const double colourRate = readAt48k ? 48000.0 : rate;
    brownLeak = (float) std::exp (-125.66370614359172 / colourRate);
    brownGain = std::sqrt (1.0f - brownLeak * brownLeak) * 0.7375072f;
    crackleDecay = (float) std::exp (-1.0 / (rate * 1.2e-4));
    bandTone = std::numeric_limits<float>::quiet_NaN();
}

void NoiseModule::noteOn (VoiceContext& ctx, const float* params, bool, bool fresh)
{
    if (! fresh)
        return;
    bandCountdown = 0;
    followPhase = 0.0;
    bandFilter.clearState();
    rng = ctx.seed * 747796405u + 1u;
    if (rng == 0)
        rng = 0x9E3779B9u;
    if (readAt48k)
    {
        // The reader looks ahead into the note's noise in the colour it starts with.
        float first[dsp::Stream48kReader::lookahead];
        draw (first, dsp::Stream48kReader::lookahead);
        colourStretch (first, dsp::Stream48kReader::lookahead, madeColour (colorStepOf (params[NoiseParam::color])));
        reader48k.start (first);
    }
}

float NoiseModule::nextWhite() noexcept
{
    rng = xorshift32 (rng);
    return signedUnit (rng);
}

void NoiseModule::draw (float* x, int count) noexcept
{
    uint32_t r = rng;
    for (int k = 0; k < count; ++k)
    {
        r = xorshift32 (r);
        x[k] = signedUnit (r);
    }
    rng = r;
}

void NoiseModule::colouredRun (float* x, int count, long n) noexcept
{
    const long made = madeColour (n);
    if (! readAt48k)
    {
        draw (x, count);
        colourStretch (x, count, made);
        return;
    }
    for (int done = 0; done < count; done += dsp::Stream48kReader::maxBlock)
    {
        const int part = std::min (dsp::Stream48kReader::maxBlock, count - done);
        const int fresh = reader48k.samplesFor (part);
        draw (reader48k.fresh(), fresh);
        colourStretch (reader48k.fresh(), fresh, made);
        reader48k.read (x + done, part);
    }
}

long NoiseModule::colorStepOf (float colorValue) noexcept
{
    if (! (colorValue == lastColor))
    {
        lastColor = colorValue;
        colorStep = std::isnan (colorValue) ? 0L : std::lroundf (std::clamp (colorValue, -8.0f, 8.0f));
    }
    return colorStep;
}

void NoiseModule::designBand (const float* params, const VoiceContext& ctx) noexcept
{
    const float tone = params[NoiseParam::tone], keytrack = params[NoiseParam::keytrack];
    const float widthValue = params[NoiseParam::width], keyValue = ctx.sources[1];
    if (sameBits (tone, bandTone) && sameBits (keytrack, bandKeytrack) && sameBits (widthValue, bandWidth)
        && sameBits (keyValue, bandKey))
        return;
    bandTone = tone;
    bandKeytrack = keytrack;
    bandWidth = widthValue;
    bandKey = keyValue;
    const double key = (double) keyValue;
    const double centre = std::min (0.45 * sampleRate, std::max (20.0, (double) tone * std::exp2 ((double) keytrack * key)));
    const double width = std::clamp ((double) widthValue, 0.1, 6.0);
    const double span = std::exp2 (width);
    const double q = std::sqrt (span) / (span - 1.0);
    dsp::biquadCoefficients (bandFilter, dsp::biquadBandPass, sampleRate, centre, q, 0.0);
    // The band's gain for the white noise's power per hertz, that of 48 kHz at the rates hosts run at.
    const double h = sampleRate >= 44100.0 ? 24000.0 : sampleRate / 2.0;
    const double bandwidthHz = centre * (std::exp2 (width / 2.0) - std::exp2 (-width / 2.0)) * 1.5708;
    bandGain = (float) std::min (40.0, std::sqrt (h / bandwidthHz) * 0.7375072);
}

float NoiseModule::followHzAt (double pitch) noexcept
{
    if (! (pitch == lastFollowPitch))
    {
        lastFollowPitch = pitch;
        followHz = (float) (440.0 * std::exp2 ((pitch - 69.0) / 12.0));
    }
    return followHz;
}

float NoiseModule::tick (const float*, const float* params, VoiceContext& ctx)
{
    const float rate = (float) sampleRate;
    const long n = colorStepOf (params[NoiseParam::color]);
    float out;
    if (n <= 2)
    {
        colouredRun (&out, 1, n);
    }
    else if (n == 3)
    {
        // Crackle's clicks fall at random on the host's own samples (as many a second at any rate):
        // it draws sample by sample.
        const float w = nextWhite();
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
        float x;
        colouredRun (&x, 1, 0);
        if (--bandCountdown <= 0)
        {
            bandCountdown = 16;
            designBand (params, ctx);
        }
        out = bandFilter.processLeft (x) * bandGain;
    }

    const float f = params[NoiseParam::follow];
    if (f > 0.0f)
    {
        followPhase = wrapPhase (followPhase + (double) followHzAt (ctx.pitch + ctx.bendSemitones) / sampleRate);
        // cos (2 pi phase) as the sine a quarter turn on.
        const auto q = (float) dsp::preciseSin (twoPi * (followPhase + 0.25));
        out = followed (out, f, q, followNorm (f));
    }
    return out * params[NoiseParam::level];
}

void NoiseModule::followAndLevel (float* out, const float* x, const float* params, int paramStride, int count,
                                  const double* pitchAt, const VoiceContext& ctx) noexcept
{
    const auto rowAt = [params, paramStride] (int k) noexcept { return params + (size_t) k * (size_t) paramStride; };
    const float f0 = params[NoiseParam::follow];
    if (paramStride == 0 && ! (f0 > 0.0f))
    {
        const float level = params[NoiseParam::level];
        for (int k = 0; k < count; ++k)
            out[k] = x[k] * level;
        return;
    }
    // Which samples the pulse is on for (with held parameters, all of them).
    bool on[maxStretch];
    for (int k = 0; k < count; ++k)
        on[k] = paramStride == 0 || rowAt (k)[NoiseParam::follow] > 0.0f;

    // The follow frequency of each sample where it moved: their powers are taken together.
    double octaves[maxStretch];
    int at[maxStretch + 1];
    int moved = 0;
    const double bend = ctx.bendSemitones;
    double last = lastFollowPitch;
    for (int k = 0; k < count; ++k)
    {
        const double pitch = pitchAt[k] + bend;
        if (on[k] && ! (pitch == last))
        {
            last = pitch;
            at[moved] = k;
            octaves[moved++] = (pitch - 69.0) / 12.0;
        }
    }
    float fresh[maxStretch];
    if (moved > 0)
        followFrequencies (octaves, fresh, moved);
    at[moved] = count; // no sample moves past the last

    // The phases, one after the other (each sample only where the pulse is on), then their cosines.
    double turn[maxStretch] {};
    double phase = followPhase;
    double step = (double) followHz / sampleRate;
    for (int k = 0, next = 0; k < count; ++k)
    {
        if (! on[k])
            continue;
        if (at[next] == k)
        {
            lastFollowPitch = pitchAt[k] + bend;
            followHz = fresh[next++];
            step = (double) followHz / sampleRate;
        }
        phase = wrapPhase (phase + step);
        // cos (2 pi phase) as the sine a quarter turn on.
        turn[k] = twoPi * (phase + 0.25);
    }
    followPhase = phase;
    dsp::preciseSin (turn, turn, count);

    if (paramStride == 0)
    {
        const float level = params[NoiseParam::level], norm = followNorm (f0);
        for (int k = 0; k < count; ++k)
            out[k] = followed (x[k], f0, (float) turn[k], norm) * level;
        return;
    }
    // Rows mostly move in their level alone: the norm is taken again only where the depth moves.
    float normOf = std::numeric_limits<float>::quiet_NaN(), norm = 1.0f;
    for (int k = 0; k < count; ++k)
    {
        const float* row = rowAt (k);
        const float f = row[NoiseParam::follow];
        if (on[k] && ! sameBits (f, normOf))
        {
            normOf = f;
            norm = followNorm (f);
        }
        out[k] = (on[k] ? followed (x[k], f, (float) turn[k], norm) : x[k]) * row[NoiseParam::level];
    }
}

void NoiseModule::colourStretch (float* x, int count, long n) noexcept
{
    if (n == 1)
    {
        float s0 = pinkState[0], s1 = pinkState[1], s2 = pinkState[2];
        for (int k = 0; k < count; ++k)
        {
            const float v = x[k];
            s0 = pinkPole[0] * s0 + pinkGain[0] * v;
            s1 = pinkPole[1] * s1 + pinkGain[1] * v;
            s2 = pinkPole[2] * s2 + pinkGain[2] * v;
            x[k] = (v * 0.1848f + s0 + s1 + s2) * 0.25f;
        }
        pinkState[0] = s0;
        pinkState[1] = s1;
        pinkState[2] = s2;
    }
    else if (n == 2)
    {
        float s = brownState;
        for (int k = 0; k < count; ++k)
        {
            s = x[k] + brownLeak * s;
            x[k] = s * brownGain;
        }
        brownState = s;
    }
}

void NoiseModule::runStretch (float* out, const float* params, int paramStride, int count, const double* pitchAt,
                              const VoiceContext& ctx) noexcept
{
    float x[maxStretch];
    // The band filters the white noise at the host's rate, where its centre is set.
    const long n = colorStepOf (params[NoiseParam::color]);
    colouredRun (x, count, n);
    if (n >= 4)
    {
        for (int k = 0; k < count; ++k)
        {
            if (--bandCountdown <= 0)
            {
                bandCountdown = 16;
                designBand (params + (size_t) k * (size_t) paramStride, ctx);
            }
            x[k] = bandFilter.processLeft (x[k]) * bandGain;
        }
    }
    followAndLevel (out, x, params, paramStride, count, pitchAt, ctx);
}

void NoiseModule::process (float* out, const float* const* inputs, int numInputs, const float* params, int paramStride,
                           int count, const double* pitchAt, const double* beatAt, VoiceContext& ctx)
{
    if (count <= 0)
        return;
    // Crackle draws a second number on some samples, and a colour that moves within the stretch
    // changes the filter from one sample to the next: both run sample by sample.
    const float colorValue = params[NoiseParam::color];
    bool byTicks = colorStepOf (colorValue) == 3;
    if (paramStride != 0)
        for (int k = 1; k < count && ! byTicks; ++k)
            byTicks = ! sameBits (params[(size_t) k * (size_t) paramStride + NoiseParam::color], colorValue);
    if (byTicks)
    {
        processByTicks (*this, out, inputs, numInputs, params, paramStride, count, pitchAt, beatAt, ctx);
        return;
    }
    for (int done = 0; done < count; done += maxStretch)
        runStretch (out + done, params + (size_t) done * (size_t) paramStride, paramStride,
                    std::min (maxStretch, count - done), pitchAt + done, ctx);
    ctx.pitch = pitchAt[count - 1];
    ctx.beatPosition = beatAt[count - 1];
}
} // namespace kt
