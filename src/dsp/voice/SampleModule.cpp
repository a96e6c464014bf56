/*
 * Plays a stretch of a sample buffer, either once or as a loop with a crossfade. noteOn sets
 * position and playing; tick and process then turn the settings into a span and a rate, and
 * advance reads at the position, fades, and moves on or wraps. A one-shot that reaches its end
 * clears playing, and the output stays 0 until a later note sets it again.
 */
#include "dsp/voice/SampleModule.h"

#include "dsp/blocks/BuiltinSamples.h"
#include "dsp/voice/WaveguideVoice.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kt
{
namespace
{
// Linear interpolation at a fractional position; 0 outside the buffer.
inline float readAt (const float* s, double n, double m) noexcept
{
    if (! (m >= 0.0))
        return 0.0f;
    const double i = std::floor (m);
    // Both neighbours must exist: with n = 100, m = 98.5 blends samples 98 and 99, while m = 99
    // already gives 0.
    if (! (i + 1.0 < n))
        return 0.0f;
    const auto k = (size_t) i;
    return s[k] + (s[k + 1] - s[k]) * (float) (m - i);
}
} // namespace

void SampleModule::prepare (double rate)
{
    sampleRate = rate;
}

const dsp::SampleBuffer* SampleModule::bufferFor (const float* params) const noexcept
{
    if (sample != nullptr)
        return sample;
    const float sound = params[SampleParam::sound];
    // Tested before the cast, since converting NaN or an out-of-range float to an integer is
    // undefined. -0.5 passes and truncates to sound 0.
    if (! (sound > -1.0f && sound < 60.0f))
        return nullptr;
    return dsp::builtSample ((int32_t) sound);
}

void SampleModule::noteOn (VoiceContext&, const float* params, bool retrigger, bool fresh)
{
    if (! retrigger && ! fresh)
        return;
    const dsp::SampleBuffer* buffer = bufferFor (params);
    if (buffer == nullptr)
        return;
    const float start = params[SampleParam::start], end = params[SampleParam::end];
    playing = std::abs (end - start) >= 0.001f;
    // Playback begins at the lower of the two, so swapping start and end does not reverse it.
    position = (double) buffer->samples.size() * (double) std::min (start, end);
}

SampleModule::Span SampleModule::spanOf (const dsp::SampleBuffer& buffer, const float* params) noexcept
{
    Span span;
    span.s = buffer.samples.data();
    span.n = (double) buffer.samples.size();
    const float start = params[SampleParam::start], end = params[SampleParam::end];
    span.lo = span.n * std::clamp ((double) std::min (start, end), 0.0, 1.0);
    // The end stays at least two samples short of the buffer, so readAt finds a right-hand
    // neighbour for positions before it. With n = 1000, start 0.2, end 0.8 and fade 0.1: lo = 200,
    // e = 800, len = 600 and fade = 60.
    span.e = std::min (span.n - 2.0, std::max (span.lo + 2.0, span.n * (double) std::max (start, end)));
    span.len = span.e - span.lo;
    span.loop = params[SampleParam::mode] >= 0.5f;
    span.fade = span.len * (double) (span.loop ? std::min (params[SampleParam::fade], 0.5f) : params[SampleParam::fade]);
    return span;
}

float SampleModule::advance (const Span& span, double rate) noexcept
{
    const float* s = span.s;
    const double n = span.n, lo = span.lo, e = span.e, len = span.len, fade = span.fade;
    const bool loop = span.loop;

    const double m = position;
    float value = readAt (s, n, m);
    const double next = m + rate;

    auto wrapLoop = [&] (double past) {
        // The crossfade has already played the first fade samples after lo, so the loop resumes
        // behind them. With lo 200, e 800 and fade 60, 803.5 goes to 260 + 3.5 = 263.5. fmod folds
        // steps longer than the loop, and a loop with no length left returns to lo.
        const double loopLength = len - fade;
        return loopLength > 0.0 ? lo + fade + std::fmod (past - e, loopLength) : lo;
    };

    if (fade > 1.0 && m > e - fade)
    {
        // t runs from 0 at e - fade to 1 at e. With the same span, position 770 gives t = 0.5 and
        // the loop's second read is at 30 + 200 = 230.
        const auto t = (float) ((m - (e - fade)) / fade);
        value *= 1.0f - t;
        if (loop)
        {
            value += t * readAt (s, n, m - (e - fade) + lo);
            position = next >= e ? wrapLoop (next) : next;
        }
        else
        {
            position = next;
            if (next >= e)
                playing = false;
        }
    }
    else
    {
        position = next;
        if (next >= e)
        {
            if (loop)
                position = wrapLoop (next);
            else
                playing = false;
        }
    }
    // No later step could bring NaN or infinity back into the span, so the note ends.
    if (! std::isfinite (position))
        playing = false;
    return value;
}

float SampleModule::tick (const float*, const float* params, VoiceContext& ctx)
{
    if (! playing)
        return 0.0f;
    const dsp::SampleBuffer* buffer = bufferFor (params);
    if (buffer == nullptr || buffer->samples.size() < 4)
        return 0.0f;

    const Span span = spanOf (*buffer, params);
    const double key = params[SampleParam::track] >= 0.5f ? ctx.pitch + ctx.bendSemitones - 60.0 : 0.0;
    // The rate is in buffer samples per output sample: pitch 12, key 0 and a 44.1 kHz buffer at 48
    // kHz give 2 * 0.91875 = 1.8375.
    const double rate = std::exp2 (((double) params[SampleParam::pitch] + key) / 12.0) * (buffer->sampleRate / sampleRate);
    return advance (span, rate) * params[SampleParam::level];
}

void SampleModule::process (float* out, const float* const* inputs, int numInputs, const float* params, int paramStride,
                            int count, const double* pitchAt, const double* beatAt, VoiceContext& ctx)
{
    if (count <= 0)
        return;
    // Settings that move within the stretch: sample by sample.
    if (playing && paramStride != 0
        && (paramStride < SampleParam::count || ! dsp::rowsHoldStill (params, paramStride, count, SampleParam::count, -1)))
    {
        processByTicks (*this, out, inputs, numInputs, params, paramStride, count, pitchAt, beatAt, ctx);
        return;
    }

    // Held settings: the buffer and the span are looked up once, the rate again only when the key
    // moves. A stopped sample stays silent until the next note.
    int j = 0;
    const dsp::SampleBuffer* buffer = playing ? bufferFor (params) : nullptr;
    if (buffer != nullptr && buffer->samples.size() >= 4)
    {
        const Span span = spanOf (*buffer, params);
        const bool track = params[SampleParam::track] >= 0.5f;
        const double bend = ctx.bendSemitones, pitch = (double) params[SampleParam::pitch];
        const double ratio = buffer->sampleRate / sampleRate;
        const float level = params[SampleParam::level];
        // NaN equals nothing, so the first sample works the rate out.
        double rateKey = std::numeric_limits<double>::quiet_NaN(), rate = 0.0;
        // Short of the fade and of the end a sample only reads and steps on, as advance does there.
        const bool fades = span.fade > 1.0;
        const double fadeStart = span.e - span.fade;
        for (; j < count && playing; ++j)
        {
            const double key = track ? pitchAt[j] + bend - 60.0 : 0.0;
            if (! (key == rateKey))
            {
                rateKey = key;
                rate = std::exp2 ((pitch + key) / 12.0) * ratio;
            }
            const double m = position, next = m + rate;
            // The negated comparisons send NaN to advance as well, where the finite check stops
            // the note.
            if (! (m >= 0.0) || (fades && m > fadeStart) || ! (next < span.e))
                out[j] = advance (span, rate) * level;
            else
            {
                out[j] = readAt (span.s, span.n, m) * level;
                position = next;
            }
        }
    }
    // Covers what is left after a one-shot ends, or the whole stretch when nothing plays.
    std::fill (out + j, out + count, 0.0f);
    ctx.pitch = pitchAt[count - 1];
    ctx.beatPosition = beatAt[count - 1];
}
} // namespace kt
