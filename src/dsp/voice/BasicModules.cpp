/*
 * Runs four small voice modules: a gain, a ring modulator, a DC-blocked output stage and a
 * pass-through tap. Each can work one sample at a time in tick or over a whole stretch in process,
 * and the stretch loops shown here repeat tick's arithmetic, then leave the context at the pitch
 * and beat of the last sample. Only the output stage carries state between calls: the blocker's
 * last input and output, and a cached level conversion. That state forces its samples to run in
 * order, so its speed comes from running several voices side by side: processTogether picks the
 * calls that qualify, and runLanes advances them in step and writes their state back.
 */
#include "dsp/voice/BasicModules.h"

#include "core/Avx2Dispatch.h"
#include "dsp/simd/GainLanes.h"
#include "dsp/simd/GainLanesAvx2.h"
#include "dsp/blocks/SignalFunctions.h"

#include <bit>
#include <cstdint>
#include <numbers>
#include <typeinfo>

#if defined(__x86_64__) || defined(__i386__)
 // Gates the lane code below; elsewhere the scalar loops start at sample 0 and do all the work.
 #define KT_HAS_X86 1
#endif

namespace kt
{
float VcaModule::tick (const float* inputs, const float* p, VoiceContext& ctx)
{
    juce::ignoreUnused (ctx);
    // The test is written as "above 0" rather than "below 0" because a comparison with NaN is
    // false, which sends NaN to the zero branch.
    const float gain = p[VcaParam::gain] > 0.0f ? p[VcaParam::gain] : 0.0f; // NaN fails the test too
    return inputs[0] * gain;
}

float RingModule::tick (const float* inputs, const float* p, VoiceContext& ctx)
{
    juce::ignoreUnused (ctx);
    const float a = inputs[0];
    const float m = inputs[1];
    // Mix 0 gives the dry input and mix 1 the full product. With a = 0.5, m = -1 and mix = 0.5 the
    // sum is 0.5 + 0.5 * (-0.5 - 0.5) = 0.
    return a + p[RingParam::mix] * (a * m - a);
}

void OutputModule::prepare (double sampleRate)
{
    // The feedback factor of a one-pole blocker with its corner near 10 Hz. At 48000 Hz it is 1 -
    // 62.83 / 48000, about 0.99869; it depends on the rate, so it must be set again when the rate
    // changes.
    dcCoef = static_cast<float> (1.0 - 2.0 * std::numbers::pi * 10.0 / sampleRate);
}

void OutputModule::noteOn (VoiceContext& ctx, const float* params, bool retrigger, bool fresh)
{
    juce::ignoreUnused (ctx, params, retrigger);
    // Only a fresh note clears the blocker. Otherwise its history carries on, so the output does
    // not jump where the new note begins.
    if (fresh)
        lastIn = lastOut = 0.0f;
}

inline float OutputModule::gainFor (float db) noexcept
{
    // The level is compared by its bits, so a NaN level still matches itself and is not converted
    // again for every sample. The flag forces the first conversion whatever knownDb holds.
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
    pan = p[OutputParam::pan];
    const float x = inputs[0];
    // A steady input cancels in x - lastIn and only the decaying feedback is left: from rest, with
    // a factor of 0.99869, inputs 1, 1, 1 give about 1, 0.99869, 0.99738.
    const float y = x - lastIn + dcCoef * lastOut;
    lastIn = x;
    // The state is kept before the level is applied, so a level change scales the output without
    // disturbing the filter.
    lastOut = y;
    return gainFor (p[OutputParam::level]) * y;
}

float ScopeModule::tick (const float* inputs, const float* p, VoiceContext& ctx)
{
    juce::ignoreUnused (p, ctx);
    return inputs[0];
}

namespace
{
// Sizes the stack buffers below; longer stretches are cut into pieces of this length.
constexpr int chunk = maxVoiceStretch;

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

void VcaModule::process (float* out, const float* const* inputs, int numInputs, const float* rows, int paramStride,
                         int count, const double* pitchAt, const double* beatAt, VoiceContext& ctx)
{
    // The gain of row j lies at gains[j * paramStride]: with one parameter a row, side by side.
    const float* const gains = rows + VcaParam::gain;
    // Must come before the reads at count - 1, which would otherwise fall in front of the arrays.
    if (count <= 0)
        return;
    ctx.pitch = pitchAt[count - 1];
    ctx.beatPosition = beatAt[count - 1];
    const float* in = numInputs > 0 ? inputs[0] : nullptr;
    if (in != nullptr && paramStride <= 1)
    {
        // The input as tick's caller hands it over (0 + x, so a -0 arrives as +0) times the gain; a
        // gain not above 0 (or NaN) masks to +0 as in tick. One parameter per row: the gains lie side by side.
        int j = 0;
#if defined(KT_HAS_X86)
        const bool held = paramStride == 0;
        // Each kernel hands back the index of the first sample it left undone, and the next
        // narrower loop carries on from there.
        if (simd::avx2())
            j = dsp::amplifyEight (out, in, gains, held, count);
        j = dsp::amplifyLanes<simd::Lanes4> (out, in, gains, held, j, count);
#endif
        for (; j < count; ++j)
        {
            const float g = gains[(size_t) j * (size_t) paramStride];
            out[j] = (0.0f + in[j]) * (g > 0.0f ? g : 0.0f);
        }
        return;
    }
    // Reached with an open input, or with rows wider than one parameter, where the gains are
    // spread out in memory.
    for (int start = 0; start < count; start += chunk)
    {
        const int n = count - start < chunk ? count - start : chunk;
        float x[chunk];
        loadInput (x, in != nullptr ? in + start : nullptr, n);
        float* y = out + start;
        if (paramStride == 0)
        {
            const float gain = gains[0] > 0.0f ? gains[0] : 0.0f; // NaN fails the test too
            for (int j = 0; j < n; ++j)
                y[j] = x[j] * gain;
        }
        else
        {
            const float* p = gains + (size_t) start * (size_t) paramStride;
            const size_t stride = (size_t) paramStride;
            int j = 0;
#if defined(KT_HAS_X86)
            // Four rows' gains at a time; a gain not above 0 (or NaN) masks to +0 as in tick.
            using simd::Lanes4;
            const Lanes4 zero = Lanes4::zero();
            for (; j + 4 <= n; j += 4)
            {
                const float* q = p + (size_t) j * stride;
                // Gathers the gains of rows j to j + 3. With a stride of 3 and j = 4 they come
                // from p[12], p[15], p[18] and p[21].
                const Lanes4 g = _mm_setr_ps (q[0], q[stride], q[2 * stride], q[3 * stride]);
                (Lanes4::loadu (x + j) * keepWhere (g > zero, g)).storeu (y + j);
            }
#endif
            for (; j < n; ++j)
            {
                const float g = p[(size_t) j * stride];
                y[j] = x[j] * (g > 0.0f ? g : 0.0f);
            }
        }
    }
}

void RingModule::process (float* out, const float* const* inputs, int numInputs, const float* params, int paramStride,
                          int count, const double* pitchAt, const double* beatAt, VoiceContext& ctx)
{
    if (numInputs < 2)
    {
        // An open port reads as 0 in tick; rare enough to take sample by sample.
        processByTicks (*this, out, inputs, numInputs, params, paramStride, count, pitchAt, beatAt, ctx);
        return;
    }
    if (count <= 0)
        return;
    ctx.pitch = pitchAt[count - 1];
    ctx.beatPosition = beatAt[count - 1];
    const float* const in = inputs[0];
    const float* const mod = inputs[1];
    // tick's sum, sample by sample, on the inputs as its caller hands them over (0 + x).
    if (paramStride == 0)
    {
        const float mix = params[RingParam::mix];
        for (int j = 0; j < count; ++j)
        {
            const float a = 0.0f + in[j];
            const float m = 0.0f + mod[j];
            out[j] = a + mix * (a * m - a);
        }
        return;
    }
    const float* mix = params + RingParam::mix;
    const size_t stride = (size_t) paramStride;
    for (int j = 0; j < count; ++j)
    {
        const float a = 0.0f + in[j];
        const float m = 0.0f + mod[j];
        out[j] = a + mix[(size_t) j * stride] * (a * m - a);
    }
}

void ScopeModule::process (float* out, const float* const* inputs, int numInputs, const float* params, int paramStride,
                           int count, const double* pitchAt, const double* beatAt, VoiceContext& ctx)
{
    juce::ignoreUnused (params, paramStride);
    if (count <= 0)
        return;
    ctx.pitch = pitchAt[count - 1];
    ctx.beatPosition = beatAt[count - 1];
    loadInput (out, numInputs > 0 ? inputs[0] : nullptr, count);
}

void OutputModule::process (float* out, const float* const* inputs, int numInputs, const float* params, int paramStride,
                            int count, const double* pitchAt, const double* beatAt, VoiceContext& ctx)
{
    if (count <= 0)
        return;
    // The short path goes through runLanes, whose spare and silence buffers hold one chunk.
    static_assert (shortStretchMost <= chunk);
    if (count <= shortStretchMost && paramStride == 0 && numInputs > 0 && inputs[0] != nullptr)
    {
        ProcessCall call;
        call.instance = this;
        call.out = out;
        call.inputs[0] = inputs[0];
        call.numInputs = 1;
        call.params = params;
        call.count = count;
        call.pitchAt = pitchAt;
        call.beatAt = beatAt;
        call.context = &ctx;
        // A single call takes one lane and the others idle on silence. The call's paramStride is
        // not filled in because runLanes does not read it.
        runLanes (&call, 1, simd::avx2());
        return;
    }
    ctx.pitch = pitchAt[count - 1];
    ctx.beatPosition = beatAt[count - 1];
    const float* in = numInputs > 0 ? inputs[0] : nullptr;
    const float c = dcCoef;
    float gain = gainFor (params[OutputParam::level]);
    for (int start = 0; start < count; start += chunk)
    {
        const int n = count - start < chunk ? count - start : chunk;
        // The blocker's x - lastIn for the whole chunk first, then its feedback (the only serial part).
        float x[chunk], d[chunk];
        // An open input still runs the blocker on zeros, so its tail decays instead of stopping
        // short.
        loadInput (x, in != nullptr ? in + start : nullptr, n);
        // The first difference reaches back into the previous chunk, so it has to be taken before
        // lastIn is overwritten.
        d[0] = x[0] - lastIn;
        for (int j = 1; j < n; ++j)
            d[j] = x[j] - x[j - 1];
        lastIn = x[n - 1];
        float* y = out + start;
        float prev = lastOut;
        int j = 0;
        // Four steps a turn, but still strictly in order, since each output feeds the next.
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
        // Saved before the gain is applied to y, as the feedback must stay unscaled.
        lastOut = prev;
        if (paramStride == 0)
        {
            for (int k = 0; k < n; ++k)
                y[k] = gain * y[k];
            continue;
        }
        float g[chunk];
        const float* p = params + (size_t) start * (size_t) paramStride;
        // gainFor updates its cache as it goes, so the gains are collected in row order first and
        // the multiplication is left as a plain loop.
        for (int k = 0; k < n; ++k, p += paramStride)
            g[k] = gainFor (p[OutputParam::level]);
        for (int k = 0; k < n; ++k)
            y[k] = g[k] * y[k];
    }
    // The pan comes from the last row: 32 samples with a stride of 2 read at offset 62 plus the
    // pan index. A stride of 0 reads the one held row.
    pan = params[(size_t) (count - 1) * (size_t) paramStride + OutputParam::pan];
}

#if defined(KT_HAS_X86)
namespace
{
// The blockers four lanes wide (out of line: it only runs where the AVX2 form does not).
[[gnu::noinline]] int blockFour (const float* const* in, float* const* out, const float* coef, const float* gain,
                                 float* x1, float* y1, int count) noexcept
{
    return dsp::blockLanes<simd::Lanes4> (in, out, coef, gain, x1, y1, count);
}
} // namespace
#endif

// Takes 1 to 8 calls, at most 4 without AVX2, each on a different module, since state is copied
// out first and stored only at the end. The lanes share the shortest count and are lined up at
// their ends: with counts 64 and 48, the first call runs 16 samples alone, then both run 48
// together.
void OutputModule::runLanes (const ProcessCall* calls, int lanes, bool avx2) noexcept
{
    int count = calls[0].count;
    for (int l = 1; l < lanes; ++l)
        count = calls[l].count < count ? calls[l].count : count;
    OutputModule* m[8] {};
    const float* in[8];
    float* out[8];
    // Idle lanes all write here and nothing reads it back. Like silence it holds one chunk, which
    // bounds the shared count.
    float spare[chunk];
    static const float silence[chunk] {};
    float gain[8], coef[8], lastX[8], lastY[8];
    for (int l = 0; l < 8; ++l)
    {
        if (l < lanes)
        {
            const auto& c = calls[l];
            // The cast relies on the exact type check in runTogether, or on process passing
            // itself.
            m[l] = static_cast<OutputModule*> (c.instance);
            in[l] = c.inputs[0];
            out[l] = c.out;
            gain[l] = m[l]->gainFor (c.params[OutputParam::level]);
            coef[l] = m[l]->dcCoef;
            lastX[l] = m[l]->lastIn;
            lastY[l] = m[l]->lastOut;
            // A longer stretch (a voice that started earlier) takes its first samples on its own, with
            // the operations of the lanes, and joins them for the samples they share.
            const int lead = c.count - count;
            for (int k = 0; k < lead; ++k)
            {
                const float x = 0.0f + in[l][k];
                lastY[l] = x - lastX[l] + coef[l] * lastY[l];
                lastX[l] = x;
                out[l][k] = gain[l] * lastY[l];
            }
            // From here index 0 means the first shared sample in every lane.
            in[l] += lead;
            out[l] += lead;
        }
        else
        {
            in[l] = silence;
            out[l] = spare;
            gain[l] = coef[l] = lastX[l] = lastY[l] = 0.0f;
        }
    }
    int j = 0;
#if defined(KT_HAS_X86)
    if (avx2)
        j = dsp::blockEightLanes (in, out, coef, gain, lastX, lastY, count);
    else
        j = blockFour (in, out, coef, gain, lastX, lastY, count);
#else
    juce::ignoreUnused (avx2);
#endif
    for (int l = 0; l < lanes; ++l)
    {
        // The kernels have advanced lastX and lastY in place, so the leftover samples continue
        // from them.
        float x1 = lastX[l], y1 = lastY[l];
        for (int k = j; k < count; ++k)
        {
            const float x = 0.0f + in[l][k];
            y1 = x - x1 + coef[l] * y1;
            x1 = x;
            out[l][k] = gain[l] * y1;
        }
        auto& o = *m[l];
        o.lastIn = x1;
        o.lastOut = y1;
        o.pan = calls[l].params[OutputParam::pan];
        // pitchAt and beatAt were not moved past the lead, so they are indexed with the call's own
        // count, not the shared one.
        calls[l].context->pitch = calls[l].pitchAt[calls[l].count - 1];
        calls[l].context->beatPosition = calls[l].beatAt[calls[l].count - 1];
    }
}

int OutputModule::processTogether (const ProcessCall* calls, int count) noexcept
{
    return runTogether (calls, count, simd::avx2());
}

int OutputModule::runTogether (const ProcessCall* calls, int count, bool avx2) noexcept
{
    int n = 0;
    // Only an unbroken run from the front is taken; the first call that does not fit ends it. The
    // exact type is compared, so a derived class is left out.
    for (; n < count; ++n)
    {
        const auto& c = calls[n];
        if (c.instance == nullptr || typeid (*c.instance) != typeid (OutputModule) || c.paramStride != 0 || c.count <= 0
            || c.count > chunk || c.numInputs < 1 || c.inputs[0] == nullptr)
            break;
    }
    // Returning 0 means nothing was processed or changed; otherwise the result is how many leading
    // calls are finished.
    if (n < 2)
        return 0;
#if defined(KT_HAS_X86)
    // A request for AVX2 falls back to four lanes on a processor without it.
    avx2 = avx2 && simd::avx2();
    const int width = avx2 ? 8 : 4;
#else
    const int width = 1;
#endif
    // Eleven calls go as 8 + 3 with eight lanes, or 4 + 4 + 3 with four. Each group finds its own
    // shortest count.
    for (int k = 0; k < n; k += width)
        runLanes (calls + k, n - k < width ? n - k : width, avx2);
    return n;
}
} // namespace kt
