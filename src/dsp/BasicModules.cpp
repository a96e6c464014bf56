/*
 * Per-voice modules for gain, ring modulation, voice output and a plain pass-through. Each tick
 * gives one sample; the gain and output modules also override process, which works through a
 * stretch in chunks and gives the values that tick would. The output module removes DC with a
 * one-pole filter, then applies a gain in dB. Its filter memory, cached gain and pan are shared by
 * tick and process, so the two can follow each other on one instance without a break in the
 * signal.
 */
#include "dsp/BasicModules.h"

#include "dsp/SignalFunctions.h"

#include <bit>
#include <cstdint>
#include <numbers>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kt
{
float VcaModule::tick (const float* inputs, const float* p, VoiceContext& ctx)
{
    juce::ignoreUnused (ctx);
    const float gain = p[0] > 0.0f ? p[0] : 0.0f; // NaN fails the test too
    return inputs[0] * gain;
}

float RingModule::tick (const float* inputs, const float* p, VoiceContext& ctx)
{
    juce::ignoreUnused (ctx);
    const float a = inputs[0];
    const float m = inputs[1];
    // Crossfades from the dry input to the product: p[0] = 0 gives a, 1 gives a * m. With a = 0.5,
    // m = -1 and p[0] = 0.5 the result is 0.5 + 0.5 * (-0.5 - 0.5) = 0.
    return a + p[0] * (a * m - a);
}

void OutputModule::prepare (double sampleRate)
{
    // Places the filter's pole for a corner near 10 Hz; at 48000 Hz the coefficient is about
    // 0.99869.
    dcCoef = static_cast<float> (1.0 - 2.0 * std::numbers::pi * 10.0 / sampleRate);
}

void OutputModule::noteOn (VoiceContext& ctx, const float* params, bool retrigger, bool fresh)
{
    juce::ignoreUnused (ctx, params, retrigger);
    // A note that is not fresh keeps the filter memory, so the blocker carries on from the signal
    // already running.
    if (fresh)
        lastIn = lastOut = 0.0f;
}

inline float OutputModule::gainFor (float db) noexcept
{
    // Comparing bits lets a repeated NaN hit the cache, which a float comparison would never do.
    // gainKnown covers the first call, when knownDb holds no computed value.
    if (! gainKnown || std::bit_cast<uint32_t> (db) != std::bit_cast<uint32_t> (knownDb))
    {
        knownDb = db;
        knownGain = dsp::dbToGain (db);
        gainKnown = true;
    }
    return knownGain;
}

float OutputModule::tick (const float* inputs, const float* p, VoiceContext& ctx)
{
    juce::ignoreUnused (ctx);
    pan = p[1];
    const float x = inputs[0];
    // A constant input fades out: a step from 0 to 1 gives 1, then dcCoef, then dcCoef squared.
    // lastOut is stored before the gain, so gain changes never enter the feedback.
    const float y = x - lastIn + dcCoef * lastOut;
    lastIn = x;
    lastOut = y;
    return gainFor (p[0]) * y;
}

float ScopeModule::tick (const float* inputs, const float* p, VoiceContext& ctx)
{
    juce::ignoreUnused (p, ctx);
    return inputs[0];
}

namespace
{
constexpr int chunk = 64;

// The input as tick's caller hands it over: 0 + x, so a -0 arrives as +0.
inline void loadInput (float* x, const float* in, int count) noexcept
{
    if (in == nullptr)
        for (int j = 0; j < count; ++j)
            x[j] = 0.0f;
    else
        for (int j = 0; j < count; ++j)
            x[j] = 0.0f + in[j];
}
} // namespace

void VcaModule::process (float* out, const float* const* inputs, int numInputs, const float* params, int paramStride,
                         int count, const double* pitchAt, const double* beatAt, VoiceContext& ctx)
{
    if (count <= 0)
        return;
    // Leaves the context as the last tick of the stretch would.
    ctx.pitch = pitchAt[count - 1];
    ctx.beatPosition = beatAt[count - 1];
    const float* in = numInputs > 0 ? inputs[0] : nullptr;
    for (int start = 0; start < count; start += chunk)
    {
        // The last chunk may be short: a count of 100 runs as 64 and 36.
        const int n = count - start < chunk ? count - start : chunk;
        float x[chunk];
        loadInput (x, in != nullptr ? in + start : nullptr, n);
        float* y = out + start;
        if (paramStride == 0)
        {
            const float gain = params[0] > 0.0f ? params[0] : 0.0f; // NaN fails the test too
            for (int j = 0; j < n; ++j)
                y[j] = x[j] * gain;
        }
        else
        {
            const float* p = params + (size_t) start * (size_t) paramStride;
            const size_t stride = (size_t) paramStride;
            int j = 0;
#if defined(__SSE2__)
            // Four rows' gains at a time; a gain not above 0 (or NaN) masks to +0 as in tick.
            const __m128 zero = _mm_setzero_ps();
            for (; j + 4 <= n; j += 4)
            {
                const float* q = p + (size_t) j * stride;
                // The first row goes in the lowest lane, so each gain meets the sample of its own
                // row.
                const __m128 g = _mm_setr_ps (q[0], q[stride], q[2 * stride], q[3 * stride]);
                const __m128 gain = _mm_and_ps (g, _mm_cmpgt_ps (g, zero));
                _mm_storeu_ps (y + j, _mm_mul_ps (_mm_loadu_ps (x + j), gain));
            }
#endif
            // Takes the rows left over from the groups of four, or all of them without SSE2.
            for (; j < n; ++j)
            {
                const float g = p[(size_t) j * stride];
                y[j] = x[j] * (g > 0.0f ? g : 0.0f);
            }
        }
    }
}

void OutputModule::process (float* out, const float* const* inputs, int numInputs, const float* params, int paramStride,
                            int count, const double* pitchAt, const double* beatAt, VoiceContext& ctx)
{
    if (count <= 0)
        return;
    ctx.pitch = pitchAt[count - 1];
    ctx.beatPosition = beatAt[count - 1];
    const float* in = numInputs > 0 ? inputs[0] : nullptr;
    const float c = dcCoef;
    float gain = gainFor (params[0]);
    for (int start = 0; start < count; start += chunk)
    {
        const int n = count - start < chunk ? count - start : chunk;
        // The blocker's x - lastIn for the whole chunk first, then its feedback (the only serial part).
        float x[chunk], d[chunk];
        loadInput (x, in != nullptr ? in + start : nullptr, n);
        // The first difference reaches back to the previous chunk or call, so lastIn must be read
        // here before it is overwritten below.
        d[0] = x[0] - lastIn;
        for (int j = 1; j < n; ++j)
            d[j] = x[j] - x[j - 1];
        lastIn = x[n - 1];
        float* y = out + start;
        float prev = lastOut;
        int j = 0;
        // Unrolled by four, but each output still feeds the next in tick's order of operations.
        for (; j + 4 <= n; j += 4)
        {
            const float y0 = d[j] + c * prev;
            const float y1 = d[j + 1] + c * y0;
            const float y2 = d[j + 2] + c * y1;
            prev = d[j + 3] + c * y2;
            y[j] = y0;
            y[j + 1] = y1;
            y[j + 2] = y2;
            y[j + 3] = prev;
        }
        for (; j < n; ++j)
        {
            prev = d[j] + c * prev;
            y[j] = prev;
        }
        lastOut = prev;
        if (paramStride == 0)
        {
            for (int k = 0; k < n; ++k)
                y[k] = gain * y[k];
            continue;
        }
        float g[chunk];
        const float* p = params + (size_t) start * (size_t) paramStride;
        for (int k = 0; k < n; ++k, p += paramStride)
            g[k] = gainFor (p[0]);
        for (int k = 0; k < n; ++k)
            y[k] = g[k] * y[k];
    }
    // Pan is only recorded, from the last row; with a stride of 0 this is params[1].
    pan = params[(size_t) (count - 1) * (size_t) paramStride + 1];
}
} // namespace kt
