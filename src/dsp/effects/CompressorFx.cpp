#include "dsp/effects/CompressorFx.h"
#include "patch/EffectParams.h"

#include "core/Lanes.h"
#include "core/Avx2Dispatch.h"
#include "dsp/effects/FxHelpers.h"
#include "dsp/blocks/BiquadStagePair.h"
#include "dsp/blocks/FloatLog10.h"
#include "dsp/blocks/SignalFunctions.h"
#include "dsp/simd/FloatExp.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>
#include <utility>

namespace kt
{
namespace
{
float levelDb (float magnitude) noexcept
{
    return magnitude > 1.0e-6f ? 20.0f * dsp::log10Float (magnitude) : -120.0f;
}

// Four float lanes; each operation works lane by lane with plain IEEE single arithmetic.
using Lanes = simd::Vec4f;

using StagePair = dsp::BiquadStagePair;

#if defined(__x86_64__) || defined(__i386__)
using Wide = simd::Vec8f;

// Two pairs' coefficients and states side by side: lanes 0-3 the first pair's, 4-7 the second's.
struct WideStages
{
    Wide b0, b1, b2, a1, a2, z1, z2;
};

[[gnu::target ("avx2"), gnu::always_inline]] inline Wide joined (Lanes a, Lanes b) noexcept
{
    Wide w;
    std::memcpy (&w, &a, sizeof (a));
    std::memcpy (reinterpret_cast<char*> (&w) + sizeof (a), &b, sizeof (b));
    return w;
}

[[gnu::target ("avx2"), gnu::always_inline]] inline void split (Wide w, Lanes& a, Lanes& b) noexcept
{
    std::memcpy (&a, &w, sizeof (a));
    std::memcpy (&b, reinterpret_cast<const char*> (&w) + sizeof (a), sizeof (b));
}

[[gnu::target ("avx2"), gnu::always_inline]] inline WideStages joined (const StagePair& a, const StagePair& b) noexcept
{
    return { joined (a.b0, b.b0), joined (a.b1, b.b1), joined (a.b2, b.b2), joined (a.a1, b.a1),
             joined (a.a2, b.a2), joined (a.z1, b.z1), joined (a.z2, b.z2) };
}

// StagePair::process, eight lanes at a time.
[[gnu::target ("avx2"), gnu::always_inline]] inline Wide processWide (WideStages& s, Wide x) noexcept
{
    const Wide y = s.b0 * x + s.z1;
    s.z1 = s.b1 * x - s.a1 * y + s.z2;
    s.z2 = s.b2 * x - s.a2 * y;
    return y;
}

// The band split of n samples (at most 64) with the low band's compensation and the upper split,
// which both follow the first split, side by side in one eight-lane vector: pairs 2 and 4, then
// 3 and 5. Lane by lane the operations of the four-lane loop.
[[gnu::target ("avx2")]] void splitBandsEight (StagePair* pairs, const float* l, const float* r, int n,
                                               float (*band)[2][64]) noexcept
{
    WideStages first = joined (pairs[2], pairs[4]), second = joined (pairs[3], pairs[5]);
    for (int i = 0; i < n; ++i)
    {
        const float inL = l[i];
        const float inR = r[i];
        const Lanes s = pairs[1].process (pairs[0].process (Lanes { inL, inR, inL, inR }));
        const Wide y = processWide (second, processWide (first, Wide { s[0], s[1], s[0], s[1], s[2], s[3], s[2], s[3] }));
        band[0][0][i] = y[0] + y[2];
        band[0][1][i] = y[1] + y[3];
        band[1][0][i] = y[4];
        band[1][1][i] = y[5];
        band[2][0][i] = y[6];
        band[2][1][i] = y[7];
    }
    split (first.z1, pairs[2].z1, pairs[4].z1);
    split (first.z2, pairs[2].z2, pairs[4].z2);
    split (second.z1, pairs[3].z1, pairs[5].z1);
    split (second.z2, pairs[3].z2, pairs[5].z2);
}
#endif

float smoothingCoefficient (double seconds, double sampleRate) noexcept
{
    return 1.0f - std::exp ((float) (-1.0 / (seconds * sampleRate)));
}
} // namespace

// ---------------------------------------------------------------------------------------------

void CompressorFx::prepare (int blockSize, double rate)
{
    juce::ignoreUnused (blockSize);
    sampleRate = rate;
    reset();
}

void CompressorFx::reset()
{
    reduction = 0.0f;
    blockPeak = -120.0f;
}

float CompressorFx::targetReduction (float over, float slope) noexcept
{
    if (over >= 3.0f)
        return over * slope;
    if (over > -3.0f)
        return slope * (over + 3.0f) * (over + 3.0f) / 12.0f;
    return 0.0f;
}

void CompressorFx::process (float* left, float* right, int numSamples, const float* params, double bpm)
{
    juce::ignoreUnused (bpm);
    blockPeak = -120.0f;
    const float threshold = params[CompressorParam::threshold];
    const float ratio = params[CompressorParam::ratio];
    const double attack = params[CompressorParam::attack] > 0.1f ? params[CompressorParam::attack] * 0.001 : 0.0001;
    const double release = params[CompressorParam::release] > 10.0f ? params[CompressorParam::release] * 0.001 : 0.01;
    const float kAttack = smoothingCoefficient (attack, sampleRate);
    const float kRelease = smoothingCoefficient (release, sampleRate);
    const float slope = ratio > 1.0f ? 1.0f - 1.0f / ratio : 0.0f;
    const float makeup = dsp::dbToGain (params[CompressorParam::makeup]);
    const float mix = params[CompressorParam::mix];

    // A magnitude under quietBelow is more than 3 dB under the threshold (with a margin of 1e-4,
    // far more than the rounding of the level), where the target is 0: its level is not needed
    // but for the block's peak, taken once from the largest such magnitude.
    // (A threshold far under the parameter's range would put silence's -120 dB near it: no shortcut.)
    const float quietBelow = threshold >= -100.0f ? (float) (std::pow (10.0, (threshold - 3.0) / 20.0) * (1.0 - 1.0e-4)) : 0.0f;

    // In chunks, in passes: the magnitudes, then the targets (the levels of the loud samples), then
    // the reduction's own recursion sample by sample, then the gains of the reductions (ten to the
    // power of the reduction over -20, several at a time) and the mix. Lane by lane each pass makes
    // the operations of the sample loop.
    using simd::Lanes4;
    constexpr int chunk = 64;
    alignas (16) float work[chunk];
    alignas (16) float reductions[chunk];
    alignas (16) float gains[chunk];
    Lanes4 quietTop = Lanes4::zero();
    float quietPeak = 0.0f;
    float r = reduction;
    for (int done = 0; done < numSamples; done += chunk)
    {
        const int n = std::min (chunk, numSamples - done);
        float* const l = left + done;
        float* const rr = right + done;
        const int whole = n & ~3;

        // std::max (|l|, |r|); the quiet magnitudes are never NaN, so their largest is the same in any order.
        for (int i = 0; i < whole; i += 4)
        {
            const Lanes4 magnitude = simd::max (abs (Lanes4::loadu (rr + i)), abs (Lanes4::loadu (l + i)));
            magnitude.store (work + i);
            quietTop = simd::max (quietTop, keepWhere (magnitude < quietBelow, magnitude));
        }
        for (int i = whole; i < n; ++i)
        {
            work[i] = std::max (std::abs (l[i]), std::abs (rr[i]));
            if (work[i] < quietBelow)
                quietPeak = std::max (quietPeak, work[i]);
        }

        for (int i = 0; i < n; ++i)
        {
            float target = 0.0f;
            if (! (work[i] < quietBelow))
            {
                const float level = levelDb (work[i]);
                blockPeak = std::max (blockPeak, level);
                target = targetReduction (level - threshold, slope);
            }
            r += (target - r) * (r < target ? kAttack : kRelease);
            reductions[i] = r;
        }

        // reductionGain: 10^(-0.05 r), and 0 from 59.9 dB on (not for NaN).
        for (int i = 0; i < whole; i += 4)
            (Lanes4 (-0.05f) * Lanes4::load (reductions + i)).store (work + i);
        for (int i = whole; i < n; ++i)
            work[i] = -0.05f * reductions[i];
        dsp::tenPowerFloats (work, gains, n);

        for (int i = 0; i < whole; i += 4)
        {
            const Lanes4 gain = zeroWhere (Lanes4 (59.9f) <= Lanes4::load (reductions + i), Lanes4::load (gains + i)) * makeup;
            const Lanes4 inL = Lanes4::loadu (l + i), inR = Lanes4::loadu (rr + i);
            (inL + mix * (inL * gain - inL)).storeu (l + i);
            (inR + mix * (inR * gain - inR)).storeu (rr + i);
        }
        for (int i = whole; i < n; ++i)
        {
            const float gain = (reductions[i] >= 59.9f ? 0.0f : gains[i]) * makeup;
            l[i] = l[i] + mix * (l[i] * gain - l[i]);
            rr[i] = rr[i] + mix * (rr[i] * gain - rr[i]);
        }
    }
    reduction = r;
    alignas (16) float tops[4];
    quietTop.store (tops);
    for (const float top : tops)
        quietPeak = std::max (quietPeak, top);
    blockPeak = std::max (blockPeak, levelDb (quietPeak));
}

int CompressorFx::meters (float* out) const
{
    out[0] = reduction;
    out[1] = blockPeak;
    return 2;
}

// ---------------------------------------------------------------------------------------------

void MultibandFx::prepare (int blockSize, double rate)
{
    juce::ignoreUnused (blockSize);
    sampleRate = rate;
    reset();
}

void MultibandFx::reset()
{
    for (auto& s : stages)
        s.clearState();
    for (int b = 0; b < 3; ++b)
    {
        peak[b] = 0.0f;
        gainDb[b] = 0.0f;
    }
    lastLowSplit = lastHighSplit = -1.0f;
    still = false;
}

float MultibandFx::targetGain (float level, float above, float upThreshold, float downSlope, float upSlope) noexcept
{
    return bandTarget (level, above, upThreshold, downSlope, upSlope);
}

inline float MultibandFx::bandTarget (float level, float above, float upThreshold, float downSlope, float upSlope) noexcept
{
    if (level > above)
        return -downSlope * (level - above);
    if (level > -66.0f && level < upThreshold)
    {
        float g = std::min (18.0f, (upThreshold - level) * upSlope);
        const float fadeIn = (level + 66.0f) / 12.0f;
        if (fadeIn < 1.0f)
            g *= fadeIn;
        return g;
    }
    return 0.0f;
}

void MultibandFx::process (float* left, float* right, int numSamples, const float* params, double bpm)
{
    juce::ignoreUnused (bpm);
    const float f1 = params[MultibandParam::low_split];
    const float f2 = std::max (params[MultibandParam::high_split], 1.5f * f1);
    if (f1 != lastLowSplit || f2 != lastHighSplit)
    {
        lastLowSplit = f1;
        lastHighSplit = f2;
        for (int k : { 0, 1 })
            dsp::lowPassCoefficients (stages[k], sampleRate, f1, 0.7071);
        for (int k : { 2, 3 })
            dsp::highPassCoefficients (stages[k], sampleRate, f1, 0.7071);
        for (int k : { 4, 5, 8, 9 })
            dsp::lowPassCoefficients (stages[k], sampleRate, f2, 0.7071);
        for (int k : { 6, 7, 10, 11 })
            dsp::highPassCoefficients (stages[k], sampleRate, f2, 0.7071);
    }

    static constexpr float fallMs[3] = { 47.0f, 22.0f, 13.5f };
    static constexpr float peakMs[3] = { 30.0f, 10.0f, 5.0f };
    const float time = std::max (params[MultibandParam::time], 0.1f);
    bool anySolo = false;
    for (int b = 0; b < 3; ++b)
        anySolo = anySolo || params[multiband::bandParam (b, MultibandParam::low_solo)] >= 0.5f;

    float kFall[3], kRise[3], decay[3], downSlope[3], upSlope[3], above[3], upThreshold[3], makeup[3];
    bool on[3], audible[3];
    for (int b = 0; b < 3; ++b)
    {
        const float* p = params + multiband::bandParam (b, MultibandParam::low_on);
        kFall[b] = smoothingCoefficient (time * fallMs[b] * 0.001, sampleRate);
        kRise[b] = smoothingCoefficient (time * 282.0 * 0.001, sampleRate);
        decay[b] = std::exp ((float) (-1.0 / (peakMs[b] * 0.001 * sampleRate)));
        downSlope[b] = p[multiband::above_ratio] > 1.0f ? 1.0f - 1.0f / p[multiband::above_ratio] : 0.0f;
        upSlope[b] = p[multiband::below_ratio] > 1.0f ? 1.0f - 1.0f / p[multiband::below_ratio] : 0.0f;
        above[b] = p[multiband::above];
        upThreshold[b] = std::min (p[multiband::above], p[multiband::below]);
        makeup[b] = dsp::dbToGain (10.0f * downSlope[b] + p[multiband::gain]);
        auto& r = rest[b];
        if (! r.made || r.above != above[b] || r.upThreshold != upThreshold[b] || r.upSlope != upSlope[b])
        {
            // The bounds keep a margin of 1e-4 (about 0.0009 dB) from the thresholds, far more than
            // the rounding of the level, so a peak near a threshold still takes the exact test.
            const auto peakAt = [] (double db) { return std::pow (10.0, db / 20.0); };
            r = { true, above[b], upThreshold[b], upSlope[b], 0.0f, 0.0f, 0.0f };
            r.overAt = (float) (peakAt (above[b]) * (1.0 - 1.0e-4));
            r.under = upSlope[b] > 0.0f ? (float) std::min (peakAt (-66.0) * (1.0 - 1.0e-4), (double) r.overAt) : r.overAt;
            r.below = upSlope[b] > 0.0f ? (float) (peakAt (upThreshold[b]) * (1.0 + 1.0e-4)) : 0.0f;
        }
        on[b] = p[multiband::on] >= 0.5f;
        audible[b] = ! anySolo || p[multiband::solo] >= 0.5f;
    }
    const float kFast = smoothingCoefficient (0.001, sampleRate);
    const float outGain = dsp::dbToGain (params[MultibandParam::output]);
    const float depth = params[MultibandParam::depth];

    // The twelve stages run as six four-lane stages, both channels of two stages side by side:
    // lanes { left, right } of stage a, then of stage b, each lane doing the stage's own arithmetic.
    StagePair pairs[6] = {
        StagePair (stages[0], stages[2]),  StagePair (stages[1], stages[3]), StagePair (stages[8], stages[10]),
        StagePair (stages[9], stages[11]), StagePair (stages[4], stages[6]), StagePair (stages[5], stages[7]),
    };
    float pk[3] = { peak[0], peak[1], peak[2] };
    float gDb[3] = { gainDb[0], gainDb[1], gainDb[2] };
    // In chunks: the filters first, then each band's follower and gain (the libm calls then do
    // not break up the filter loop), then the mix; the per-sample arithmetic is unchanged.
    constexpr int chunk = 64;
    float band[3][2][chunk];
    float gain[3][chunk];
    for (int done = 0; done < numSamples; done += chunk)
    {
        const int n = std::min (chunk, numSamples - done);
        float* const l = left + done;
        float* const r = right + done;
#if defined(__x86_64__) || defined(__i386__)
        if (simd::avx2())
            splitBandsEight (pairs, l, r, n, band);
        else
#endif
        for (int i = 0; i < n; ++i)
        {
            const float inL = l[i];
            const float inR = r[i];
            // { below1 L, below1 R, above1 L, above1 R }
            const Lanes split = pairs[1].process (pairs[0].process (Lanes { inL, inR, inL, inR }));
            const Lanes lowParts = pairs[3].process (pairs[2].process (Lanes { split[0], split[1], split[0], split[1] }));
            const Lanes upper = pairs[5].process (pairs[4].process (Lanes { split[2], split[3], split[2], split[3] }));
            band[0][0][i] = lowParts[0] + lowParts[2];
            band[0][1][i] = lowParts[1] + lowParts[3];
            band[1][0][i] = upper[0];
            band[1][1][i] = upper[1];
            band[2][0][i] = upper[2];
            band[2][1][i] = upper[3];
        }

        // Each band's follower in passes, so that little is live across the libm calls: the peak,
        // the levels of the loud peaks, the gain in dB, then the linear gain.
        for (int b = 0; b < 3; ++b)
        {
            const float* bl = band[b][0];
            const float* br = band[b][1];
            float level[chunk];
            bool loud[chunk];
            int loudCount = 0;
            float p = pk[b];
            const float d = decay[b];
            const float under = rest[b].under, below = rest[b].below, overAt = rest[b].overAt;
            for (int i = 0; i < n; ++i)
            {
                p = std::max (p * d, std::max (std::abs (bl[i]), std::abs (br[i])));
                const bool atRest = p < under || (p > below && p < overAt);
                loud[i] = p > 1.0e-6f && ! atRest;
                level[loudCount] = p;
                loudCount += loud[i] ? 1 : 0;
            }
            pk[b] = p;
            // The loud peaks' levels, side by side in the order of their samples.
            dsp::log10Floats (level, level, loudCount);

            float* const db = gain[b];
            float gd = gDb[b];
            for (int i = 0, next = 0; i < n; ++i)
            {
                float target = 0.0f;
                if (loud[i])
                    target = bandTarget (20.0f * level[next++], above[b], upThreshold[b], downSlope[b], upSlope[b]);
                const float k = target >= gd ? kRise[b] : (gd > 0.0f ? kFast : kFall[b]);
                gd += (target - gd) * k;
                db[i] = gd;
            }
            gDb[b] = gd;

            if (on[b])
            {
                // The dB rule of dbToGain through exp, several at a time.
                alignas (16) float exponent[chunk];
                alignas (16) float power[chunk];
                for (int i = 0; i < n; ++i)
                    exponent[i] = db[i] * 0.11512925f;
                dsp::expFloats (exponent, power, n);
                const float m = makeup[b];
                for (int i = 0; i < n; ++i)
                    db[i] = (db[i] <= -59.9f ? 0.0f : power[i]) * m;
            }
            else
            {
                std::fill (db, db + n, 1.0f);
            }
        }

        // The mix, four samples at a time (then one): lane by lane the same sums in the same order.
        const auto mixAt = [&] (auto lanes, int i) noexcept
        {
            using L = decltype (lanes);
            const auto at = [i] (const float* row) noexcept
            {
                if constexpr (std::is_same_v<L, float>)
                    return row[i];
                else
                    return L::loadu (row + i);
            };
            L dry[2] = { L (0.0f), L (0.0f) };
            L wet[2] = { L (0.0f), L (0.0f) };
            for (int b = 0; b < 3; ++b)
            {
                if (! audible[b])
                    continue;
                const L g = at (gain[b]);
                for (int ch = 0; ch < 2; ++ch)
                {
                    const L x = at (band[b][ch]);
                    dry[ch] = dry[ch] + x;
                    wet[ch] = wet[ch] + x * g;
                }
            }
            return std::pair<L, L> { (dry[0] + depth * (wet[0] - dry[0])) * outGain,
                                     (dry[1] + depth * (wet[1] - dry[1])) * outGain };
        };
        int i = 0;
        for (; i + 4 <= n; i += 4)
        {
            const auto [outL, outR] = mixAt (simd::Lanes4 (0.0f), i);
            outL.storeu (l + i);
            outR.storeu (r + i);
        }
        for (; i < n; ++i)
        {
            const auto [outL, outR] = mixAt (0.0f, i);
            l[i] = outL;
            r[i] = outR;
        }
    }
    pairs[0].store (stages[0], stages[2]);
    pairs[1].store (stages[1], stages[3]);
    pairs[2].store (stages[8], stages[10]);
    pairs[3].store (stages[9], stages[11]);
    pairs[4].store (stages[4], stages[6]);
    pairs[5].store (stages[5], stages[7]);
    still = true;
    for (int b = 0; b < 3; ++b)
    {
        // Still, once the band levels have fallen away and the gains no longer move.
        still = still && pk[b] <= 1.0e-7f && std::abs (gDb[b] - gainDb[b]) <= 1.0e-7f;
        peak[b] = pk[b];
        gainDb[b] = gDb[b];
    }
    dsp::flushStageStates (stages, 12);
    for (auto& p : peak)
        p = dsp::flushDenormal (p);
}

int MultibandFx::meters (float* out) const
{
    for (int b = 0; b < 3; ++b)
    {
        out[b] = levelDb (peak[b]);
        out[3 + b] = gainDb[b];
    }
    return 6;
}
} // namespace kt
