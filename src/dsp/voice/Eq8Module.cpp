#include "dsp/voice/Eq8Module.h"
#include "patch/VoiceParams.h"

#include "core/Avx2Dispatch.h"
#include "dsp/simd/EqGroup.h"
#include "dsp/simd/EqGroupStages.h"

#include <algorithm>
#include <cstring>
#include <emmintrin.h>
#include <typeinfo>

namespace kt
{
namespace
{
using dsp::EqBandBank;

constexpr int maxLanes = EqBandBank::numBands * EqBandBank::stagesPerBand;
constexpr int maxChunk = maxVoiceStretch;

// The active stages of the bank in processing order, one SIMD lane each, four lanes a vector.
// Lanes past the last stage are idle (all zero).
struct alignas (16) StageLanes
{
    float b0[maxLanes], b1[maxLanes], b2[maxLanes], a1[maxLanes], a2[maxLanes];
    float z1[maxLanes], z2[maxLanes];
    dsp::BiquadStage* stage[maxLanes];
    int firstLane[EqBandBank::numBands];
    int count;
};

// New coefficients for one lane, taking effect at the given step of the run.
struct LaneChange
{
    int step;
    int lane;
    float b0, b1, b2, a1, a2;
};

// The lanes as input of the next stage: y moved one lane up, lane 0 taking lane 3 of `below`.
inline __m128 shiftedIn (__m128 below, __m128 y) noexcept
{
    const __m128 t = _mm_shuffle_ps (below, y, _MM_SHUFFLE (0, 0, 3, 3));
    return _mm_shuffle_ps (t, y, _MM_SHUFFLE (2, 1, 2, 0));
}

// One step of the staggered run: lane s works on sample t - s, so every stage of the chain runs
// at once. Each lane does exactly BiquadStage::processLeft. Masked steps leave the state of the
// lanes without a sample of their own (before the first, after the last) untouched.
template <int V, bool Masked>
inline __attribute__ ((always_inline)) void stepLanes (const StageLanes& ln, __m128 (&z1)[V], __m128 (&z2)[V],
                                                       __m128 (&y)[V], float x, int t, int len) noexcept
{
    for (int v = V - 1; v >= 0; --v)
    {
        // A vector none of whose lanes has a sample is left alone: what it would pass on only reaches
        // lanes without a sample of their own either.
        if (Masked && (4 * v > t || 4 * v + 3 <= t - len))
            continue;
        const __m128 xv = shiftedIn (v == 0 ? _mm_set1_ps (x) : y[v - 1], y[v]);
        const __m128 yv = _mm_add_ps (_mm_mul_ps (_mm_load_ps (ln.b0 + 4 * v), xv), z1[v]);
        const __m128 n1 = _mm_add_ps (_mm_sub_ps (_mm_mul_ps (_mm_load_ps (ln.b1 + 4 * v), xv),
                                                  _mm_mul_ps (_mm_load_ps (ln.a1 + 4 * v), yv)),
                                      z2[v]);
        const __m128 n2 = _mm_sub_ps (_mm_mul_ps (_mm_load_ps (ln.b2 + 4 * v), xv),
                                      _mm_mul_ps (_mm_load_ps (ln.a2 + 4 * v), yv));
        if (Masked && ! (4 * v > t - len && 4 * v + 3 <= t))
        {
            const __m128i lo = _mm_set1_epi32 (t - len), hi = _mm_set1_epi32 (t + 1);
            const __m128i idx = _mm_setr_epi32 (4 * v, 4 * v + 1, 4 * v + 2, 4 * v + 3);
            const __m128 m = _mm_castsi128_ps (_mm_and_si128 (_mm_cmpgt_epi32 (idx, lo), _mm_cmpgt_epi32 (hi, idx)));
            z1[v] = _mm_or_ps (_mm_and_ps (m, n1), _mm_andnot_ps (m, z1[v]));
            z2[v] = _mm_or_ps (_mm_and_ps (m, n2), _mm_andnot_ps (m, z2[v]));
        }
        else
        {
            z1[v] = n1;
            z2[v] = n2;
        }
        y[v] = yv;
    }
}

// Runs len samples through the lanes. Step t feeds sample t to lane 0; the last vector of every step
// goes to tail (four floats a step), where the last stage's lane holds sample t - (count - 1).
template <int V>
void runLanes (StageLanes& ln, const float* in, int len, float* tail, const LaneChange* changes,
               int numChanges) noexcept
{
    __m128 z1[V], z2[V], y[V];
    for (int v = 0; v < V; ++v)
    {
        z1[v] = _mm_load_ps (ln.z1 + 4 * v);
        z2[v] = _mm_load_ps (ln.z2 + 4 * v);
        y[v] = _mm_setzero_ps();
    }
    const int steps = len + ln.count - 1;
    const int fullBegin = ln.count - 1, fullEnd = len; // steps in which every stage has a sample
    int t = 0, c = 0;
    while (t < steps)
    {
        for (; c < numChanges && changes[c].step == t; ++c)
        {
            const LaneChange& ch = changes[c];
            ln.b0[ch.lane] = ch.b0;
            ln.b1[ch.lane] = ch.b1;
            ln.b2[ch.lane] = ch.b2;
            ln.a1[ch.lane] = ch.a1;
            ln.a2[ch.lane] = ch.a2;
        }
        const int stop = c < numChanges ? changes[c].step : steps;
        for (const int e = std::min (stop, fullBegin); t < e; ++t)
        {
            stepLanes<V, true> (ln, z1, z2, y, t < len ? 0.0f + in[t] : 0.0f, t, len);
            _mm_store_ps (tail + 4 * t, y[V - 1]);
        }
        for (const int e = std::min (stop, fullEnd); t < e; ++t)
        {
            stepLanes<V, false> (ln, z1, z2, y, 0.0f + in[t], t, len);
            _mm_store_ps (tail + 4 * t, y[V - 1]);
        }
        for (; t < stop; ++t)
        {
            stepLanes<V, true> (ln, z1, z2, y, t < len ? 0.0f + in[t] : 0.0f, t, len);
            _mm_store_ps (tail + 4 * t, y[V - 1]);
        }
    }
    for (int v = 0; v < V; ++v)
    {
        _mm_store_ps (ln.z1 + 4 * v, z1[v]);
        _mm_store_ps (ln.z2 + 4 * v, z2[v]);
    }
}

using RunLanes = void (*) (StageLanes&, const float*, int, float*, const LaneChange*, int) noexcept;
constexpr RunLanes runLanesOf[maxLanes / 4] = { runLanes<1>, runLanes<2>, runLanes<3>, runLanes<4>,
                                                runLanes<5>, runLanes<6>, runLanes<7>, runLanes<8> };

void buildLanes (StageLanes& ln, EqBandBank& bank) noexcept
{
    int n = 0;
    for (int b = 0; b < EqBandBank::numBands; ++b)
    {
        ln.firstLane[b] = n;
        dsp::BiquadStage* s = bank.band (b);
        for (int i = 0; i < bank.counts[b]; ++i, ++n)
        {
            ln.stage[n] = s + i;
            ln.b0[n] = s[i].b0;
            ln.b1[n] = s[i].b1;
            ln.b2[n] = s[i].b2;
            ln.a1[n] = s[i].a1;
            ln.a2[n] = s[i].a2;
            ln.z1[n] = s[i].z1L;
            ln.z2[n] = s[i].z2L;
        }
    }
    ln.count = n;
    for (int i = n; i < ((n + 3) & ~3); ++i)
        ln.b0[i] = ln.b1[i] = ln.b2[i] = ln.a1[i] = ln.a2[i] = ln.z1[i] = ln.z2[i] = 0.0f;
}
} // namespace

namespace
{
bool sameBits (const float* a, const float* b, int n) noexcept
{
    uint32_t diff = 0;
    for (int i = 0; i < n; ++i)
    {
        uint32_t x, y;
        std::memcpy (&x, a + i, sizeof (x));
        std::memcpy (&y, b + i, sizeof (y));
        diff |= x ^ y;
    }
    return diff == 0;
}

// Bit i set when the bits of a[i] and b[i] differ (i < 41).
uint64_t differingValues (const float* a, const float* b) noexcept
{
    static_assert (EqBandBank::numParams == 41, "ten vectors and one value");
    uint64_t equal = 0;
    for (int v = 0; v < 10; ++v)
    {
        const __m128i x = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (a + 4 * v));
        const __m128i y = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (b + 4 * v));
        equal |= (uint64_t) _mm_movemask_ps (_mm_castsi128_ps (_mm_cmpeq_epi32 (x, y))) << (4 * v);
    }
    uint32_t x, y;
    std::memcpy (&x, a + 40, sizeof (x));
    std::memcpy (&y, b + 40, sizeof (y));
    if (x == y)
        equal |= uint64_t { 1 } << 40;
    return ~equal & ((uint64_t { 1 } << 41) - 1);
}
} // namespace

