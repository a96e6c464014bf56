#include "dsp/effects/HallNetwork.h"
#include "dsp/effects/SettledReverbLfos.h"

#include "core/Lanes.h"
#include "dsp/simd/PhaseStepAvx2.h"
#include "dsp/simd/Transpose8.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kt::dsp
{
namespace
{
// The input all-passes' and the lines' lengths: distinct primes at 48 kHz, so that no two of them
// pile their modes up, and the same lengths in seconds at every other rate. Lengths picked afresh at
// each rate would move every mode of the lines and the phase the all-passes give each frequency: a
// tone in a long hall, and its sum with the dry sound, then came out several decibels louder or
// softer from one rate to the next. The lines' reads are interpolated, so a line need not be a whole
// number of samples long; an all-pass is rounded to the nearest sample.
constexpr double lengthRate = 48000.0;
constexpr int allPassPrimesAtLengthRate[4] = { 89, 157, 223, 337 };
constexpr int linePrimesAtLengthRate[8] = { 1091, 1249, 1409, 1579, 1777, 1931, 2111, 2273 };
constexpr double lfoHz[8] = { 0.19, 0.28, 0.14, 0.35, 0.22, 0.43, 0.10, 0.32 };
constexpr float inputSigns[8] = { 1.0f, -1.0f, 1.0f, 1.0f, -1.0f, 1.0f, -1.0f, -1.0f };

// Four float (int) lanes; each operation works lane by lane with plain IEEE single arithmetic.
using Lanes = simd::Vec4f;
using IntLanes = simd::Vec4i;
using Index = simd::Vec4u;

constexpr Lanes inputSignsLow { inputSigns[0], inputSigns[1], inputSigns[2], inputSigns[3] };
constexpr Lanes inputSignsHigh { inputSigns[4], inputSigns[5], inputSigns[6], inputSigns[7] };

// Where a modulated read at `distance` takes its taps: iv, the whole part (where spaced, the point
// of a grid `spacing` apart at or below it), and f, the fraction across one step from there.
template <bool spaced, typename V, typename I>
__attribute__ ((always_inline)) inline void readPoint (const V& distance, uint32_t spacing, I& iv, V& f) noexcept
{
    if constexpr (spaced)
    {
        const V steps = distance * (1.0f / (float) spacing);
        const I whole = __builtin_convertvector (steps, I);
        f = steps - __builtin_convertvector (whole, V);
        iv = whole * (int) spacing;
    }
    else
    {
        iv = __builtin_convertvector (distance, I);
        f = distance - __builtin_convertvector (iv, V);
    }
}

// Butterflies (a, b) -> (a + b, a - b) of lines k and k + span within four lines, span 1 or 2.
template <int span>
inline Lanes butterflies (Lanes y) noexcept
{
    if constexpr (span == 1)
    {
        const Lanes a = __builtin_shufflevector (y, y, 0, 0, 2, 2);
        const Lanes b = __builtin_shufflevector (y, y, 1, 1, 3, 3);
        return __builtin_shufflevector (a + b, a - b, 0, 5, 2, 7);
    }
    else
    {
        const Lanes a = __builtin_shufflevector (y, y, 0, 1, 0, 1);
        const Lanes b = __builtin_shufflevector (y, y, 2, 3, 2, 3);
        return __builtin_shufflevector (a + b, a - b, 0, 1, 6, 7);
    }
}
} // namespace

namespace
{
// runHallLines, its reads' taps one sample apart or (spaced) s.spacing apart.
template <bool spaced>
void hallLinesLoop (HallLines& s, const float* input, float* left, float* right, int count) noexcept
{
    // The per-line arithmetic runs four lines to a vector; each lane does its line's scalar arithmetic.
    float* buf[HallLines::count];
    for (int k = 0; k < HallLines::count; ++k)
        buf[k] = s.lines + (size_t) k * (s.mask + 1u);
    Lanes pos[2], posStep[2], pole[2], gain[2], state[2], poleStep[2], gainStep[2];
    for (int k = 0; k < HallLines::count; ++k)
    {
        const int v = k / 4, lane = k % 4;
        pos[v][lane] = s.pos[k];
        posStep[v][lane] = s.posStep[k];
        pole[v][lane] = s.pole[k];
        gain[v][lane] = s.gain[k];
        state[v][lane] = s.state[k];
        poleStep[v][lane] = s.poleStep[k];
        gainStep[v][lane] = s.gainStep[k];
    }
    const uint32_t mask = s.mask;
    uint32_t w = s.w;
    // Read starts up to here take four taps straight from a buffer.
    const Index masks { mask, mask, mask, mask };
    const Index lastStraight = masks - 3u;
    const uint32_t spacing = spaced ? s.spacing : 1u;

    for (int n = 0; n < count; ++n)
    {
        const float h = input[n] * 0.5f;

        Lanes y[2];
#pragma GCC unroll 2
        for (int v = 0; v < 2; ++v)
        {
            // ReverbLine::readModulated of four lines: the taps at distances i+2, i+1, i, i-1
            // sit in p[0..3], straight from the buffer unless they wrap around its end.
            const Lanes distance = pos[v];
            pos[v] += posStep[v];
            IntLanes iv;
            Lanes f;
            readPoint<spaced> (distance, spacing, iv, f);
            const Index first = (Index { w, w, w, w } - (Index) iv - 2u * spacing) & masks;
            Lanes q[4];
            if constexpr (spaced)
            {
#pragma GCC unroll 4
                for (int lane = 0; lane < 4; ++lane)
                {
                    const float* line = buf[4 * v + lane];
                    const uint32_t i = first[lane];
                    q[lane] = Lanes { line[i], line[(i + spacing) & mask], line[(i + 2u * spacing) & mask], line[(i + 3u * spacing) & mask] };
                }
            }
            else if (__builtin_ia32_movmskps ((Lanes) (first <= lastStraight)) == 15)
            {
#pragma GCC unroll 4
                for (int lane = 0; lane < 4; ++lane)
                    std::memcpy (&q[lane], buf[4 * v + lane] + first[lane], sizeof (Lanes));
            }
            else
            {
#pragma GCC unroll 4
                for (int lane = 0; lane < 4; ++lane)
                {
                    const float* line = buf[4 * v + lane];
                    const uint32_t i = first[lane];
                    q[lane] = Lanes { line[i], line[(i + 1u) & mask], line[(i + 2u) & mask], line[(i + 3u) & mask] };
                }
            }
            const Lanes r = hermiteOfRows (q, f);

            // DampingSection::process.
            Lanes out = r * gain[v] + pole[v] * state[v];
            out += 1.0e-18f;
            out -= 1.0e-18f;
            state[v] = out;
            pole[v] += poleStep[v];
            gain[v] += gainStep[v];
            y[v] = out;
        }

        // l = 1.04 (y0 - y2 + y4 - y6) in lane 0, r = 1.04 (y1 - y3 + y5 - y7) in lane 1.
        const Lanes sides = y[0] - __builtin_shufflevector (y[0], y[0], 2, 3, 2, 3) + y[1] - __builtin_shufflevector (y[1], y[1], 2, 3, 2, 3);
        const float l = 1.04f * sides[0];
        const float r = 1.04f * sides[1];

        // Hadamard mixing: butterflies over spans 1, 2 and 4.
        const Lanes low = butterflies<2> (butterflies<1> (y[0]));
        const Lanes high = butterflies<2> (butterflies<1> (y[1]));
        Lanes back[2] = { low + high, low - high };
        back[0] = back[0] * 0.35355338f + inputSignsLow * h;
        back[1] = back[1] * 0.35355338f + inputSignsHigh * h;
#pragma GCC unroll 2
        for (int v = 0; v < 2; ++v)
        {
            back[v] += 1.0e-18f;
            back[v] -= 1.0e-18f;
#pragma GCC unroll 4
            for (int lane = 0; lane < 4; ++lane)
                buf[4 * v + lane][w] = back[v][lane];
        }
        w = (w + 1) & mask;

        left[n] = l;
        right[n] = r;
    }

    for (int k = 0; k < HallLines::count; ++k)
    {
        const int v = k / 4, lane = k % 4;
        s.pos[k] = pos[v][lane];
        s.pole[k] = pole[v][lane];
        s.gain[k] = gain[v][lane];
        s.state[k] = state[v][lane];
    }
    s.w = w;
}
} // namespace

void runHallLines (HallLines& s, const float* input, float* left, float* right, int count) noexcept
{
    if (s.spacing == 1u)
        hallLinesLoop<false> (s, input, left, right, count);
    else
        hallLinesLoop<true> (s, input, left, right, count);
}

#if defined(KT_HAS_X86)
namespace
{
using Wide = simd::Vec8f;
using WideInt = simd::Vec8i;
using WideIndex = simd::Vec8u;

// The lines' running state in AVX registers, entry k for line k, with what one sample of them does.
struct HallWide
{
    Wide pos, pole, gain, state, posStep, poleStep, gainStep;
    float* lines;
    float* rings[8]; // line k's ring, lines + k * size
    uint32_t mask, size;
    uint32_t w;
    uint32_t spacing;

    __attribute__ ((target ("avx2"), always_inline)) static Wide load (const float* p) noexcept
    {
        Wide v;
        std::memcpy (&v, p, sizeof (v));
        return v;
    }

    // One sample of the loop: the eight modulated reads in gathers (their taps `spacing` apart where
    // spaced), the damping, the output taps, the Hadamard mixing and the eight line writes.
    template <bool spaced>
    __attribute__ ((target ("avx2"), always_inline)) inline void sample (float x, float& left, float& right) noexcept
    {
        const WideIndex masks { mask, mask, mask, mask, mask, mask, mask, mask };
        const WideIndex starts { 0u, size, 2u * size, 3u * size, 4u * size, 5u * size, 6u * size, 7u * size };
        const Wide signs { inputSigns[0], inputSigns[1], inputSigns[2], inputSigns[3],
                           inputSigns[4], inputSigns[5], inputSigns[6], inputSigns[7] };
        const float h = x * 0.5f;

        const Wide distance = pos;
        pos += posStep;
        const uint32_t step = spaced ? spacing : 1u;
        WideInt iv;
        Wide f;
        readPoint<spaced> (distance, step, iv, f);
        // Line k's ring starts k buffer lengths on.
        const Wide r = readModulatedLanes8 (lines, WideIndex { w, w, w, w, w, w, w, w } - (WideIndex) iv - 2u * step, masks, starts, f, step);

        Wide y = r * gain + pole * state;
        y += 1.0e-18f;
        y -= 1.0e-18f;
        state = y;
        pole += poleStep;
        gain += gainStep;

        // l = 1.04 (y0 - y2 + y4 - y6), r = 1.04 (y1 - y3 + y5 - y7), summed in the loop's order.
        const Lanes low = __builtin_shufflevector (y, y, 0, 1, 2, 3);
        const Lanes high = __builtin_shufflevector (y, y, 4, 5, 6, 7);
        const Lanes sides = low - __builtin_shufflevector (low, low, 2, 3, 2, 3) + high - __builtin_shufflevector (high, high, 2, 3, 2, 3);
        left = 1.04f * sides[0];
        right = 1.04f * sides[1];

        // Hadamard mixing: butterflies over spans 1 and 2 in each half, then across the halves.
        Wide a = __builtin_shufflevector (y, y, 0, 0, 2, 2, 4, 4, 6, 6);
        Wide b = __builtin_shufflevector (y, y, 1, 1, 3, 3, 5, 5, 7, 7);
        Wide z = __builtin_shufflevector (a + b, a - b, 0, 9, 2, 11, 4, 13, 6, 15);
        a = __builtin_shufflevector (z, z, 0, 1, 0, 1, 4, 5, 4, 5);
        b = __builtin_shufflevector (z, z, 2, 3, 2, 3, 6, 7, 6, 7);
        z = __builtin_shufflevector (a + b, a - b, 0, 1, 10, 11, 4, 5, 14, 15);
        a = __builtin_shufflevector (z, z, 0, 1, 2, 3, 0, 1, 2, 3);
        b = __builtin_shufflevector (z, z, 4, 5, 6, 7, 4, 5, 6, 7);
        Wide back = __builtin_shufflevector (a + b, a - b, 0, 1, 2, 3, 12, 13, 14, 15);
        back = back * 0.35355338f + signs * h;
        back += 1.0e-18f;
        back -= 1.0e-18f;
#pragma GCC unroll 8
        for (int k = 0; k < 8; ++k)
            rings[k][w] = back[k];
        w = (w + 1) & mask;
    }

    // Eight samples at once with every read at least nine samples back, so that none of them reaches
    // a sample these eight write: the reads run along time, line by line (a line whose whole part
    // stays put over the eight takes each tap in one load), the damping runs sample by sample with
    // the lines in lanes, and the mixing runs along time again, so that each line is written in one
    // store. Lane by lane the same operations in the same order as sample(). False, having done
    // nothing, where some read comes nearer or reaches round the ring.
    // Where spaced, the taps `spacing` apart on their grid, as sample<true> reads them.
    template <bool spaced>
    __attribute__ ((target ("avx2"), always_inline)) inline bool eight (const float* input, float* left, float* right) noexcept
    {
        const uint32_t step = spaced ? spacing : 1u;
        // A read position's whole part: its grid point where spaced.
        auto whole = [step] (Wide distance) __attribute__ ((target ("avx2"), always_inline))
        {
            WideInt iv;
            Wide f;
            readPoint<spaced> (distance, step, iv, f);
            return iv;
        };
        __m256 rows[8];
        Wide p = pos;
        for (int j = 0; j < 8; ++j)
        {
            rows[j] = (__m256) p;
            p += posStep;
        }
        // Positions only grow or only shrink over the eight, so the first and last bound the whole
        // parts: the nearest tap (a step in) at least eight back, the farthest (two steps out) inside the ring.
        const WideInt ivFirst = whole ((Wide) rows[0]);
        const WideInt ivLast = whole ((Wide) rows[7]);
        const WideIndex room = WideIndex {} + (mask - 8u - 3u * step);
        const uint32_t nearest = 8u + step;
        if (_mm256_movemask_ps ((__m256) (((WideIndex) ivFirst - nearest <= room) & ((WideIndex) ivLast - nearest <= room))) != 255)
            return false;
        pos = p;
        // A line whose whole part stays put over the eight, its taps not wrapping, reads sample j's taps
        // from firsts[k] + j on: each tap of the eight is one load.
        const WideIndex masks { mask, mask, mask, mask, mask, mask, mask, mask };
        const WideIndex firsts = (WideIndex { w, w, w, w, w, w, w, w } - (WideIndex) ivFirst - 2u * step) & masks;
        const int straightReads = _mm256_movemask_ps ((__m256) ((ivFirst == ivLast) & (firsts <= mask - 7u - 3u * step)));

        transpose8 (rows); // rows[k]: line k's read positions over the eight samples
        const WideIndex along { 0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u };
        const WideIndex at = WideIndex { w, w, w, w, w, w, w, w } + along - 2u * step;
#pragma GCC unroll 8
        for (int k = 0; k < 8; ++k)
        {
            const Wide distance = (Wide) rows[k];
            WideInt iv;
            Wide f;
            readPoint<spaced> (distance, step, iv, f);
            const float* ring = rings[k];
            Wide r;
            if (straightReads & (1 << k))
            {
                const float* taps = ring + firsts[k];
                hermiteOfTaps (load (taps), load (taps + step), load (taps + 2u * step), load (taps + 3u * step), f, r);
            }
            else
                r = readModulatedLanes8 (ring, at - (WideIndex) iv, masks, WideIndex {}, f, step);
            rows[k] = (__m256) r;
        }

        transpose8 (rows); // rows[j]: every line's read at sample j
        for (int j = 0; j < 8; ++j)
        {
            Wide y = (Wide) rows[j] * gain + pole * state;
            y += 1.0e-18f;
            y -= 1.0e-18f;
            state = y;
            pole += poleStep;
            gain += gainStep;
            rows[j] = (__m256) y;
        }

        transpose8 (rows); // rows[k]: line k's damped output over the eight samples
        Wide y[8];
        for (int k = 0; k < 8; ++k)
            y[k] = (Wide) rows[k];
        const Wide l = 1.04f * (y[0] - y[2] + y[4] - y[6]);
        const Wide rr = 1.04f * (y[1] - y[3] + y[5] - y[7]);
        std::memcpy (left, &l, sizeof (l));
        std::memcpy (right, &rr, sizeof (rr));

        // The Hadamard butterflies over spans 1, 2 and 4, the lines' vectors taking the lanes' places.
        const Wide z0 = y[0] + y[1], z1 = y[0] - y[1], z2 = y[2] + y[3], z3 = y[2] - y[3];
        const Wide z4 = y[4] + y[5], z5 = y[4] - y[5], z6 = y[6] + y[7], z7 = y[6] - y[7];
        const Wide u[8] = { z0 + z2, z1 + z3, z0 - z2, z1 - z3, z4 + z6, z5 + z7, z4 - z6, z5 - z7 };
        const Wide h = load (input) * 0.5f;
        const bool straight = w <= mask - 7u;
        for (int k = 0; k < 8; ++k)
        {
            Wide back = (k < 4 ? u[k] + u[k + 4] : u[k - 4] - u[k]) * 0.35355338f + inputSigns[k] * h;
            back += 1.0e-18f;
            back -= 1.0e-18f;
            float* ring = rings[k];
            if (straight)
                std::memcpy (ring + w, &back, sizeof (back));
            else
                for (int j = 0; j < 8; ++j)
                    ring[(w + (uint32_t) j) & mask] = back[j];
        }
        w = (w + 8u) & mask;
        return true;
    }
};
} // namespace

// The sample loop of the lines with all eight in one AVX vector: lane by lane the same
// operations in the same order as the four-lane loop, eight samples at a time where the reads
// reach far enough back.
__attribute__ ((target ("avx2"))) void runHallLinesAvx2 (HallLines& s, const float* input, float* left, float* right, int count) noexcept
{
    HallWide v;
    v.pos = HallWide::load (s.pos);
    v.pole = HallWide::load (s.pole);
    v.gain = HallWide::load (s.gain);
    v.state = HallWide::load (s.state);
    v.posStep = HallWide::load (s.posStep);
    v.poleStep = HallWide::load (s.poleStep);
    v.gainStep = HallWide::load (s.gainStep);
    v.lines = s.lines;
    v.mask = s.mask;
    v.size = s.mask + 1u;
    for (int k = 0; k < 8; ++k)
        v.rings[k] = s.lines + (size_t) k * v.size;
    v.w = s.w;
    v.spacing = s.spacing;

    // The eight-sample step needs room in the ring for its bounds (any real hall has thousands of samples).
    const int eights = s.mask >= 31u * s.spacing ? count / 8 * 8 : 0;
    auto run = [&v, input, left, right, count, eights]<bool spaced> () __attribute__ ((target ("avx2"), always_inline))
    {
        int n = 0;
        for (; n < eights; n += 8)
            if (! v.eight<spaced> (input + n, left + n, right + n))
                for (int j = n; j < n + 8; ++j)
                    v.sample<spaced> (input[j], left[j], right[j]);
        for (; n < count; ++n)
            v.sample<spaced> (input[n], left[n], right[n]);
    };
    if (s.spacing == 1u)
        run.operator()<false>();
    else
        run.operator()<true>();

    std::memcpy (s.pos, &v.pos, sizeof (Wide));
    std::memcpy (s.pole, &v.pole, sizeof (Wide));
    std::memcpy (s.gain, &v.gain, sizeof (Wide));
    std::memcpy (s.state, &v.state, sizeof (Wide));
    s.w = v.w;
}
#else
void runHallLinesAvx2 (HallLines& s, const float* input, float* left, float* right, int count) noexcept
{
    runHallLines (s, input, left, right, count);
}
#endif

void HallNetwork::setup (double rate)
{
    sampleRate = rate;
    for (int i = 0; i < 4; ++i)
    {
        const int d = std::max (1, nearestInt (allPassPrimesAtLengthRate[i] / lengthRate * sampleRate));
        inputAllPasses[i].setup (d, d + 3, 0.6f);
    }
    // The Hermite reads of the lines take off more treble each pass the nearer a tone comes to the
    // rate's Nyquist frequency, and a hall rings on that many passes: at 96 kHz its taps one sample
    // apart lost almost nothing at 10 kHz, and the tail there rang 21 % longer than at 48 kHz. At a
    // whole multiple of 48 kHz the taps lie as far apart in time as at 48 kHz, where the hall was
    // voiced, and so lose what they lose there; the damping's refit takes up what is left.
    running.spacing = (uint32_t) std::max (1, (int) (sampleRate / lengthRate + 1.0e-9));
    const int spacing = (int) running.spacing;
    const float depth = (float) (0.001 * sampleRate);
    size_t longest = 0;
    for (int i = 0; i < lineCount; ++i)
    {
        lineLengthSeconds[i] = (double) linePrimesAtLengthRate[i] / lengthRate;
        const double len = lineLengthSeconds[i] * sampleRate;
        longest = std::max (longest, (size_t) powerOfTwoAbove ((int) std::ceil (len) + (int) (0.001 * sampleRate) + 7 + 3 * (spacing - 1)));
        lfos[i].setup (sampleRate, lfoHz[i], (float) len, depth, (float) i / 8.0f);
    }
    // One length for every buffer: they then share a mask and, being written once a sample from
    // the same start, a write position. A longer buffer reads the same samples.
    for (const auto& ap : inputAllPasses)
        longest = std::max (longest, ap.line.buffer.size());
    for (auto& ap : inputAllPasses)
        ap.line.allocate ((int) longest - 1);
    lineStore.assign (longest * lineCount, 0.0f);
    running.lines = lineStore.data();
    running.mask = inputAllPasses[0].line.mask;
    for (int k = 0; k < lineCount; ++k)
    {
        const DampingSection fresh;
        running.pole[k] = fresh.pole;
        running.gain[k] = fresh.gain;
    }

    bandwidth.coef = (float) (1.0 - std::exp (-2.0 * 3.14159265358979323846 * std::min (0.45 * sampleRate, 11000.0) / sampleRate));
    control.setup (sampleRate, spacing);
    reset();
}

void HallNetwork::reset() noexcept
{
    for (auto& ap : inputAllPasses)
        ap.line.clear();
    for (int i = 0; i < lineCount; ++i)
    {
        lfos[i].reset();
        running.pos[i] = lfos[i].position;
        running.posStep[i] = lfos[i].positionStep;
        running.state[i] = 0.0f;
        running.poleStep[i] = running.gainStep[i] = 0.0f;
    }
    ReverbLfo* const all[lineCount] = { &lfos[0], &lfos[1], &lfos[2], &lfos[3], &lfos[4], &lfos[5], &lfos[6], &lfos[7] };
    lfoLanes.load (all);
    std::fill (lineStore.begin(), lineStore.end(), 0.0f);
    running.w = 0;
    bandwidth.state = 0.0f;
    control.reset();
}

bool HallNetwork::updateControls() noexcept
{
    if (control.update())
    {
        const bool immediate = control.directSet;
        for (int i = 0; i < lineCount; ++i)
        {
            const auto d = control.decay.design (control.size, control.damping, lineLengthSeconds[i], 1, 1);
            DampingSection section { running.pole[i], running.gain[i], running.state[i], running.poleStep[i], running.gainStep[i] };
            section.setTarget ((float) d.pole, (float) (d.gain * d.loopGain), immediate);
            running.pole[i] = section.pole;
            running.gain[i] = section.gain;
            running.poleStep[i] = section.poleStep;
            running.gainStep[i] = section.gainStep;
        }
        control.directSet = false;
        return ! immediate;
    }
    for (int i = 0; i < lineCount; ++i)
        running.poleStep[i] = running.gainStep[i] = 0.0f;
    return false;
}

void HallNetwork::controlUpdate() noexcept
{
    updateControls();
    std::memcpy (lfoLanes.position, running.pos, sizeof (running.pos));
    lfoLanes.controlUpdate();
    std::memcpy (running.posStep, lfoLanes.positionStep, sizeof (running.posStep));
}

void HallNetwork::runStretch (float* left, float* right, const float* input, int count) noexcept
{
    for (; count > stretchLimit; count -= stretchLimit, left += stretchLimit, right += stretchLimit, input += stretchLimit)
        runStretch (left, right, input, stretchLimit);

#if defined(KT_HAS_X86)
    if (simd::avx2())
        runHallLinesAvx2 (running, input, left, right, count);
    else
#endif
        runHallLines (running, input, left, right, count);
    control.outputStretch (left, right, left, right, count);
}

void HallNetwork::moveOwedModulation() noexcept
{
    std::memcpy (lfoLanes.position, running.pos, sizeof (running.pos));
    runSettledLfos (lfoLanes, control.owedSamples, control.countdown);
    std::memcpy (running.pos, lfoLanes.position, sizeof (running.pos));
    std::memcpy (running.posStep, lfoLanes.positionStep, sizeof (running.posStep));
    control.owedSamples = 0;
}

void HallNetwork::skip (int numSamples) noexcept
{
    if (numSamples <= 0 || lineStore.empty())
        return;
    // The lines' modulation in lanes over the whole block, stepped as the sample loop adds so that the
    // read positions land where it would leave them; the damping ramps only while a new design ramps in.
    if (control.restingAsleep)
    {
        if (control.owe (numSamples))
            moveOwedModulation();
        return;
    }
    auto& lanes = lfoLanes;
    std::memcpy (lanes.position, running.pos, sizeof (running.pos));
    bool ramping = false;
    for (int k = 0; k < lineCount; ++k)
        ramping = ramping || running.poleStep[k] != 0.0f || running.gainStep[k] != 0.0f;
    // Once an update leaves the controls at rest, the later ones of this block would change nothing.
    bool resting = false;
    control.runStretches (
        numSamples,
        [this, &lanes, &ramping, &resting]
        {
            if (! resting)
            {
                const float size = control.size, damping = control.damping, width = control.width;
                ramping = updateControls();
                resting = ! ramping && control.restsAfter (size, damping, width);
            }
            lanes.controlUpdate();
        },
        [this, &lanes, &ramping, &resting] (int, int count)
        {
            lanes.advance (count);
            if (resting)
                return;
            if (ramping)
                for (int k = 0; k < lineCount; ++k)
                {
                    running.pole[k] = addRepeatedly (running.pole[k], running.poleStep[k], count);
                    running.gain[k] = addRepeatedly (running.gain[k], running.gainStep[k], count);
                }
            control.matrixA = addRepeatedly (control.matrixA, control.stepA, count);
            control.matrixB = addRepeatedly (control.matrixB, control.stepB, count);
        });
    std::memcpy (running.pos, lanes.position, sizeof (running.pos));
    std::memcpy (running.posStep, lanes.positionStep, sizeof (running.posStep));
    control.restingAsleep = resting;
}

void HallNetwork::process (float* left, float* right, int numSamples, const float* params) noexcept
{
    if (numSamples <= 0 || lineStore.empty())
        return;
    if (control.owedSamples > 0)
        moveOwedModulation();
    control.beginBlock (params);
    // The input stage only feeds the lines and no control moves it, so it runs a chunk ahead of them.
    for (int done = 0; done < numSamples; done += inputChunk)
    {
        float* const l = left + done;
        float* const r = right + done;
        const int chunk = std::min (inputChunk, numSamples - done);
        diffuseInput (bandwidth, inputAllPasses, 4, l, r, diffused, chunk);
        control.runStretches (
            chunk, [this] { controlUpdate(); },
            [this, l, r] (int start, int count) { runStretch (l + start, r + start, diffused + start, count); });
    }
}
} // namespace kt::dsp
