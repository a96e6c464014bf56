#include "dsp/effects/PlateNetwork.h"
#include "dsp/effects/SettledReverbLfos.h"

#include "core/Lanes.h"
#include "dsp/simd/PhaseStepAvx2.h"
#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

namespace kt::dsp
{
namespace
{
constexpr double diffuserSeconds[4] = { 0.00198, 0.00164, 0.00564, 0.00377 };
constexpr float diffuserCoefficients[4] = { 0.75f, 0.75f, 0.625f, 0.625f };
constexpr int allPassReference[2] = { 672, 908 };
constexpr double allPassLfoHz[2] = { 1.0, 0.87 };
constexpr int firstDelayReference[2] = { 4453, 4217 };
constexpr double firstDelayLfoHz[2] = { 0.53, 0.41 };
constexpr int secondAllPassReference[2] = { 1800, 2656 };
constexpr int secondDelayReference[2] = { 3720, 3163 };
constexpr int leftTapReference[7] = { 266, 2974, 1913, 1996, 1990, 187, 1066 };
constexpr int rightTapReference[7] = { 353, 3627, 1228, 2673, 2111, 335, 121 };
constexpr float tapScale = 0.5472f;
} // namespace

void PlateNetwork::setup (double rate)
{
    sampleRate = rate;
    // The tank's lengths as they round at 48 kHz, held in seconds at every other rate, so that its
    // modes and its phases stay where they are and a tone in the plate sounds as loud at every rate.
    // The modulated reads are interpolated and take their lengths exactly; a whole-sample line
    // is rounded to the nearest sample, and what the two of a half lose that way the half's delay
    // takes up, so that each half's loop keeps its length.
    const double s = lengthRate / referenceRate;
    const double atRate = sampleRate / lengthRate;
    auto at48k = [s] (int n) { return std::max (2, nearestInt (s * n * 0.6)); };
    auto scaled = [atRate, at48k] (int n) { return std::max (2, nearestInt (at48k (n) * atRate)); };

    for (int i = 0; i < 4; ++i)
    {
        const int d = std::max (1, nearestInt (sampleRate * diffuserSeconds[i]));
        diffusers[i].setup (d, d + 3, diffuserCoefficients[i]);
    }

    const float apDepth = (float) (0.00027 * sampleRate);
    const float delayDepth = (float) (0.0008 * sampleRate);
    const float apPhase[2] = { 0.0f, 0.25f };
    const float delayPhase[2] = { 0.5f, 0.75f };
    for (int h = 0; h < 2; ++h)
    {
        auto& half = halves[h];
        const float apNominal = std::max (3.0f + apDepth, (float) (at48k (allPassReference[h]) * atRate));
        half.modAllPass.setup ((int) apNominal, (int) apNominal + (int) apDepth + 7, -0.6f);
        half.allPassLfo.setup (sampleRate, allPassLfoHz[h], apNominal, apDepth, apPhase[h]);

        const int apDelay = scaled (secondAllPassReference[h]);
        half.secondAllPass.setup (apDelay, apDelay + 3, 0.25f);

        half.secondDelayLength = scaled (secondDelayReference[h]);
        half.secondDelay.allocate (half.secondDelayLength + 3);

        const double rounding = (at48k (secondAllPassReference[h]) + at48k (secondDelayReference[h])) * atRate - apDelay
                                - half.secondDelayLength;
        const double delayNominal = std::max ((double) ((int) delayDepth + 3), at48k (firstDelayReference[h]) * atRate + rounding);
        half.firstDelay.allocate ((int) std::ceil (delayNominal) + (int) delayDepth + 7);
        half.delayLfo.setup (sampleRate, firstDelayLfoHz[h], (float) delayNominal, delayDepth, delayPhase[h]);

        half.loopSeconds = (delayNominal + (double) apNominal + apDelay + half.secondDelayLength) / sampleRate;
    }

    // The output taps keep their 48 kHz times exactly: rounded to whole samples, the fourteen taps'
    // phases against each other moved the plate's level by tenths of a dB from rate to rate.
    tapsBetweenSamples = false;
    const auto placeTap = [atRate, at48k, this] (int reference, int& whole, float& fraction) {
        const double d = std::max (2.0, at48k (reference) * atRate);
        whole = (int) d;
        fraction = (float) (d - whole);
        tapsBetweenSamples = tapsBetweenSamples || fraction != 0.0f;
    };
    for (int i = 0; i < 7; ++i)
    {
        placeTap (leftTapReference[i], leftTaps[i], leftFractions[i]);
        placeTap (rightTapReference[i], rightTaps[i], rightFractions[i]);
    }

    // One length for every line: the lines then share a mask and, being written once a sample
    // from the same start, a write position. A longer buffer reads the same samples.
    size_t longest = (size_t) powerOfTwoAbove (std::max (*std::max_element (leftTaps, leftTaps + 7),
                                                         *std::max_element (rightTaps, rightTaps + 7))
                                               + stretchLimit + 2);
    for (auto* line : allLines())
        longest = std::max (longest, line->buffer.size());
    for (auto* line : allLines())
        line->allocate ((int) longest - 1);

    bandwidth.coef = (float) (1.0 - std::exp (-2.0 * 3.14159265358979323846 * std::min (0.45 * sampleRate, 13000.0) / sampleRate));
    control.setup (sampleRate);
    reset();
}

void PlateNetwork::reset() noexcept
{
    for (auto& d : diffusers)
        d.line.clear();
    for (auto& half : halves)
    {
        half.modAllPass.line.clear();
        half.firstDelay.clear();
        half.secondAllPass.line.clear();
        half.secondDelay.clear();
        half.crossGain.step = 0.0f;
        half.allPassLfo.reset();
        half.delayLfo.reset();
    }
    for (int i = 0; i < 8; ++i)
    {
        sections.state[i] = 0.0f;
        sections.poleStep[i] = sections.gainStep[i] = 0.0f;
    }
    ReverbLfo* const all[4] = { &halves[0].allPassLfo, &halves[1].allPassLfo, &halves[0].delayLfo, &halves[1].delayLfo };
    lfoLanes.load (all);
    tankWrite = 0;
    bandwidth.state = 0.0f;
    control.reset();
}

bool PlateNetwork::updateControls() noexcept
{
    if (control.update())
    {
        const bool immediate = control.directSet;
        for (int h = 0; h < 2; ++h)
        {
            auto& half = halves[h];
            const auto d = control.decay.design (control.size, control.damping, half.loopSeconds, 4, 2);
            const double loopRoot = std::sqrt (d.loopGain);
            for (int k = 0; k < 4; ++k)
            {
                DampingSection s = section (4 * h + k);
                s.setTarget ((float) d.pole, (float) (k == 3 ? d.gain * loopRoot : d.gain), immediate);
                setSection (4 * h + k, s);
            }
            half.crossGain.setTarget ((float) loopRoot, immediate);
        }
        control.directSet = false;
        return ! immediate;
    }
    for (int i = 0; i < 8; ++i)
        sections.poleStep[i] = sections.gainStep[i] = 0.0f;
    for (auto& half : halves)
        half.crossGain.step = 0.0f;
    return false;
}

void PlateNetwork::controlUpdate() noexcept
{
    updateControls();
    lfoLanes.controlUpdate();
}

namespace
{
// Four float (int) lanes; each operation works lane by lane with plain IEEE single arithmetic.
using Lanes = simd::Vec4f;
using IntLanes = simd::Vec4i;

// All lines share one length and one write position (see setup), so a line is just its buffer.
struct SharedLines
{
    uint32_t mask;
    uint32_t wi;