void Eq8Module::prepare (double rate)
{
    sampleRate = rate;
    designed = false;
    for (auto& n : designsMade)
        n = 0;
}

void Eq8Module::designBand (int b, const float* params, const Eq8Module* from, const Eq8Module* peer) noexcept
{
    const float* values = params + eq8::bandParam (b, Eq8Param::on1);
    dsp::BiquadStage* s = bank.band (b);
    const BandDesign* found = nullptr;
    if (from != nullptr && from->sampleRate == sampleRate)
    {
        // Any of the twin's latest designs with the same values has the same coefficients (a design
        // depends on the five values and the rate only). The twin makes its designs at the same samples,
        // so the slot after the one taken last time is tried first.
        const int made = from->designsMade[b];
        const int slot = twinSlot[b];
        if ((made >= designsKept || slot < made) && sameBits (from->designs[b][slot].values, values, 5))
            found = &from->designs[b][slot];
        for (int k = 1; k <= designsKept && k <= made && found == nullptr; ++k)
        {
            const BandDesign& d = from->designs[b][(made - k) % designsKept];
            if (sameBits (d.values, values, 5))
                found = &d;
        }
        if (found != nullptr)
        {
            const int taken = (int) (found - from->designs[b]);
            twinSlot[b] = taken + 1 < designsKept ? taken + 1 : 0;
        }
    }
    // Voices struck together, with their modulation in step, often ask for the same design.
    if (found == nullptr && peer != nullptr && peer != this && peer->sampleRate == sampleRate && peer->designsMade[b] > 0)
    {
        const BandDesign& d = peer->designs[b][(peer->designsMade[b] - 1) % designsKept];
        if (sameBits (d.values, values, 5))
            found = &d;
    }

    BandDesign& mine = designs[b][designsMade[b] % designsKept];
    if (found != nullptr)
    {
        for (int i = 0; i < found->written; ++i)
        {
            s[i].b0 = found->coefficients[i][0];
            s[i].b1 = found->coefficients[i][1];
            s[i].b2 = found->coefficients[i][2];
            s[i].a1 = found->coefficients[i][3];
            s[i].a2 = found->coefficients[i][4];
        }
        bank.counts[b] = found->count;
        mine = *found;
    }
    else
    {
        mine.written = dsp::setupEqBand (bank, b, params, sampleRate);
        mine.count = bank.counts[b];
        std::memcpy (mine.values, values, sizeof (mine.values));
        for (int i = 0; i < mine.written; ++i)
        {
            mine.coefficients[i][0] = s[i].b0;
            mine.coefficients[i][1] = s[i].b1;
            mine.coefficients[i][2] = s[i].b2;
            mine.coefficients[i][3] = s[i].a1;
            mine.coefficients[i][4] = s[i].a2;
        }
    }
    if (++designsMade[b] >= 2 * designsKept) // once the ring is full, stay within its second round
        designsMade[b] -= designsKept;
}


