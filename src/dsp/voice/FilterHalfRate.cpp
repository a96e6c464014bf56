// The filter at half the host's rate (FilterModule::halfRate): every second sample, with the one
// before it, makes a sample at the lower rate, filtered with that second sample's parameters; its
// two outputs go out at that sample and the next.

#include "dsp/voice/FilterModule.h"
#include "core/Lanes.h"

#include <algorithm>
#include <cstring>
#include <typeinfo>

namespace kt
{
void FilterModule::clearHalfRate() noexcept
{
    halfBand.clear();
    waitingIn = waitingOut = 0.0f;
    odd = false;
}

float FilterModule::tick (const float* inputs, const float* p, VoiceContext& ctx)
{
    if (! halfRate)
        return tickAtRate (inputs, p, ctx);
    share.params = nullptr;
    if (! odd)
    {
        waitingIn = inputs[0];
        odd = true;
        return waitingOut;
    }
    odd = false;
    const float x = halfBand.down (waitingIn, inputs[0]);
    float now;
    halfBand.up (tickAtRate (&x, p, ctx), now, waitingOut);
    return now;
}

namespace
{
using Lanes = simd::Lanes4;

// takeDown and bringUp written once for one filter (float) and for up to four side by side (one to a
// lane): in (j) the stretch's sample j, put (i, x) the i-th sample made, low (i) the i-th filtered one.
template <typename F, typename In, typename Put>
int takeDownAlong (dsp::HalfBandPairOf<F>& band, F& waiting, bool odd, int count, In in, Put put) noexcept
{
    int lows = 0;
    for (int j = 0; j < count; ++j, odd = ! odd)
    {
        if (! odd)
            waiting = in (j);
        else
            put (lows++, band.down (waiting, in (j)));
    }
    return lows;
}

template <typename F, typename Low, typename Put>
void bringUpAlong (dsp::HalfBandPairOf<F>& band, F& waitingOut, bool odd, int count, Low low, Put put) noexcept
{
    for (int j = 0, m = 0; j < count; ++j, odd = ! odd)
    {
        if (! odd)
        {
            put (j, waitingOut);
            continue;
        }
        F now;
        band.up (low (m++), now, waitingOut);
        put (j, now);
    }
}

// The row of the first sample a stretch makes at the lower rate, and how many it makes.
int firstRowOf (bool odd) noexcept { return odd ? 0 : 1; }
int lowsOf (bool odd, int count) noexcept { return (count + (odd ? 1 : 0)) / 2; }

void lowClocks (const double* pitchAt, const double* beatAt, int firstRow, int lows, double* lowPitch, double* lowBeat) noexcept
{
    for (int m = 0; m < lows; ++m)
    {
        lowPitch[m] = pitchAt[firstRow + 2 * m];
        lowBeat[m] = beatAt[firstRow + 2 * m];
    }
}
} // namespace

int FilterModule::takeDown (const float* in, int count, const double* pitchAt, const double* beatAt, float* lowIn,
                            double* lowPitch, double* lowBeat, int& firstRow) noexcept
{
    firstRow = firstRowOf (odd);
    const int lows = takeDownAlong<float> (
        halfBand, waitingIn, odd, count, [in] (int j) { return in[j]; }, [lowIn] (int i, float x) { lowIn[i] = x; });
    lowClocks (pitchAt, beatAt, firstRow, lows, lowPitch, lowBeat);
    odd = odd != ((count & 1) != 0);
    return lows;
}

void FilterModule::bringUp (const float* lowOut, int count, bool oddFirst, float* out) noexcept
{
    bringUpAlong<float> (
        halfBand, waitingOut, oddFirst, count, [lowOut] (int i) { return lowOut[i]; }, [out] (int j, float y) { out[j] = y; });
}

// The pairs' states (and the waiting samples) of up to four filters, one to a lane, and back (to
// the first `lanes` filters).
struct HalfRateLanes
{
    static void get (FilterModule* const* filters, int lanes, dsp::HalfBandPairOf<simd::Lanes4>& band, simd::Lanes4& in,
                     simd::Lanes4& out) noexcept;
    static void set (FilterModule* const* filters, int lanes, const dsp::HalfBandPairOf<simd::Lanes4>& band, simd::Lanes4 in,
                     simd::Lanes4 out) noexcept;
};

void HalfRateLanes::get (FilterModule* const* filters, int lanes, dsp::HalfBandPairOf<simd::Lanes4>& band, simd::Lanes4& in,
                         simd::Lanes4& out) noexcept
{
    constexpr int fields = (int) (sizeof (dsp::HalfBandPair) / sizeof (float));
    alignas (16) float st[4][fields + 2];
    for (int l = 0; l < 4; ++l)
    {
        const FilterModule& f = *filters[std::min (l, lanes - 1)]; // spare lanes repeat a filter
        std::memcpy (st[l], &f.halfBand, sizeof (dsp::HalfBandPair));
        st[l][fields] = f.waitingIn;
        st[l][fields + 1] = f.waitingOut;
    }
    Lanes v[fields + 2];
    for (int k = 0; k < fields + 2; ++k)
        v[k] = _mm_setr_ps (st[0][k], st[1][k], st[2][k], st[3][k]);
    static_assert (sizeof (band) == fields * sizeof (Lanes), "the lanes' pair holds the floats' fields, a lane each");
    std::memcpy (&band, v, sizeof (band));
    in = v[fields];
    out = v[fields + 1];
}

void HalfRateLanes::set (FilterModule* const* filters, int lanes, const dsp::HalfBandPairOf<simd::Lanes4>& band,
                         simd::Lanes4 in, simd::Lanes4 out) noexcept
{
    constexpr int fields = (int) (sizeof (dsp::HalfBandPair) / sizeof (float));
    Lanes v[fields + 2];
    std::memcpy (v, &band, sizeof (band));
    v[fields] = in;
    v[fields + 1] = out;
    alignas (16) float st[fields + 2][4];
    for (int k = 0; k < fields + 2; ++k)
        v[k].store (st[k]);
    for (int l = 0; l < lanes; ++l)
    {
        FilterModule& f = *filters[l];
        float one[fields];
        for (int k = 0; k < fields; ++k)
            one[k] = st[k][l];
        std::memcpy (&f.halfBand, one, sizeof (dsp::HalfBandPair));
        f.waitingIn = st[fields][l];
        f.waitingOut = st[fields + 1][l];
    }
}

void FilterModule::process (float* out, const float* const* inputs, int numInputs, const float* params, int paramStride,
                            int count, const double* pitchAt, const double* beatAt, VoiceContext& ctx)
{
    if (! halfRate || numInputs < 1 || count <= 0)
    {
        processAtRate (out, inputs, numInputs, params, paramStride, count, pitchAt, beatAt, ctx);
        return;
    }
    if (count > maxStretch)
    {
        for (int start = 0; start < count; start += maxStretch)
        {
            const float* part[1] = { inputs[0] + start };
            process (out + start, part, 1, params + (size_t) start * (size_t) paramStride, paramStride,
                     std::min (maxStretch, count - start), pitchAt + start, beatAt + start, ctx);
        }
        return;
    }
    float lowIn[maxLowStretch], lowOut[maxLowStretch];
    double lowPitch[maxLowStretch], lowBeat[maxLowStretch];
    const bool oddFirst = odd;
    int firstRow = 0;
    const int lows = takeDown (inputs[0], count, pitchAt, beatAt, lowIn, lowPitch, lowBeat, firstRow);
    if (lows > 0)
    {
        const float* lowInputs[1] = { lowIn };
        processAtRate (lowOut, lowInputs, 1, params + (size_t) firstRow * (size_t) paramStride, 2 * paramStride, lows,
                       lowPitch, lowBeat, ctx);
    }
    bringUp (lowOut, count, oddFirst, out);
    ctx.pitch = pitchAt[count - 1];
    ctx.beatPosition = beatAt[count - 1];
}

int FilterModule::processTogether (const ProcessCall* calls, int count) noexcept
{
    if (! halfRate)
        return processTogetherAtRate (calls, count);
    // The leading filters at half the rate whose stretches keep step with this one's: the same
    // length and a sample waiting (or not) as here, so that their samples at the lower rate line up.
    const int length = calls[0].count;
    if (length <= 0 || length > maxStretch)
        return 0;
    int voices = 0;
    for (; voices < count && voices < maxLowGroup; ++voices)
    {
        const ProcessCall& c = calls[voices];
        if (c.instance == nullptr || typeid (*c.instance) != typeid (FilterModule) || c.numInputs < 1 || c.count != length)
            break;
        const auto* f = static_cast<const FilterModule*> (c.instance);
        if (! f->halfRate || f->odd != odd)
            break;
    }
    if (voices < 2)
        return 0;

    struct Low
    {
        float in[maxLowStretch], out[maxLowStretch];
        double pitch[maxLowStretch], beat[maxLowStretch];
    };
    Low low[maxLowGroup];
    ProcessCall lowCalls[maxLowGroup];
    FilterModule* filters[maxLowGroup];
    const bool oddFirst = odd;
    const int firstRow = firstRowOf (oddFirst), lows = lowsOf (oddFirst, length);
    for (int v = 0; v < voices; ++v)
        filters[v] = static_cast<FilterModule*> (calls[v].instance);

    // The down-sampling of four voices at once, one to a lane; the pair's state of a voice stays as
    // it was until the group is made, for a call of its own when it is not.
    dsp::HalfBandPairOf<Lanes> bands[maxLowGroup / 4];
    Lanes waitingIns[maxLowGroup / 4], waitingOuts[maxLowGroup / 4];
    for (int g = 0; g < voices; g += 4)
    {
        const int lanes = std::min (4, voices - g);
        auto& band = bands[g / 4];
        HalfRateLanes::get (filters + g, lanes, band, waitingIns[g / 4], waitingOuts[g / 4]);
        const float* in[4];
        for (int l = 0; l < 4; ++l)
            in[l] = calls[g + std::min (l, lanes - 1)].inputs[0];
        takeDownAlong<Lanes> (
            band, waitingIns[g / 4], oddFirst, length, [&in] (int j) { return Lanes (_mm_setr_ps (in[0][j], in[1][j], in[2][j], in[3][j])); },
            [&] (int i, Lanes x)
            {
                alignas (16) float y[4];
                x.store (y);
                for (int l = 0; l < lanes; ++l)
                    low[g + l].in[i] = y[l];
            });
    }
    for (int v = 0; v < voices; ++v)
    {
        const ProcessCall& c = calls[v];
        lowClocks (c.pitchAt, c.beatAt, firstRow, lows, low[v].pitch, low[v].beat);
        ProcessCall& l = lowCalls[v];
        l = c;
        l.out = low[v].out;
        l.inputs[0] = low[v].in;
        l.numInputs = 1;
        l.params = c.params + (size_t) firstRow * (size_t) c.paramStride;
        l.paramStride = 2 * c.paramStride;
        l.count = lows;
        l.pitchAt = low[v].pitch;
        l.beatAt = low[v].beat;
    }
    // A stretch of one sample that only waits has nothing to filter: every voice just moves on.
    const int made = lows > 0 ? processTogetherAtRate (lowCalls, voices) : voices;
    for (int g = 0; g < made; g += 4)
    {
        const int lanes = std::min (4, made - g);
        auto& band = bands[g / 4];
        float* out[4];
        for (int l = 0; l < 4; ++l)
            out[l] = calls[g + std::min (l, lanes - 1)].out;
        bringUpAlong<Lanes> (
            band, waitingOuts[g / 4], oddFirst, length,
            [&] (int i)
            {
                const int top = lanes - 1;
                return Lanes (_mm_setr_ps (low[g].out[i], low[g + std::min (1, top)].out[i], low[g + std::min (2, top)].out[i],
                                           low[g + std::min (3, top)].out[i]));
            },
            [&] (int j, Lanes y)
            {
                alignas (16) float o[4];
                y.store (o);
                for (int l = 0; l < lanes; ++l)
                    out[l][j] = o[l];
            });
        HalfRateLanes::set (filters + g, lanes, band, waitingIns[g / 4], waitingOuts[g / 4]);
    }
    for (int v = 0; v < made; ++v)
    {
        const ProcessCall& c = calls[v];
        filters[v]->odd = oddFirst != ((length & 1) != 0);
        c.context->pitch = c.pitchAt[length - 1];
        c.context->beatPosition = c.beatAt[length - 1];
    }
    return made;
}
} // namespace kt
