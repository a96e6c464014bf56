/*
 * Holds the mixing and modulation kernels to plain scalar arithmetic at each vector width the
 * processor can run. Every test walks the table that widths() returns, so one set of cases serves
 * both the four-wide and the eight-wide forms. Inputs mix ordinary values with signed zeros, NaNs,
 * infinities and denormals, in lengths that often leave a remainder after the last whole vector.
 * The arithmetic is compared by bits rather than by tolerance, because a changed order of
 * operations shows only in the last bit. The mixing kernels also keep an all-or-nothing rule: on a
 * refused block they return false and leave outputs and peak as they were.
 */
#include "engine/MixKernels.h"
#include "engine/MixKernelsAvx2.h"
#include "core/Avx2Dispatch.h"
#include "support/SameBits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace kt
{
namespace
{
using kt::test::sameBits;

// The kernels at each width this processor runs: the four-wide baseline, and the eight-wide AVX2 forms.
struct Width
{
    const char* name;
    // Adds (input + offset) * gain to the two output arrays and raises the peak, provided both
    // channels stay within the limit passed just before the outputs; the result tells whether the
    // block was mixed.
    bool (*mixSteady) (const float*, const float*, int, float, float, float, float, float, float*, float*, float&) noexcept;
    // The third input is a factor for each sample, applied after the offset and before the gain.
    bool (*mixFading) (const float*, const float*, const float*, int, float, float, float, float, float, float*, float*, float&) noexcept;
    // The bound is inclusive and holds for both signs; a NaN in either array gives false.
    bool (*allWithin) (const float*, const float*, int, float) noexcept;
    // Compares as floats, so -0 equals +0 and a NaN is unequal even to itself, unlike allSameBits,
    // which compares representations.
    bool (*allEqual) (const float*, int, float) noexcept;
    bool (*allSameBits) (const float*, int) noexcept;
    // Returns an integer so that denormals and NaNs keep their exact place in the order; the bool
    // asks for NaNs to be left out.
    int32_t (*topMagnitudeBits) (const float*, const float*, int, bool) noexcept;
    // Overwrites the destination, whereas addInto adds to what it already holds.
    void (*sumInto) (float*, const float*, const float*, int) noexcept;
    void (*addInto) (float*, const float*, int) noexcept;
    void (*scaleInto) (float*, const float*, float, int) noexcept;
    // Writes start + input * amount, the start value being the float before the input; scaleInto
    // writes the bare product and addScaled adds the product to the destination.
    void (*scaleOnto) (float*, float, const float*, float, int) noexcept;
    void (*addScaled) (float*, const float*, float, int) noexcept;
};

// Gives one row for each width, the baseline first, so a failure message can name the width that
// broke.
std::vector<Width> widths()
{
    // Rows are filled by position. Most fields differ in type, so a misplaced kernel fails to
    // compile, but scaleInto and addScaled share one signature and would swap silently.
    std::vector<Width> w { { "four", &mix::mixSteady<>, &mix::mixFading<>, &mix::allWithin<>, &mix::allEqual<>, &mix::allSameBits<>, &mix::topMagnitudeBits<>, &mix::sumInto<>, &mix::addInto<>,
                           &mix::scaleInto<>, &mix::scaleOnto<>, &mix::addScaled<> } };
    // The eight-wide forms use AVX2 instructions, which fault on a processor that lacks them, so
    // their row is added only after this check.
    if (simd::processorHasAvx2)
        w.push_back ({ "eight", &mix::mixSteadyEight, &mix::mixFadingEight, &mix::allWithinEight, &mix::allEqualEight, &mix::allSameBitsEight, &mix::topMagnitudeBitsEight,
                       &mix::sumIntoEight,
                       &mix::addIntoEight, &mix::scaleIntoEight, &mix::scaleOntoEight, &mix::addScaledEight });
    return w;
}

// The plain per-sample arithmetic the vector loops stand for (with a fade: the stolen voice's).
bool mixByHand (const float* outL, const float* outR, int n, float offL, float offR, float gainL, float gainR, float limit,
                float* left, float* right, float& peak, const float* fade = nullptr)
{
    // Results are gathered here first, so that a bad value late in the block can still return
    // false with nothing written to the outputs.
    std::vector<float> l ((size_t) n), r ((size_t) n);
    float p = peak;
    for (int i = 0; i < n; ++i)
    {
        // The order is offset, fade, gain. Float arithmetic is not associative, so multiplying
        // fade and gain together first could change the last bit and break the comparison.
        l[(size_t) i] = fade != nullptr ? gainL * ((outL[i] + offL) * fade[i]) : gainL * (outL[i] + offL);
        r[(size_t) i] = fade != nullptr ? gainR * ((outR[i] + offR) * fade[i]) : gainR * (outR[i] + offR);
        const float al = std::fabs (l[(size_t) i]), ar = std::fabs (r[(size_t) i]);
        // Written as a negated "within" because comparisons with NaN are false: a NaN lands in the
        // refusal here, while a test for al > limit would let it through.
        if (! (al <= limit && ar <= limit))
            return false;
        const float level = al > ar ? al : ar;
        // The peak continues from the caller's value. A start of 5.0 survives a block whose
        // loudest sample is about 2.6, and a start of -1.0 gives way to the first level.
        p = p > level ? p : level;
    }
    for (int i = 0; i < n; ++i)
    {
        left[i] += l[(size_t) i];
        right[i] += r[(size_t) i];
    }
    peak = p;
    return true;
}

TEST (MixKernels, SteadyMixMatchesPlainArithmeticBitForBit)
{
    struct Case
    {
        int n;
        float offL, offR, gainL, gainR, startPeak;
    };
    // The lengths cover whole vectors (64), a remainder at both widths (61 leaves one sample after
    // fours and five after eights; 17 leaves one after either) and blocks shorter than any vector
    // (3 and 2). The largest result is about 3 * 1.414 = 4.2, well inside the limit of 16.
    const Case cases[] = {
        { 64, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f },      { 61, 0.0f, -0.0f, 0.7071f, 1.2247f, 0.25f },
        { 3, 0.0f, 0.0f, 1.41421356f, 0.0f, 0.0f }, { 2, -0.0f, 0.0f, 0.3f, 1.3f, 5.0f },
        { 17, 0.0f, 0.0f, -1.0f, 0.5f, -1.0f },
    };
    for (const auto& width : widths())
    for (const bool faded : { false, true })
    for (const auto& c : cases)
    {
        std::vector<float> outL ((size_t) c.n), outR ((size_t) c.n), base ((size_t) c.n), fade ((size_t) c.n);
        float gain = 1.0f;
        for (int i = 0; i < c.n; ++i)
        {
            outL[(size_t) i] = std::sin (0.37f * (float) i) * 3.0f;
            outR[(size_t) i] = i % 5 == 0 ? -0.0f : std::cos (0.11f * (float) i) * 2.0f;
            base[(size_t) i] = 0.01f * (float) i - 0.2f;
            gain -= 1.0f / 72.0f; // a steal's fade, one subtraction a sample, down to about 0.1
            fade[(size_t) i] = gain;
        }
        // Outputs start from a non-zero ramp, so a kernel that overwrote instead of adding would
        // fail.
        auto left = base, right = base, leftRef = base, rightRef = base;
        float peak = c.startPeak, peakRef = c.startPeak;
        const bool mixed = faded ? width.mixFading (outL.data(), outR.data(), fade.data(), c.n, c.offL, c.offR, c.gainL, c.gainR,
                                                    16.0f, left.data(), right.data(), peak)
                                 : width.mixSteady (outL.data(), outR.data(), c.n, c.offL, c.offR, c.gainL, c.gainR, 16.0f,
                                                    left.data(), right.data(), peak);
        const bool mixedRef = mixByHand (outL.data(), outR.data(), c.n, c.offL, c.offR, c.gainL, c.gainR, 16.0f,
                                         leftRef.data(), rightRef.data(), peakRef, faded ? fade.data() : nullptr);
        // Checks the case itself: it must be in range for the reference before the kernel's output
        // means anything.
        ASSERT_TRUE (mixedRef) << c.n;
        EXPECT_TRUE (mixed) << width.name << " " << c.n << (faded ? " faded" : "");
        EXPECT_TRUE (sameBits (peak, peakRef)) << width.name << " " << c.n << ": " << peak << " vs " << peakRef;
        for (int i = 0; i < c.n; ++i)
        {
            ASSERT_TRUE (sameBits (left[(size_t) i], leftRef[(size_t) i])) << width.name << " " << c.n << " sample " << i;
            ASSERT_TRUE (sameBits (right[(size_t) i], rightRef[(size_t) i])) << width.name << " " << c.n << " sample " << i;
        }
    }
}

TEST (MixKernels, AnyValueOutOfRangeOrNotFiniteWritesNothing)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Where the bad value sits: inside a vector of four or eight, or in the tail.
    for (const auto& width : widths())
    for (int at : { 0, 5, 60, 62 })
        for (float bad : { 16.5f, -40.0f, nan, inf })
        {
            // The bad value goes on the right only, with the left in range throughout, so a kernel
            // that wrote one channel before checking the other would be caught by the left's 1.0.
            std::vector<float> outL (63, 0.5f), outR (63, -0.5f), left (63, 1.0f), right (63, 2.0f);
            outR[(size_t) at] = bad;
            float peak = 0.125f;
            EXPECT_FALSE (width.mixSteady (outL.data(), outR.data(), 63, 0.0f, 0.0f, 1.0f, 1.0f, 16.0f, left.data(),
                                           right.data(), peak))
                << width.name << " " << at << " " << bad;
            const std::vector<float> fade (63, 0.5f);
            // The fade halves the samples, so the limit is halved too: 16.5 becomes 8.25, which
            // exceeds 8 but would have passed under 16.
            EXPECT_FALSE (width.mixFading (outL.data(), outR.data(), fade.data(), 63, 0.0f, 0.0f, 1.0f, 1.0f, 8.0f,
                                           left.data(), right.data(), peak))
                << width.name << " faded " << at << " " << bad;
            // One check after both refused calls is enough, since neither may touch the peak.
            EXPECT_EQ (peak, 0.125f);
            for (size_t i = 0; i < 63; ++i)
            {
                ASSERT_EQ (left[i], 1.0f);
                ASSERT_EQ (right[i], 2.0f);
            }
            EXPECT_FALSE (width.allWithin (outL.data(), outR.data(), 63, 16.0f)) << width.name << " " << at << " " << bad;
        }
}

TEST (MixKernels, RangeAndEqualityChecks)
{
    for (const auto& width : widths())
    {
        SCOPED_TRACE (width.name);
        const float nan = std::numeric_limits<float>::quiet_NaN();
        std::vector<float> a (13, 100.0f), b (13, -100.0f);
        // Values exactly at the bound, +100 on one side and -100 on the other, still count as
        // within.
        EXPECT_TRUE (width.allWithin (a.data(), b.data(), 13, 100.0f));
        // Index 12 is the last of 13, past the whole vectors at both widths.
        a[12] = 100.001f;
        EXPECT_FALSE (width.allWithin (a.data(), b.data(), 13, 100.0f));
        // Puts the large value back in range so that the NaN planted next is the only reason left
        // for a false result.
        a[12] = 1.0f;
        b[2] = nan;
        EXPECT_FALSE (width.allWithin (a.data(), b.data(), 13, 100.0f));

        std::vector<float> pans (9, 0.25f);
        EXPECT_TRUE (width.allEqual (pans.data(), 9, 0.25f));
        for (size_t at : { (size_t) 1, (size_t) 8 })
        {
            auto p = pans;
            // Only three float steps above 0.25, so a comparison with even a small tolerance would
            // fail here.
            p[at] = 0.2500001f;
            EXPECT_FALSE (width.allEqual (p.data(), 9, 0.25f)) << at;
        }
        std::vector<float> nans (8, nan);
        // Equal bits are not enough here: allSameBits accepts a run of one NaN, as its own test
        // shows, but this check must refuse it.
        EXPECT_FALSE (width.allEqual (nans.data(), 8, nan));
    }
}

// A stretch counts as one value only when every sample has the first one's bits: a sign of zero, a last
// bit or a NaN anywhere (in a vector or in the tail) tells it apart.
TEST (MixKernels, SameBitsCheckSeesEveryDifference)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        const char* what;
        int n;
        float first, other; // every sample is first, but for one at `at` that is other
        int at;             // -1: none differs
        bool same;
    };
    // Float equality would get several rows wrong: it takes -0 and +0 as equal and a NaN as
    // different from itself. Where the first sample differs, index 0 is the odd one, so the value
    // the others are compared with has changed rather than one of the others.
    const Case cases[] = {
        { "all alike", 64, 0.55f, 0.55f, -1, true },
        { "all zero", 61, 0.0f, 0.0f, -1, true },
        { "one sample", 1, 0.3f, 0.3f, -1, true },
        { "a last bit in a vector", 64, 0.55f, std::nextafter (0.55f, 1.0f), 13, false },
        { "a last bit in the tail", 63, 0.55f, std::nextafter (0.55f, 0.0f), 62, false },
        { "minus zero among zeros", 64, 0.0f, -0.0f, 40, false },
        { "zero after minus zero", 9, -0.0f, 0.0f, 8, false },
        { "the first sample differs", 16, 1.0f, 2.0f, 0, false },
        { "NaN everywhere", 8, nan, nan, -1, true },
        { "NaN once", 24, 0.25f, nan, 17, false },
        { "sign bit only on a big value", 32, 3.0e38f, -3.0e38f, 31, false },
    };
    for (const auto& width : widths())
        for (const auto& c : cases)
        {
            std::vector<float> a ((size_t) c.n, c.first);
            if (c.at >= 0)
                a[(size_t) c.at] = c.other;
            EXPECT_EQ (width.allSameBits (a.data(), c.n), c.same) << width.name << ": " << c.what;
        }
}