unsigned Eq8Module::recompute (const float* params, const Eq8Module* from, const Eq8Module* peer) noexcept
{
    // Only a value that is greater or smaller counts, so a NaN never triggers a redesign. A band's
    // design depends on its own five values only: the bands that did not move keep theirs.
    // Identical bits never count as a move.
    const uint64_t differ = differingValues (params, lastParams);
    if (differ == 0)
        return 0;
    auto moved = [&] (int i) noexcept { return params[i] > lastParams[i] || params[i] < lastParams[i]; };
    unsigned movedBands = 0;
    for (uint64_t rest = differ >> 1; rest != 0;)
    {
        const int i = 1 + __builtin_ctzll (rest);
        const int b = (i - 1) / 5;
        if (moved (i))
        {
            movedBands |= 1u << b;
            rest &= ~((uint64_t { 1 } << (5 * (b + 1))) - 1); // the rest of this band need not be looked at
        }
        else
            rest &= rest - 1;
    }
    const bool levelMoved = (differ & 1) != 0 && moved (0);
    if (movedBands == 0 && ! levelMoved)
        return 0;

    unsigned changed = 0x100u;
    for (unsigned todo = designed ? movedBands : (1u << dsp::EqBandBank::numBands) - 1; todo != 0; todo &= todo - 1)
    {
        const int b = __builtin_ctz (todo);
        designBand (b, params, from, peer);
        changed |= 1u << b;
    }
    // The level of the same value is the level already set.
    if (! designed || (differ & 1) != 0)
        outputGain = dsp::dbToGain (params[Eq8Param::output]);
    designed = true;
    std::memcpy (lastParams, params, sizeof (lastParams));
    return changed;
}