    float read (const float* line, int distance) const noexcept { return line[(wi - (uint32_t) distance) & mask]; }

    // The four taps of ReverbLine::readModulated at distance i - 1 .. i + 2 as p[3] .. p[0]:
    // straight from the buffer unless they wrap around its end.
    const float* modulatedTaps (const float* line, int i, float* wrapped) const noexcept
    {
        const uint32_t first = (wi - (uint32_t) i - 2u) & mask;
        if (first <= mask - 3u)
            return line + first;
        for (uint32_t t = 0; t < 4; ++t)
            wrapped[t] = line[(first + t) & mask];
        return wrapped;
    }

    // ReverbLine::readModulated of two lines at once (lanes 0 and 1; lanes 2 and 3 give zero).
    Lanes readModulatedPair (const float* a, const float* b, Lanes distance) const noexcept
    {
        const IntLanes iv = __builtin_convertvector (distance, IntLanes);
        const Lanes f = distance - __builtin_convertvector (iv, Lanes);
        float wrappedA[4], wrappedB[4];
        const float* pa = modulatedTaps (a, iv[0], wrappedA);
        const float* pb = modulatedTaps (b, iv[1], wrappedB);
        const Lanes xm1 { pa[3], pb[3], 0.0f, 0.0f };
        const Lanes x0 { pa[2], pb[2], 0.0f, 0.0f };
        const Lanes x1 { pa[1], pb[1], 0.0f, 0.0f };
        const Lanes x2 { pa[0], pb[0], 0.0f, 0.0f };
        return x0 + f * (0.5f * (x1 - xm1) + f * ((xm1 - 2.5f * x0 + 2.0f * x1 - 0.5f * x2) + f * (0.5f * (x2 - xm1) + 1.5f * (x0 - x1))));
    }
};

inline Lanes loadLanes (const float* p) noexcept
{
    Lanes v;
    std::memcpy (&v, p, sizeof (v));
    return v;
}

// ReverbLine::readModulated of one line for samples 0 .. count - 1, sample n at distance pos[n]
// from write position w + n, four samples to a vector; the taps of each sample come in one load
// and are transposed into one vector per tap. pos holds whole vectors: entries from count on
// repeat a valid distance, and their results are not stored.
void readModulatedRun (const float* line, uint32_t mask, uint32_t w, const float* pos, int count, float* out) noexcept
{
    using Index = simd::Vec4u;
    const Index masks { mask, mask, mask, mask };
    // Read starts up to here take four taps straight from the buffer.
    const Index lastStraight = masks - 3u;
    Index at = Index { w, w + 1u, w + 2u, w + 3u } - 2u;
    for (int n = 0; n < count; n += 4, at += 4u)
    {
        Lanes distance;
        std::memcpy (&distance, pos + n, sizeof (distance));
        const IntLanes iv = __builtin_convertvector (distance, IntLanes);
        const Lanes f = distance - __builtin_convertvector (iv, Lanes);
        const Index first = (at - (Index) iv) & masks;
        Lanes r;
        if (__builtin_ia32_movmskps ((Lanes) (iv == iv[0])) == 15 && first[0] <= mask - 6u)
        {
            // One whole part for the four samples and no wrap: sample j's taps start at first[0] + j,
            // so each tap of the four is one load.
            const float* taps = line + first[0];
            hermiteOfTaps (loadLanes (taps), loadLanes (taps + 1), loadLanes (taps + 2), loadLanes (taps + 3), f, r);
        }
        else
        {
            Lanes q[4];
            if (__builtin_ia32_movmskps ((Lanes) (first <= lastStraight)) == 15)
            {
                for (int lane = 0; lane < 4; ++lane)
                    std::memcpy (&q[lane], line + first[lane], sizeof (Lanes));
            }
            else
            {
                for (int lane = 0; lane < 4; ++lane)
                {
                    const uint32_t i = first[lane];
                    q[lane] = Lanes { line[i], line[(i + 1u) & mask], line[(i + 2u) & mask], line[(i + 3u) & mask] };
                }
            }
            r = hermiteOfRows (q, f);
        }
        if (n + 4 <= count)
            std::memcpy (out + n, &r, sizeof (r));
        else
            for (int lane = 0; lane < count - n; ++lane)
                out[n + lane] = r[lane];
    }
}

#if defined(KT_HAS_X86)
// readModulatedRun eight samples to an AVX vector, each of the four taps of eight samples in one
// gather: lane by lane the same reads and the same arithmetic. pos holds whole vectors of eight.
__attribute__ ((target ("avx2"))) void readModulatedRunAvx2 (const float* line, uint32_t mask, uint32_t w, const float* pos,
                                                             int count, float* out) noexcept
{
    using Wide = simd::Vec8f;
    using WideInt = simd::Vec8i;
    using WideIndex = simd::Vec8u;
    const WideIndex masks { mask, mask, mask, mask, mask, mask, mask, mask };
    WideIndex at = WideIndex { w, w + 1u, w + 2u, w + 3u, w + 4u, w + 5u, w + 6u, w + 7u } - 2u;
    for (int n = 0; n < count; n += 8, at += 8u)
    {
        Wide distance;
        std::memcpy (&distance, pos + n, sizeof (distance));
        const WideInt iv = __builtin_convertvector (distance, WideInt);
        const Wide f = distance - __builtin_convertvector (iv, Wide);
        const uint32_t first = (at[0] - (uint32_t) iv[0]) & mask;
        Wide r;
        if (_mm256_movemask_ps ((__m256) (iv == iv[0])) == 255 && first <= mask - 10u)
        {
            // One whole part for the eight samples and no wrap: sample j's taps start at first + j,
            // so each tap of the eight is one load instead of a gather.
            auto tap = [line, first] (uint32_t t) __attribute__ ((target ("avx2"), always_inline))
            {
                Wide v;
                std::memcpy (&v, line + first + t, sizeof (v));
                return v;
            };
            hermiteOfTaps (tap (0), tap (1), tap (2), tap (3), f, r);
        }
        else
            r = readModulatedLanes8 (line, at - (WideIndex) iv, masks, WideIndex {}, f);
        if (n + 8 <= count)
            std::memcpy (out + n, &r, sizeof (r));
        else
            for (int lane = 0; lane < count - n; ++lane)
                out[n + lane] = r[lane];
    }
}
#endif

// readModulatedRun on the widest vectors this processor runs; pos holds whole vectors of eight.
__attribute__ ((always_inline)) inline void readModulatedStretch (const float* line, uint32_t mask, uint32_t w, const float* pos, int count, float* out) noexcept
{
#if defined(KT_HAS_X86)
    if (simd::avx2())
    {
        readModulatedRunAvx2 (line, mask, w, pos, count, out);
        return;
    }
#endif
    readModulatedRun (line, mask, w, pos, count, out);
}

// Writes samples 0 .. count - 1 at positions w, w + 1, ... of a line.
void writeRun (float* line, uint32_t mask, uint32_t w, const float* from, int count) noexcept
{
    // A whole stretch is copied with its length known here, in a few vector moves rather than a call.
    constexpr int wholeStretch = 16;
    if (count == wholeStretch && w + (uint32_t) wholeStretch <= mask + 1u)
        std::memcpy (line + w, from, sizeof (float) * wholeStretch);
    else if (w + (uint32_t) count <= mask + 1u)
        std::memcpy (line + w, from, sizeof (float) * (size_t) count);
    else
        for (int n = 0; n < count; ++n)
            line[(w + (uint32_t) n) & mask] = from[n];
}

// Distances of a modulated read over a stretch (stepped one way, so the ends are the extremes)
// that only reach samples written before it and that no write of the stretch can overwrite.
bool readsBeforeStretch (const float* pos, int count, uint32_t size) noexcept
{
    const float lo = std::min (pos[0], pos[count - 1]);
    const float hi = std::max (pos[0], pos[count - 1]);
    return lo >= 0.0f && (int) lo - 1 >= count && (int64_t) (int) hi + 2 + count <= (int64_t) size;
}

inline Lanes flushLanes (Lanes x) noexcept
{
    x += 1.0e-18f;
    x -= 1.0e-18f;
    return x;
}
} // namespace

// The running state of a stretch, copied out of the network into locals so that the loops keep
// it in registers; beginStretch loads it and endStretch writes it back. The two halves run side
// by side in lanes 0 and 1 of vectors, each lane doing its half's scalar arithmetic.
struct PlateNetwork::Stretch
{
    SharedLines lines;
    uint32_t w0;
    float* modAp[2];
    float* first[2];
    float* secondAp[2];
    float* second[2];
    Lanes modG, secondG;
    int secondApDelay[2], secondLength[2];
    RampedGain cross[2];
    Lanes apPos, apStep, delayPos, delayStep;
    // Where the read positions stand after the stretch (see stretchReadPositions).
    Lanes apEnd, delayEnd;
};

namespace
{
// The damping sections as pairs of lanes (section k of both halves), for the loops that ramp them.
struct DampingLanes
{
    Lanes pole[4], gain[4], state[4], poleStep[4], gainStep[4];