// The block's largest magnitude as float bits, as the plain loop over |x|'s bits takes it: NaNs left
// out or counted above infinity, denormals as themselves, wherever the value sits (vector or tail).
TEST (MixKernels, TopMagnitudeMatchesThePlainLoop)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Seven times the smallest denormal has the integer 7 as its bits, so a kernel that flushed
    // denormals to zero would return 0 and be noticed.
    const float tiny = std::numeric_limits<float>::denorm_min() * 7.0f;
    const auto plain = [] (const std::vector<float>& l, const std::vector<float>& r, bool skipNaN)
    {
        int32_t top = 0;
        for (size_t i = 0; i < l.size(); ++i)
            for (const float x : { l[i], r[i] })
            {
                uint32_t bits;
                std::memcpy (&bits, &x, sizeof (bits));
                // With the sign bit cleared, float bits read as an integer grow with the
                // magnitude: 1.0 is 0x3f800000, 2.0 is 0x40000000, infinity is 0x7f800000 and NaNs
                // lie above it. An integer maximum is therefore enough.
                const int32_t m = (int32_t) (bits & 0x7fffffffu);
                // The comparison is strict, so infinity still counts when NaNs are skipped; a
                // skipped NaN contributes 0 and cannot lower the top.
                top = std::max (top, skipNaN && m > 0x7f800000 ? 0 : m);
            }
        return top;
    };
    struct Case
    {
        const char* what;
        int n;
        bool silent;   // zeros (minus zeros on the left) instead of a quiet sine on both sides
        float planted; // put at `at` on the right (at -1: nothing)
        int at;
    };
    // Planted values of ordinary size exceed the 0.5 peak of the background, so each decides the
    // result. Negative ones need the sign bit masked, as do the minus zeros in the silent rows,
    // whose result must be 0 when nothing is planted.
    const Case cases[] = {
        { "loud sample in a vector", 512, false, -3.5f, 100 }, { "loud sample in the tail", 61, false, 2.75f, 60 },
        { "NaN", 64, false, nan, 9 },                            { "NaN in the tail", 13, false, -nan, 12 },
        { "infinity", 64, false, -inf, 33 },                     { "shorter than a vector", 3, false, 0.9f, 2 },
        { "silence with a denormal", 40, true, tiny, 17 },      { "nothing but zeros", 24, true, 0.0f, -1 },
    };
    for (const auto& width : widths())
        for (const auto& c : cases)
        {
            std::vector<float> l ((size_t) c.n), r ((size_t) c.n);
            for (int i = 0; i < c.n; ++i)
            {
                l[(size_t) i] = c.silent ? -0.0f : 0.25f * std::sin (0.3f * (float) i);
                r[(size_t) i] = c.silent ? 0.0f : 0.5f * std::cos (0.7f * (float) i);
            }
            if (c.at >= 0)
                r[(size_t) c.at] = c.planted;
            for (const bool skipNaN : { true, false })
                EXPECT_EQ (width.topMagnitudeBits (l.data(), r.data(), c.n, skipNaN), plain (l, r, skipNaN))
                    << width.name << ": " << c.what << (skipNaN ? ", NaN left out" : ", NaN counted");
        }
}