void Eq8Module::noteOn (VoiceContext&, const float* params, bool, bool fresh)
{
    if (! fresh)
        return;
    bank.clearState();
    recompute (params);
}

float Eq8Module::tick (const float* inputs, const float* params, VoiceContext&)
{
    if (countdown-- <= 1)
    {
        countdown = 16;
        recompute (params);
    }
    return dsp::processEqBankLeft (bank, inputs[0]) * outputGain;
}

// The stretch in runs over which the set of active stages holds still. Within a run the designs that
// tick would make every 16 samples are made up front and handed to the staggered lanes as changes
// at the step where their stage reaches the sample they start from.
void Eq8Module::processChunk (float* out, const float* in, const float* params, int stride, int count,
                              const Eq8Module* from, bool consumed) noexcept
{
    const auto row = [&] (int j) noexcept { return params + (size_t) j * (size_t) stride; };
    constexpr int maxChanges = (maxChunk / 16 + 1) * maxLanes;
    constexpr int maxGains = maxChunk / 16 + 2;

    int pos = 0; // consumed: the design of sample pos was already made
    // Held values (no stride) that one design of this call has looked at are those of every later
    // sample: looking at them again finds nothing moved.
    bool looked = consumed;
    while (pos < count)
    {
        if (! consumed && countdown-- <= 1)
        {
            countdown = 16;
            recompute (row (pos), from);
            looked = true;
        }
        consumed = false;

        StageLanes ln;
        buildLanes (ln, bank);
        LaneChange changes[maxChanges];
        int numChanges = 0;
        int gainFrom[maxGains];
        float gains[maxGains];
        int numGains = 1;
        gainFrom[0] = 0;
        gains[0] = outputGain;

        int end = count;
        for (int j = pos + 1; j < count; ++j)
        {
            // The samples up to the next design only count down.
            const int quiet = countdown > 1 ? countdown - 1 : 0;
            if (quiet >= count - j)
            {
                countdown -= count - j;
                break;
            }
            j += quiet;
            countdown = 16;
            int32_t before[EqBandBank::numBands];
            std::memcpy (before, bank.counts, sizeof (before));
            const unsigned moved = stride == 0 && looked ? 0u : recompute (row (j), from);
            looked = true;
            if (moved == 0)
                continue;
            if (std::memcmp (before, bank.counts, sizeof (before)) != 0)
            {
                // A band came or went: the lanes are laid out again from this sample on.
                end = j;
                consumed = true;
                break;
            }
            gainFrom[numGains] = j - pos;
            gains[numGains++] = outputGain;
            for (int b = 0; b < EqBandBank::numBands; ++b)
            {
                if ((moved & (1u << b)) == 0)
                    continue;
                const dsp::BiquadStage* s = bank.band (b);
                for (int i = 0; i < bank.counts[b]; ++i)
                {
                    const int lane = ln.firstLane[b] + i;
                    changes[numChanges++] = { j - pos + lane, lane, s[i].b0, s[i].b1, s[i].b2, s[i].a1, s[i].a2 };
                }
            }
        }

        const int len = end - pos;
        float* o = out + pos;
        const float* x = in + pos;
        const int L = ln.count;
        if (L == 0)
        {
            for (int g = 0; g < numGains; ++g)
            {
                const int stop = g + 1 < numGains ? gainFrom[g + 1] : len;
                for (int n = gainFrom[g]; n < stop; ++n)
                    o[n] = (0.0f + x[n]) * gains[g];
            }
        }
        else
        {
            // Changes in step order (stable: one lane's changes keep their order).
            for (int a = 1; a < numChanges; ++a)
            {
                const LaneChange c = changes[a];
                int b = a;
                for (; b > 0 && changes[b - 1].step > c.step; --b)
                    changes[b] = changes[b - 1];
                changes[b] = c;
            }
            alignas (16) float tail[(maxChunk + maxLanes) * 4];
            runLanesOf[(L + 3) / 4 - 1](ln, x, len, tail, changes, numChanges);
            for (int i = 0; i < L; ++i)
            {
                ln.stage[i]->z1L = ln.z1[i];
                ln.stage[i]->z2L = ln.z2[i];
            }
            const float* last = tail + 4 * (L - 1) + ((L - 1) & 3);
            for (int g = 0; g < numGains; ++g)
            {
                const int stop = g + 1 < numGains ? gainFrom[g + 1] : len;
                for (int n = gainFrom[g]; n < stop; ++n)
                    o[n] = last[4 * n] * gains[g];
            }
        }
        pos = end;
    }
}