    template <typename Sections>
    void load (const Sections& sections) noexcept
    {
        for (int k = 0; k < 4; ++k)
        {
            pole[k] = Lanes { sections.pole[k], sections.pole[4 + k], 0.0f, 0.0f };
            gain[k] = Lanes { sections.gain[k], sections.gain[4 + k], 0.0f, 0.0f };
            state[k] = Lanes { sections.state[k], sections.state[4 + k], 0.0f, 0.0f };
            poleStep[k] = Lanes { sections.poleStep[k], sections.poleStep[4 + k], 0.0f, 0.0f };
            gainStep[k] = Lanes { sections.gainStep[k], sections.gainStep[4 + k], 0.0f, 0.0f };
        }
    }

    // One sample of both halves through the four sections (DampingSection::process), each
    // section's coefficients stepped once it has run.
    Lanes step (Lanes v) noexcept
    {
#pragma GCC unroll 4
        for (int k = 0; k < 4; ++k)
        {
            v = flushLanes (v * gain[k] + pole[k] * state[k]);
            state[k] = v;
            pole[k] += poleStep[k];
            gain[k] += gainStep[k];
        }
        return v;
    }

    // The steps stay as they are: only the running fields go back.
    template <typename Sections>
    void store (Sections& sections) const noexcept
    {
        for (int k = 0; k < 4; ++k)
            for (int h = 0; h < 2; ++h)
            {
                sections.pole[4 * h + k] = pole[k][h];
                sections.gain[4 * h + k] = gain[k][h];
                sections.state[4 * h + k] = state[k][h];
            }
    }
};
} // namespace

inline PlateNetwork::Stretch PlateNetwork::beginStretch() noexcept
{
    // Every line is written once a sample, all at the shared write position: reads before the
    // writes see the position of this sample, the output taps after them the next one.
    Stretch s;
    s.lines = SharedLines { diffusers[0].line.mask, tankWrite };
    s.w0 = tankWrite;
    for (int h = 0; h < 2; ++h)
    {
        auto& half = halves[h];
        s.modAp[h] = half.modAllPass.line.buffer.data();
        s.first[h] = half.firstDelay.buffer.data();
        s.secondAp[h] = half.secondAllPass.line.buffer.data();
        s.second[h] = half.secondDelay.buffer.data();
        s.secondApDelay[h] = half.secondAllPass.delay;
        s.secondLength[h] = half.secondDelayLength;
        s.cross[h] = half.crossGain;
    }
    s.modG = Lanes { halves[0].modAllPass.g, halves[1].modAllPass.g, 0.0f, 0.0f };
    s.secondG = Lanes { halves[0].secondAllPass.g, halves[1].secondAllPass.g, 0.0f, 0.0f };
    const Lanes positions = lfoLanes.position[0], steps = lfoLanes.positionStep[0];
    s.apPos = Lanes { positions[0], positions[1], 8.0f, 8.0f };
    s.apStep = Lanes { steps[0], steps[1], 0.0f, 0.0f };
    s.delayPos = Lanes { positions[2], positions[3], 8.0f, 8.0f };
    s.delayStep = Lanes { steps[2], steps[3], 0.0f, 0.0f };
    return s;
}

inline void PlateNetwork::stretchReadPositions (Stretch& s, float (*apAt)[stretchLimit + 8], float (*delayAt)[stretchLimit + 8],
                                                int count) const noexcept
{
    // The read positions of the stretch, stepped as in the sample loop: the four in one vector (the
    // halves' all-passes, then their delays), a sample to a row, turned into one run per read four
    // rows at a time. Whole vectors of them: the last row repeats up to a multiple of eight, so the
    // eight-wide reads never run off the end.
    Lanes rows[stretchLimit + 8];
    Lanes at = lfoLanes.position[0];
    const Lanes atStep = lfoLanes.positionStep[0];
    for (int n = 0; n < count; ++n)
    {
        rows[n] = at;
        at += atStep;
    }
    const int padded = (count + 7) & ~7;
    for (int n = count; n < padded; ++n)
        rows[n] = rows[count - 1];
    for (int n = 0; n < padded; n += 4)
    {
        const Lanes t0 = __builtin_shufflevector (rows[n], rows[n + 1], 0, 4, 1, 5);
        const Lanes t1 = __builtin_shufflevector (rows[n + 2], rows[n + 3], 0, 4, 1, 5);
        const Lanes t2 = __builtin_shufflevector (rows[n], rows[n + 1], 2, 6, 3, 7);
        const Lanes t3 = __builtin_shufflevector (rows[n + 2], rows[n + 3], 2, 6, 3, 7);
        const Lanes runs[4] = { __builtin_shufflevector (t0, t1, 0, 1, 4, 5), __builtin_shufflevector (t0, t1, 2, 3, 6, 7),
                                __builtin_shufflevector (t2, t3, 0, 1, 4, 5), __builtin_shufflevector (t2, t3, 2, 3, 6, 7) };
        std::memcpy (apAt[0] + n, &runs[0], sizeof (Lanes));
        std::memcpy (apAt[1] + n, &runs[1], sizeof (Lanes));
        std::memcpy (delayAt[0] + n, &runs[2], sizeof (Lanes));
        std::memcpy (delayAt[1] + n, &runs[3], sizeof (Lanes));
    }
    // Lanes 2 and 3 of the pair vectors step by zero.
    s.apEnd = Lanes { at[0], at[1], s.apPos[2], s.apPos[3] };
    s.delayEnd = Lanes { at[2], at[3], s.delayPos[2], s.delayPos[3] };
}

inline void PlateNetwork::feedTank (Stretch& s, const float* input, float (*in)[stretchLimit], int count) noexcept
{
    // Each half's input is the diffused input plus the other half's output through its cross gain.
    const uint32_t mask = s.lines.mask, size = mask + 1u;
    const uint32_t from0 = (s.w0 - (uint32_t) s.secondLength[0]) & mask, from1 = (s.w0 - (uint32_t) s.secondLength[1]) & mask;
    RampedGain& cross0 = s.cross[0];
    RampedGain& cross1 = s.cross[1];
    const float* const second0 = s.second[0];
    const float* const second1 = s.second[1];
    int n = 0;
    // Cross gains that stand still at a value other than zero stay that very float under their
    // zero steps, so whole vectors of the feedback read from unwrapped lines take one gain.
    if (cross0.step == 0.0f && cross1.step == 0.0f && cross0.value != 0.0f && cross1.value != 0.0f
        && from0 + (uint32_t) count <= size && from1 + (uint32_t) count <= size)
        for (const Lanes g0 = Lanes {} + cross0.value, g1 = Lanes {} + cross1.value; n + 4 <= count; n += 4)
        {
            const Lanes x = loadLanes (input + n);
            const Lanes fromFirst = x + loadLanes (second1 + from1 + n) * g1;
            const Lanes fromSecond = x + loadLanes (second0 + from0 + n) * g0;
            std::memcpy (in[0] + n, &fromFirst, sizeof (fromFirst));
            std::memcpy (in[1] + n, &fromSecond, sizeof (fromSecond));
        }
    for (; n < count; ++n)
    {
        const uint32_t w = s.w0 + (uint32_t) n;
        const float out0 = second0[(w - (uint32_t) s.secondLength[0]) & mask] * cross0.next();
        const float out1 = second1[(w - (uint32_t) s.secondLength[1]) & mask] * cross1.next();
        in[0][n] = input[n] + out1;
        in[1][n] = input[n] + out0;
    }
}

inline void PlateNetwork::runModulatedStages (const Stretch& s, const float (*apAt)[stretchLimit + 8],
                                              const float (*delayAt)[stretchLimit + 8], float (*in)[stretchLimit],
                                              float (*y)[stretchLimit], int count) noexcept
{
    // Modulated all-pass, then the modulated delay, a half at a time over the whole stretch: the
    // staged test makes sure no read of either reaches a sample the stretch writes.
    const uint32_t mask = s.lines.mask;
    float ap[stretchLimit];
    for (int h = 0; h < 2; ++h)
    {
        readModulatedStretch (s.modAp[h], mask, s.w0, apAt[h], count, ap);
        const float g = s.modG[h];
        float written[stretchLimit];
        int n = 0;
        for (; n + 4 <= count; n += 4)
        {
            const Lanes delayed = loadLanes (ap + n);
            const Lanes v = flushLanes (loadLanes (in[h] + n) - g * delayed);
            const Lanes out = delayed + g * v;
            std::memcpy (written + n, &v, sizeof (v));
            std::memcpy (ap + n, &out, sizeof (out));
        }
        for (; n < count; ++n)
        {
            const float delayed = ap[n];
            const float v = flushDenormal (in[h][n] - g * delayed);
            written[n] = v;
            ap[n] = delayed + g * v;
        }
        writeRun (s.modAp[h], mask, s.w0, written, count);
        readModulatedStretch (s.first[h], mask, s.w0, delayAt[h], count, y[h]);
        writeRun (s.first[h], mask, s.w0, ap, count);
    }
}

inline void PlateNetwork::dampStretch (float (*y)[stretchLimit], int count) noexcept
{
    // Between designs the steps are zero and the coefficients stand still: adding a zero step
    // changes at most the sign of a zero coefficient, whose product the flush turns into +0
    // either way, so the loop without the additions gives the very same samples.
    simd::Vec4i moving {};
    for (int i = 0; i < 8; i += 4)
        moving |= (loadLanes (sections.poleStep + i) != 0.0f) | (loadLanes (sections.gainStep + i) != 0.0f);
    const bool ramping = __builtin_ia32_movmskps ((Lanes) moving) != 0;
    if (ramping)
    {
        DampingLanes d;
        d.load (sections);
        for (int n = 0; n < count; ++n)
        {
            const Lanes v = d.step (Lanes { y[0][n], y[1][n], 0.0f, 0.0f });
            y[0][n] = v[0];
            y[1][n] = v[1];
        }
        d.store (sections);
    }
    else
    {
        float* const halvesY[2] = { y[0], y[1] };
        dampSections (halvesY, sections.pole, sections.gain, sections.state, count);
    }
}

inline void PlateNetwork::runStaged (Stretch& s, const float* input, const float (*apAt)[stretchLimit + 8],
                                     const float (*delayAt)[stretchLimit + 8], int count) noexcept
{
    // Every read of the tank but the damping reaches back beyond the stretch, so the tank runs
    // stage by stage over the stretch too, each stage with the arithmetic of the sample loop.
    const uint32_t mask = s.lines.mask;
    float in[2][stretchLimit], y[2][stretchLimit];
    feedTank (s, input, in, count);
    runModulatedStages (s, apAt, delayAt, in, y, count);
    dampStretch (y, count);
    // Second all-pass and delay.
    runAllPass (s.secondAp[0], mask, s.w0, s.secondApDelay[0], s.secondG[0], y[0], count);
    runAllPass (s.secondAp[1], mask, s.w0, s.secondApDelay[1], s.secondG[1], y[1], count);
    writeRun (s.second[0], mask, s.w0, y[0], count);
    writeRun (s.second[1], mask, s.w0, y[1], count);
    s.apPos = s.apEnd;
    s.delayPos = s.delayEnd;
    s.lines.wi = (s.w0 + (uint32_t) count) & mask;
}

inline void PlateNetwork::runSamples (Stretch& s, const float* input, int count) noexcept
{
    // The tank a sample at a time, for stretches where a read may reach a sample the stretch
    // itself writes (short lines, or a read position close to the write position).
    SharedLines& lines = s.lines;
    float* const modAp0 = s.modAp[0];
    float* const modAp1 = s.modAp[1];
    float* const first0 = s.first[0];
    float* const first1 = s.first[1];
    float* const secondAp0 = s.secondAp[0];
    float* const secondAp1 = s.secondAp[1];
    float* const second0 = s.second[0];
    float* const second1 = s.second[1];
    const Lanes modG = s.modG, secondG = s.secondG;
    DampingLanes d;
    d.load (sections);
    for (int n = 0; n < count; ++n)
    {
        const uint32_t w = lines.wi;
        const float x = input[n];

        const float out0 = lines.read (second0, s.secondLength[0]) * s.cross[0].next();
        const float out1 = lines.read (second1, s.secondLength[1]) * s.cross[1].next();
        const Lanes fed { x + out1, x + out0, 0.0f, 0.0f };

        // Modulated all-pass (ReverbAllPass::processWithDelayed).
        const Lanes delayed = lines.readModulatedPair (modAp0, modAp1, s.apPos);
        s.apPos += s.apStep;
        const Lanes v = flushLanes (fed - modG * delayed);
        modAp0[w] = v[0];
        modAp1[w] = v[1];
        const Lanes ap = delayed + modG * v;

        // Modulated delay, then the four damping sections.
        Lanes y = lines.readModulatedPair (first0, first1, s.delayPos);
        s.delayPos += s.delayStep;
        first0[w] = ap[0];
        first1[w] = ap[1];
        y = d.step (y);

        // Second all-pass and delay.
        const Lanes dl { lines.read (secondAp0, s.secondApDelay[0]), lines.read (secondAp1, s.secondApDelay[1]), 0.0f, 0.0f };
        const Lanes v2 = flushLanes (y - secondG * dl);
        secondAp0[w] = v2[0];
        secondAp1[w] = v2[1];
        y = dl + secondG * v2;
        second0[w] = y[0];
        second1[w] = y[1];
        lines.wi = (w + 1) & lines.mask;
    }
    d.store (sections);
}

inline void PlateNetwork::endStretch (const Stretch& s, float* left, float* right, int count) noexcept
{
    // The output taps, read as after each sample's writes (at the next write position). Every tap
    // is shorter than the lines by more than a stretch (see setup), so a later write of the
    // stretch never lands where an earlier sample reads: the taps can wait for the whole stretch.
    float outL[stretchLimit], outR[stretchLimit];
    const float* const leftLines[7] = { s.first[1], s.first[1], s.secondAp[1], s.second[1], s.first[0], s.secondAp[0], s.second[0] };
    const float* const rightLines[7] = { s.first[0], s.first[0], s.secondAp[0], s.second[0], s.first[1], s.secondAp[1], s.second[1] };
    if (tapsBetweenSamples)
    {
        sumTapsBetweenSamples (leftLines, leftTaps, leftFractions, s.w0 + 1u, s.lines.mask, tapScale, count, outL);
        sumTapsBetweenSamples (rightLines, rightTaps, rightFractions, s.w0 + 1u, s.lines.mask, tapScale, count, outR);
    }
    else
    {
        sumTaps (leftLines, leftTaps, s.w0 + 1u, s.lines.mask, tapScale, count, outL);
        sumTaps (rightLines, rightTaps, s.w0 + 1u, s.lines.mask, tapScale, count, outR);
    }
    control.outputStretch (outL, outR, left, right, count);

    tankWrite = s.lines.wi;
    halves[0].crossGain = s.cross[0];
    halves[1].crossGain = s.cross[1];
    lfoLanes.position[0] = Lanes { s.apPos[0], s.apPos[1], s.delayPos[0], s.delayPos[1] };
}

void PlateNetwork::runStretch (float* left, float* right, const float* input, int count) noexcept
{
    for (; count > stretchLimit; count -= stretchLimit, left += stretchLimit, right += stretchLimit, input += stretchLimit)
        runStretch (left, right, input, stretchLimit);
    if (count <= 0)
        return;

    Stretch s = beginStretch();
    float apAt[2][stretchLimit + 8], delayAt[2][stretchLimit + 8];
    stretchReadPositions (s, apAt, delayAt, count);
    // The stretch can run stage by stage when no read of the tank's lines but the damping's
    // reaches a sample written within the stretch.
    const uint32_t size = s.lines.mask + 1u;
    const int secondLength0 = s.secondLength[0], secondLength1 = s.secondLength[1];
    const bool staged = secondLength0 >= count && secondLength1 >= count && (int64_t) secondLength0 + count <= (int64_t) size
                        && (int64_t) secondLength1 + count <= (int64_t) size && readsBeforeStretch (apAt[0], count, size)
                        && readsBeforeStretch (apAt[1], count, size) && readsBeforeStretch (delayAt[0], count, size)
                        && readsBeforeStretch (delayAt[1], count, size);
    if (staged)
        runStaged (s, input, apAt, delayAt, count);
    else
        runSamples (s, input, count);
    endStretch (s, left, right, count);
}

std::array<ReverbLine*, 12> PlateNetwork::allLines() noexcept
{
    return { &diffusers[0].line,          &diffusers[1].line,         &diffusers[2].line,          &diffusers[3].line,
             &halves[0].modAllPass.line,  &halves[1].modAllPass.line, &halves[0].firstDelay,       &halves[1].firstDelay,
             &halves[0].secondAllPass.line, &halves[1].secondAllPass.line, &halves[0].secondDelay, &halves[1].secondDelay };
}

void PlateNetwork::moveOwedModulation() noexcept
{
    runSettledLfos (lfoLanes, control.owedSamples, control.countdown);
    control.owedSamples = 0;
}

void PlateNetwork::skip (int numSamples) noexcept
{
    if (numSamples <= 0)
        return;
    // The four LFOs in one vector over the whole block, stepped as the sample loop adds so that the read
    // positions land where it would leave them; the gains ramp only while a new design ramps in.
    auto& lanes = lfoLanes;
    if (control.restingAsleep)
    {
        if (control.owe (numSamples))
            moveOwedModulation();
        return;
    }
    bool ramping = false;
    for (const auto& half : halves)
        ramping = ramping || half.crossGain.step != 0.0f;
    for (int i = 0; i < 8; ++i)
        ramping = ramping || sections.poleStep[i] != 0.0f || sections.gainStep[i] != 0.0f;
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
            {
                for (auto& half : halves)
                    half.crossGain.value = addRepeatedly (half.crossGain.value, half.crossGain.step, count);
                for (int i = 0; i < 8; ++i)
                {
                    sections.pole[i] = addRepeatedly (sections.pole[i], sections.poleStep[i], count);
                    sections.gain[i] = addRepeatedly (sections.gain[i], sections.gainStep[i], count);
                }
            }
            control.matrixA = addRepeatedly (control.matrixA, control.stepA, count);
            control.matrixB = addRepeatedly (control.matrixB, control.stepB, count);
        });
    control.restingAsleep = resting;
}

void PlateNetwork::process (float* left, float* right, int numSamples, const float* params) noexcept
{
    if (numSamples <= 0 || halves[0].secondDelay.buffer.empty())
        return;
    if (control.owedSamples > 0)
        moveOwedModulation();
    control.beginBlock (params);
    // The input stage only feeds the tank and no control moves it, so it runs a chunk ahead of it.
    for (int done = 0; done < numSamples; done += inputChunk)
    {
        float* const l = left + done;
        float* const r = right + done;
        const int chunk = std::min (inputChunk, numSamples - done);
        diffuseInput (bandwidth, diffusers, 4, l, r, diffused, chunk);
        control.runStretches (
            chunk, [this] { controlUpdate(); },
            [this, l, r] (int start, int count) { runStretch (l + start, r + start, diffused + start, count); });
    }
}
} // namespace kt::dsp