// Port sums add in the order of the per-sample sum, -0 inputs included ((0 + -0) is +0), up to any length.
TEST (MixKernels, PortSumsMatchThePerSampleSumBitForBit)
{
    for (const auto& width : widths())
        for (const int n : { 1, 7, 8, 13, 64 })
        {
            std::vector<float> a ((size_t) n), b ((size_t) n), c ((size_t) n);
            for (int i = 0; i < n; ++i)
            {
                a[(size_t) i] = i % 3 == 0 ? -0.0f : std::sin (0.7f * (float) i);
                b[(size_t) i] = i % 4 == 1 ? -0.0f : 1.0e-3f * std::cos (1.3f * (float) i);
                // Ten million times larger than the other inputs: floats near 1e7 lie 0.5 to 1
                // apart, so adding b to c before a could round to different bits.
                c[(size_t) i] = 1.0e7f * std::sin (0.2f * (float) i + 0.1f);
            }
            // The filler of 99 must vanish, since sumInto writes its destination without reading
            // it.
            std::vector<float> sum ((size_t) n, 99.0f);
            width.sumInto (sum.data(), a.data(), b.data(), n);
            width.addInto (sum.data(), c.data(), n);
            for (int i = 0; i < n; ++i)
            {
                // Starts from +0 as a running sum does. At i = 9 both inputs are -0, and (0 + -0)
                // + -0 is +0, while -0 + -0 alone would be -0.
                float expected = (0.0f + a[(size_t) i]) + b[(size_t) i];
                expected += c[(size_t) i];
                ASSERT_TRUE (sameBits (sum[(size_t) i], expected)) << width.name << " " << n << " sample " << i;
            }
        }
}