void Eq8Module::process (float* out, const float* const* inputs, int numInputs, const float* params, int paramStride,
                         int count, const double* pitchAt, const double* beatAt, VoiceContext& ctx)
{
    if (numInputs < 1 || count <= 0)
    {
        processByTicks (*this, out, inputs, numInputs, params, paramStride, count, pitchAt, beatAt, ctx);
        return;
    }
    float local[dsp::EqBandBank::numParams];
    if (paramStride == 0)
    {
        std::memcpy (local, params, sizeof (local));
        params = local;
    }
    const Eq8Module* from = twin != nullptr ? dynamic_cast<const Eq8Module*> (twin) : nullptr;
    for (int done = 0; done < count; done += maxChunk)
        processChunk (out + done, inputs[0] + done, params + (size_t) done * (size_t) paramStride, paramStride,
                      std::min (maxChunk, count - done), from);
    ctx.pitch = pitchAt[count - 1];
    ctx.beatPosition = beatAt[count - 1];
}

namespace
{
using dsp::eqgroup::GainChange;
using dsp::eqgroup::GroupChange;
using dsp::eqgroup::GroupIo;
using dsp::eqgroup::GroupStages;
using dsp::eqgroup::groupLanes;

// The stages four lanes a vector, on each half of the group (out of line: it only runs where the
// AVX2 form does not, and inlined it would only crowd the group's loop).
[[gnu::noinline]] void runGroupFour (GroupStages& g, int count, float (*buf)[groupLanes], int len,
                                     const GroupChange* changes, int numChanges) noexcept
{
    dsp::eqgroup::runGroupLanes<simd::Lanes4> (g, count, 0, buf, len, changes, numChanges);
    dsp::eqgroup::runGroupLanes<simd::Lanes4> (g, count, 4, buf, len, changes, numChanges);
}

void gatherScalar (GroupStages& g, const GroupIo& io, float (*buf)[groupLanes], int len) noexcept
{
    for (int s = 0; s < io.numStages; ++s)
        for (int v = 0; v < groupLanes; ++v)
        {
            const dsp::BiquadStage& st = io.stages[v][io.stageAt[s]];
            g.coefficients[s][0][v] = st.b0;
            g.coefficients[s][1][v] = st.b1;
            g.coefficients[s][2][v] = st.b2;
            g.coefficients[s][3][v] = st.a1;
            g.coefficients[s][4][v] = st.a2;
            g.state[s][0][v] = st.z1L;
            g.state[s][1][v] = st.z2L;
        }
    for (int v = 0; v < groupLanes; ++v)
        for (int n = 0; n < len; ++n)
            buf[n][v] = 0.0f + io.in[v][n];
}

void scatterScalar (const GroupIo& io, float (*buf)[groupLanes], int len, const float* firstGains,
                    const GainChange* gains, int numGains) noexcept
{
    for (int v = 0; v < groupLanes; ++v)
    {
        float level = firstGains[v];
        int n = 0;
        for (int k = 0; k <= numGains; ++k)
        {
            if (k < numGains && gains[k].lane != v)
                continue;
            const int stop = k < numGains ? gains[k].sample : len;
            for (; n < stop; ++n)
                io.out[v][n] = buf[n][v] * level;
            if (k < numGains)
                level = gains[k].gain;
        }
    }
}

bool takesPart (const ProcessCall& c, int count) noexcept
{
    return c.instance != nullptr && typeid (*c.instance) == typeid (Eq8Module) && c.numInputs >= 1 && c.count == count
           && c.count > 0 && c.count <= maxChunk;
}
} // namespace

int Eq8Module::processTogether (const ProcessCall* calls, int count) noexcept
{
    if (count < 2 || ! takesPart (calls[0], calls[0].count))
        return 0;
    int lanes = 1;
    while (lanes < count && lanes < groupLanes && takesPart (calls[lanes], calls[0].count))
        ++lanes;
    if (lanes < 2)
        return 0;
    runTogether (calls, lanes);
    for (int i = 0; i < lanes; ++i)
    {
        const auto& c = calls[i];
        c.context->pitch = c.pitchAt[c.count - 1];
        c.context->beatPosition = c.beatAt[c.count - 1];
    }
    return lanes;
}

// Every lane goes through exactly the steps of processChunk: a design every 16 samples (the countdown
// of each EQ runs on as in tick), with the stages' coefficients switched at the sample whose design
// made them. The designs are made in sample order across the lanes, so when a band of one EQ comes or
// goes, the others have not yet looked past that sample: the run stops there and starts again.
void Eq8Module::runTogether (const ProcessCall* calls, int lanes) noexcept
{
    struct Lane
    {
        Eq8Module* eq;
        const Eq8Module* from;
        const float* params;
        size_t stride;
        float* out;
        const float* in;
        int base;       // the sample the countdown stands at
        bool consumed;  // the design of the first sample of the next run was already made
        bool alone;     // runs by itself from the current run on
        bool looked;    // held values (no stride) already looked at by a design of this call
        float firstGain;
    };
    constexpr int maxChanges = 256;
    constexpr int maxGains = groupLanes * (maxChunk / 16 + 1);

    const int count = calls[0].count;
    lanes = std::min (lanes, groupLanes);
    float local[groupLanes][EqBandBank::numParams];
    Lane lane[groupLanes];
    for (int v = 0; v < lanes; ++v)
    {
        const auto& c = calls[v];
        auto* eq = static_cast<Eq8Module*> (c.instance);
        const float* params = c.params;
        if (c.paramStride == 0)
        {
            std::memcpy (local[v], c.params, sizeof (local[v]));
            params = local[v];
        }
        lane[v] = { eq, eq->twin != nullptr ? dynamic_cast<const Eq8Module*> (eq->twin) : nullptr, params,
                    (size_t) c.paramStride, c.out, c.inputs[0], 0, false, false, false, 1.0f };
    }
    const auto row = [&] (const Lane& l, int j) noexcept { return l.params + (size_t) j * l.stride; };

    alignas (32) float buf[maxChunk][groupLanes];
    alignas (32) float scratch[maxChunk];
    static const EqBandBank passing {};
    static const float silence[maxChunk] {};
    GroupStages g;
    GroupChange changes[maxChanges];
    GainChange gains[maxGains];
    float firstGains[groupLanes];
    GroupIo io;

    int pos = 0;
    while (pos < count)
    {
        // The designs of sample pos; the lanes whose layout differs from the first one's run alone.
        int first = -1;
        const Eq8Module* peer = nullptr; // the EQ that designed last
        for (int v = 0; v < lanes; ++v)
        {
            Lane& l = lane[v];
            if (l.alone)
                continue;
            Eq8Module& eq = *l.eq;
            if (! l.consumed && eq.countdown-- <= 1)
            {
                eq.countdown = 16;
                eq.recompute (row (l, pos), l.from, peer);
                l.looked = true;
                peer = &eq;
            }
            l.consumed = false;
            l.base = pos + 1;
            if (first < 0)
                first = v;
            else if (std::memcmp (eq.bank.counts, lane[first].eq->bank.counts, sizeof (eq.bank.counts)) != 0)
            {
                l.alone = true;
                eq.processChunk (l.out + pos, l.in + pos, row (l, pos), (int) l.stride, count - pos, l.from, true);
            }
        }
        if (first < 0)
            break;

        // The stages in processing order, as laid out in the first lane.
        int firstLane[EqBandBank::numBands];
        int numStages = 0;
        const int32_t* counts = lane[first].eq->bank.counts;
        for (int b = 0; b < EqBandBank::numBands; ++b)
        {
            firstLane[b] = numStages;
            for (int i = 0; i < counts[b]; ++i)
                io.stageAt[numStages++] = b * EqBandBank::stagesPerBand + i;
        }
        io.numStages = numStages;
        for (int v = 0; v < groupLanes; ++v)
        {
            if (v < lanes && ! lane[v].alone)
            {
                io.stages[v] = lane[v].eq->bank.stages;
                io.in[v] = lane[v].in + pos;
                io.out[v] = lane[v].out + pos;
                firstGains[v] = lane[v].eq->outputGain;
            }
            else
            {
                io.stages[v] = const_cast<dsp::BiquadStage*> (passing.stages); // only read: no stage runs there
                io.in[v] = silence;
                io.out[v] = scratch;
                firstGains[v] = 0.0f;
            }
        }
        // The stages as they stand (the designs below change the bank) and the input up to the end.
        const bool avx = simd::avx2();
        if (avx)
            dsp::eqgroup::gatherAvx (g, io, buf, count - pos);
        else
            gatherScalar (g, io, buf, count - pos);

        // The designs after sample pos, in sample order across the lanes. Every lane's next design falls
        // within the 16 samples after pos and then every 16 samples, so the lanes take turns in the order
        // of their first one.
        int order[groupLanes], firstAt[groupLanes], inTurn = 0;
        for (int u = 0; u < lanes; ++u)
        {
            if (lane[u].alone)
                continue;
            const int next = lane[u].base + std::max (lane[u].eq->countdown - 1, 0);
            int k = inTurn++;
            for (; k > 0 && firstAt[k - 1] > next; --k)
            {
                firstAt[k] = firstAt[k - 1];
                order[k] = order[k - 1];
            }
            firstAt[k] = next;
            order[k] = u;
        }
        int end = count, numChanges = 0, numGains = 0;
        for (int turn = 0;; ++turn)
        {
            const int v = inTurn > 0 ? order[turn % inTurn] : 0;
            const int at = inTurn > 0 ? firstAt[turn % inTurn] + 16 * (turn / inTurn) : count;
            if (at >= count)
                break;
            if (numChanges + maxLanes > maxChanges)
            {
                end = at; // the rest in the next run
                break;
            }
            Lane& l = lane[v];
            Eq8Module& eq = *l.eq;
            eq.countdown = 16;
            l.base = at + 1;
            int32_t before[EqBandBank::numBands];
            std::memcpy (before, eq.bank.counts, sizeof (before));
            const unsigned moved = l.stride == 0 && l.looked ? 0u : eq.recompute (row (l, at), l.from, peer);
            l.looked = true;
            peer = &eq;
            if (moved == 0)
                continue;
            if (std::memcmp (before, eq.bank.counts, sizeof (before)) != 0)
            {
                // A band came or went: this lane's design of sample `at` is made, the run stops there.
                end = at;
                l.consumed = true;
                break;
            }
            gains[numGains++] = { at - pos, v, eq.outputGain };
            for (unsigned todo = moved & ((1u << EqBandBank::numBands) - 1); todo != 0; todo &= todo - 1)
            {
                const int b = __builtin_ctz (todo);
                const dsp::BiquadStage* st = eq.bank.band (b);
                for (int i = 0; i < counts[b]; ++i)
                    changes[numChanges++] = { (int16_t) (at - pos), (int16_t) (firstLane[b] + i), v,
                                              { st[i].b0, st[i].b1, st[i].b2, st[i].a1, st[i].a2 } };
            }
        }
        // The countdowns up to the end of the run.
        for (int v = 0; v < lanes; ++v)
        {
            Lane& l = lane[v];
            if (! l.alone && ! l.consumed)
                l.eq->countdown -= end - l.base;
        }

        const int len = end - pos;
        if (numStages > 0)
        {
            if (avx)
                dsp::eqgroup::runGroupAvx (g, numStages, buf, len, changes, numChanges);
            else
            {
                runGroupFour (g, numStages, buf, len, changes, numChanges);
            }
        }
        // The new state back to the stages (the passing stages of lanes without an EQ are only read).
        for (int v = 0; v < lanes; ++v)
            if (! lane[v].alone)
                for (int s = 0; s < numStages; ++s)
                {
                    dsp::BiquadStage& st = io.stages[v][io.stageAt[s]];
                    st.z1L = g.state[s][0][v];
                    st.z2L = g.state[s][1][v];
                }
        if (avx)
            dsp::eqgroup::scatterAvx (io, buf, len, firstGains, gains, numGains);
        else
            scatterScalar (io, buf, len, firstGains, gains, numGains);
        pos = end;
    }
}

} // namespace kt