// The route terms of a stretch: first terms (octave and linear) and a later one added, against the
// plain per-sample loops, over values whose products round, overflow, vanish or are not numbers.
TEST (MixKernels, RouteTermsMatchThePerSampleArithmeticBitForBit)
{
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    struct Term
    {
        float start, amount;
    };
    // The amounts reach different corners: 1e9 * 1e30 overflows to infinity, -3.7e-39 is itself a
    // denormal, and infinity times the -0 samples gives NaN.
    const Term terms[] { { 700.0f, 2.5f }, { -0.0f, -0.0f }, { 0.0f, 1.0e30f }, { 1.0e-3f, -3.7e-39f }, { -5.0f, inf } };
    for (const auto& width : widths())
        for (const auto& term : terms)
            for (const int n : { 1, 7, 8, 13, 64 })
            {
                std::vector<float> a ((size_t) n), b ((size_t) n);
                for (int i = 0; i < n; ++i)
                {
                    a[(size_t) i] = i % 5 == 0 ? -0.0f : i % 11 == 3 ? nan : 1.0e9f * std::sin (0.7f * (float) i);
                    b[(size_t) i] = i % 6 == 2 ? -inf : std::cos (1.3f * (float) i) * 0.1f;
                }
                std::vector<float> octaves ((size_t) n, 99.0f), linear ((size_t) n, 99.0f);
                width.scaleInto (octaves.data(), a.data(), term.amount, n);
                width.scaleOnto (linear.data(), term.start, a.data(), term.amount, n);
                // The scaled amount is rounded to a float before it meets the samples, and the
                // reference brackets it the same way; b * 0.37 * amount would round in another
                // order.
                width.addScaled (linear.data(), b.data(), 0.37f * term.amount, n);
                for (int i = 0; i < n; ++i)
                {
                    const float expectedOctaves = a[(size_t) i] * term.amount;
                    // Product and sum are separate steps as written; a kernel that fused them
                    // would round once and could differ in the last bit.
                    float expectedLinear = term.start + a[(size_t) i] * term.amount;
                    expectedLinear += b[(size_t) i] * (0.37f * term.amount);
                    // Which of two NaNs a sum keeps depends on the order the compiler gives its
                    // operands (a vector form and a plain loop may differ there): a NaN must stay a
                    // NaN; every other value must keep its bits.
                    const auto same = [] (float x, float y) { return sameBits (x, y) || (std::isnan (x) && std::isnan (y)); };
                    ASSERT_TRUE (same (octaves[(size_t) i], expectedOctaves)) << width.name << " " << n << " sample " << i;
                    ASSERT_TRUE (same (linear[(size_t) i], expectedLinear)) << width.name << " " << n << " sample " << i;
                }
            }
}

} // namespace
} // namespace kt
