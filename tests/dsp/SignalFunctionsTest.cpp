/*
 * Checks the signal building blocks against values worked out independently of them: biquad design
 * and filtering, decibel conversion, soft clipping, drive curves and the vowel table. The biquad
 * tests design a stage, turn its coefficients into a magnitude with stageMagnitude and compare
 * that with prototypeMagnitude, the analogue formula for the same type. sineGain then closes the
 * gap between coefficients and audio by running real samples through the stage. The other tests
 * feed single inputs from tables of cases and compare the results with known outputs, exactly
 * where a limit or a pass-through has to hold.
 */
#include "dsp/blocks/DriveShape.h"
#include "dsp/blocks/SignalFunctions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>

namespace
{
using kt::dsp::BiquadStage;
using cd = std::complex<double>;

constexpr double pi = std::numbers::pi;

// Magnitude of the stage's transfer function at a frequency.
double stageMagnitude (const BiquadStage& s, double hz, double rate)
{
    // The transfer function is taken on the unit circle, so z1 is a delay of one sample at this
    // frequency: at a quarter of the rate it is -90 degrees, or -i.
    const cd z1 = std::polar (1.0, -2.0 * pi * hz / rate);
    const cd z2 = z1 * z1;
    const cd num = (double) s.b0 + (double) s.b1 * z1 + (double) s.b2 * z2;
    // The leading 1 means the stage's coefficients must already be divided by a0, and the plus
    // signs fix the convention for a1 and a2. A design that stored them negated would fail here.
    const cd den = 1.0 + (double) s.a1 * z1 + (double) s.a2 * z2;
    return std::abs (num / den);
}

// The analogue prototype of each cookbook design, evaluated at the bilinear-warped frequency.
double prototypeMagnitude (unsigned type, double hz, double f0, double rate, double q, double gainDb)
{
    // Dividing by 40 instead of 20 makes A the square root of the linear gain, because the peak
    // and shelf formulas reach A * A. For 12 dB, A is about 1.995 and A * A about 3.98.
    const double A = std::pow (10.0, gainDb / 40.0);
    // The ratio of tangents undoes the frequency squeeze of the bilinear transform, so both
    // responses can be compared at the same hz. At hz == f0 it gives exactly i, the prototype's
    // corner. hz must stay below half the rate, where the tangent runs off to infinity.
    const cd s { 0.0, std::tan (pi * hz / rate) / std::tan (pi * f0 / rate) };
    const cd one { 1.0, 0.0 };
    switch (type)
    {
        case 1: return std::abs (s * s / (s * s + s / q + one));
        case 2: return std::abs ((s / q) / (s * s + s / q + one));
        // At the centre s * s + one vanishes, leaving (A / q) over 1 / (A * q), which is A * A:
        // the full gain whatever q is.
        case 3: return std::abs ((s * s + s * (A / q) + one) / (s * s + s / (A * q) + one));
        // Low shelf: as s goes to 0 this tends to A * A, the full gain, and for large s to 1. The
        // next case mirrors it.
        case 4: return std::abs (A * (s * s + (std::sqrt (A) / q) * s + A) / (A * s * s + (std::sqrt (A) / q) * s + one));
        case 5: return std::abs (A * (A * s * s + (std::sqrt (A) / q) * s + one) / (s * s + (std::sqrt (A) / q) * s + A));
        default: return std::abs (one / (s * s + s / q + one));
    }
}

// gainDb only matters for types 3 to 5; the prototypes of the other types never use A.
struct DesignCase
{
    unsigned type;
    double f0, q, gainDb;
};

TEST (BiquadCoefficients, MatchTheAnaloguePrototypesAcrossTheBand)
{
    const double rate = 48000.0;
    const DesignCase cases[] = {
        { 0, 1000.0, 0.7071, 0.0 },  { 0, 250.0, 4.0, 0.0 },    { 1, 1000.0, 0.7071, 0.0 },
        { 1, 6000.0, 2.0, 0.0 },     { 2, 2000.0, 1.5, 0.0 },   { 3, 3000.0, 1.0, 9.0 },
        { 3, 500.0, 3.0, -12.0 },    { 4, 200.0, 0.7071, 6.0 }, { 4, 800.0, 1.0, -10.0 },
        { 5, 8000.0, 0.7071, 6.0 },  { 5, 4000.0, 0.5, -18.0 },
    };
    const double probes[] = { 40.0, 120.0, 400.0, 1000.0, 2500.0, 6000.0, 11000.0, 17000.0, 22000.0 };
    for (const auto& c : cases)
    {
        BiquadStage stage;
        kt::dsp::biquadCoefficients (stage, c.type, rate, c.f0, c.q, c.gainDb);
        for (double hz : probes)
        {
            const double expected = prototypeMagnitude (c.type, hz, c.f0, rate, c.q, c.gainDb);
            const double got = stageMagnitude (stage, hz, rate);
            // The relative part alone would be too strict deep in a stop band. The 6000 Hz
            // high-pass expects only about 4e-5 at 40 Hz, where 0.2 % is under 1e-7, so the fixed
            // 2e-4 carries the check there.
            EXPECT_NEAR (got, expected, 2e-4 + 2e-3 * expected) << "type " << c.type << " f0 " << c.f0 << " at " << hz;
        }
    }
}

TEST (BiquadCoefficients, LandmarkGains)
{
    const double rate = 48000.0;
    struct Case
    {
        unsigned type;
        double f0, q, gainDb, probeHz, magnitude;
    };
    // Probes at 1 Hz and 23999 Hz stand for the two ends of the band, where a filter or shelf has
    // settled to its final gain. At the cutoff s * s + 1 is zero, so the low-pass is 1 / (s / q),
    // of magnitude q.
    const Case cases[] = {
        { 0, 1000.0, 0.7071, 0.0, 1000.0, 0.7071 }, // low-pass: q at the cutoff
        { 0, 1000.0, 0.7071, 0.0, 1.0, 1.0 },
        { 1, 1000.0, 3.0, 0.0, 1000.0, 3.0 },       // high-pass: q at the cutoff
        { 1, 1000.0, 0.7071, 0.0, 23999.0, 1.0 },
        { 2, 2000.0, 5.0, 0.0, 2000.0, 1.0 },       // band-pass peaks at 0 dB whatever q
        { 3, 3000.0, 1.0, 12.0, 3000.0, std::pow (10.0, 12.0 / 20.0) },
        { 3, 3000.0, 1.0, -12.0, 3000.0, std::pow (10.0, -12.0 / 20.0) },
        { 4, 300.0, 0.7071, 6.0, 1.0, std::pow (10.0, 6.0 / 20.0) },
        { 4, 300.0, 0.7071, 6.0, 23999.0, 1.0 },
        { 5, 5000.0, 0.7071, -9.0, 23999.0, std::pow (10.0, -9.0 / 20.0) },
        { 5, 5000.0, 0.7071, -9.0, 1.0, 1.0 },
    };
    for (const auto& c : cases)
    {
        BiquadStage stage;
        kt::dsp::biquadCoefficients (stage, c.type, rate, c.f0, c.q, c.gainDb);
        EXPECT_NEAR (stageMagnitude (stage, c.probeHz, rate), c.magnitude, 2e-3 * c.magnitude)
            << "type " << c.type << " at " << c.probeHz;
    }
}

bool sameCoefficients (const BiquadStage& a, const BiquadStage& b)
{
    // Exact comparison is intended: both stages should come from the same effective inputs. The
    // filter state is left out, since only the design is compared.
    return a.b0 == b.b0 && a.b1 == b.b1 && a.b2 == b.b2 && a.a1 == b.a1 && a.a2 == b.a2;
}

TEST (BiquadCoefficients, FrequencyIsHeldToItsRangeAndUnknownTypesGiveTheLowPass)
{
    const double rate = 44100.0;
    BiquadStage got, want;

    kt::dsp::biquadCoefficients (got, 0, rate, 0.0, 0.7, 0.0);
    kt::dsp::biquadCoefficients (want, 0, rate, 5.0, 0.7, 0.0);
    EXPECT_TRUE (sameCoefficients (got, want));

    kt::dsp::biquadCoefficients (got, 1, rate, 40000.0, 0.7, 0.0);
    // The upper limit scales with the rate: 0.49 * 44100 is 21609 Hz, just under half the rate.
    kt::dsp::biquadCoefficients (want, 1, rate, 0.49 * rate, 0.7, 0.0);
    EXPECT_TRUE (sameCoefficients (got, want));

    for (unsigned type : { 6u, 17u, 0xFFFFFFFFu })
    {
        kt::dsp::biquadCoefficients (got, type, rate, 1234.0, 2.0, 6.0);
        kt::dsp::biquadCoefficients (want, 0, rate, 1234.0, 2.0, 6.0);
        EXPECT_TRUE (sameCoefficients (got, want)) << type;
    }

    kt::dsp::highPassCoefficients (got, rate, 321.0, 0.9);
    kt::dsp::biquadCoefficients (want, 1, rate, 321.0, 0.9, 0.0);
    EXPECT_TRUE (sameCoefficients (got, want));
    kt::dsp::lowPassCoefficients (got, rate, 321.0, 0.9);
    kt::dsp::biquadCoefficients (want, 0, rate, 321.0, 0.9, 0.0);
    EXPECT_TRUE (sameCoefficients (got, want));
}

TEST (BiquadCoefficients, LeaveTheStateAlone)
{
    BiquadStage stage;
    // Four different values, so that clearing the state or swapping two entries would show. A
    // design made while sound is running must keep them, or the output would jump.
    stage.z1L = 0.1f;
    stage.z2L = 0.2f;
    stage.z1R = 0.3f;
    stage.z2R = 0.4f;
    kt::dsp::biquadCoefficients (stage, 3, 48000.0, 1000.0, 1.0, 6.0);
    EXPECT_EQ (stage.z1L, 0.1f);
    EXPECT_EQ (stage.z2L, 0.2f);
    EXPECT_EQ (stage.z1R, 0.3f);
    EXPECT_EQ (stage.z2R, 0.4f);
}

// Steady-state amplitude of a sine through the stage on one channel.
double sineGain (BiquadStage stage, double hz, double rate, bool right)
{
    double peak = 0.0;
    const int total = (int) rate; // one second; measure the second half
    for (int i = 0; i < total; ++i)
    {
        const float x = (float) std::sin (2.0 * pi * hz * i / rate);
        const float y = right ? stage.processRight (x) : stage.processLeft (x);
        // The first half second is skipped so that the filter's start-up transient cannot count as
        // the peak.
        if (i > total / 2)
            peak = std::max (peak, (double) std::abs (y));
    }
    return peak;
}

TEST (BiquadStage, ProcessingFollowsTheDesignedResponseOnEachChannel)
{
    const double rate = 48000.0;
    BiquadStage stage;
    kt::dsp::biquadCoefficients (stage, 0, rate, 1000.0, 0.7071, 0.0);
    for (double hz : { 100.0, 1000.0, 4000.0 })
    {
        const double expected = stageMagnitude (stage, hz, rate);
        // The stage is passed by value, so each measurement starts from the same untouched state.
        // At 4000 Hz there are only 12 samples a cycle and the largest may miss the crest by up to
        // 3.4 %, but with a gain near 0.06 that is about 0.002, within the tolerance.
        EXPECT_NEAR (sineGain (stage, hz, rate, false), expected, 0.01) << hz;
        EXPECT_NEAR (sineGain (stage, hz, rate, true), expected, 0.01) << hz;
    }
}

TEST (BiquadStage, ChannelsKeepSeparateState)
{
    BiquadStage stage;
    kt::dsp::biquadCoefficients (stage, 0, 48000.0, 500.0, 0.7071, 0.0);
    for (int i = 0; i < 64; ++i)
        stage.processLeft (1.0f);
    EXPECT_EQ (stage.z1R, 0.0f);
    EXPECT_EQ (stage.z2R, 0.0f);
    BiquadStage fresh = stage;
    fresh.clearState();
    // The left channel has been driven and the right has not, so the right must answer like a
    // cleared left. This also needs clearState to keep the coefficients.
    EXPECT_EQ (stage.processRight (0.5f), fresh.processLeft (0.5f));
}

TEST (BiquadStage, DefaultsPassTheSignalThrough)
{
    BiquadStage stage;
    for (float x : { 0.5f, -1.0f, 0.25f, 0.0f })
        EXPECT_EQ (stage.processLeft (x), x);
}

TEST (DbToGain, FloorAndValues)
{
    struct Case
    {
        float db, gain, tolerance;
    };
    // A tolerance of zero demands the exact value: full silence from -59.9 dB down, and exactly 1
    // at 0 dB. At -59.8 dB the ordinary formula already applies, 10^(-2.99) = 0.0010233.
    const Case cases[] = {
        { -59.9f, 0.0f, 0.0f },     { -60.0f, 0.0f, 0.0f },   { -200.0f, 0.0f, 0.0f },
        { -59.8f, 0.0010233f, 1e-6f }, { 0.0f, 1.0f, 0.0f }, { -6.0f, 0.5011872f, 1e-6f },
        { 6.0f, 1.9952623f, 1e-5f }, { 12.0f, 3.9810717f, 1e-5f }, { -20.0f, 0.1f, 1e-7f },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (kt::dsp::dbToGain (c.db), c.gain, c.tolerance) << c.db;
}

TEST (SoftClip, ValuesAndLimits)
{
    struct Case
    {
        float x, y;
    };
    // The expected values follow x * (27 + x * x) / (27 + 9 * x * x), which reaches 3 * 36 / 108 =
    // 1 at x = 3; beyond that the output is held at 1.
    const Case cases[] = {
        { 3.0f, 1.0f },          { 10.0f, 1.0f },          { -3.0f, -1.0f },        { -1e6f, -1.0f },
        { 1.0f, 28.0f / 36.0f }, { -1.0f, -28.0f / 36.0f }, { 0.0f, 0.0f },         { 0.5f, 0.5f * 27.25f / 29.25f },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (kt::dsp::softClip (c.x), c.y, 1e-6f) << c.x;
}

TEST (SoftClip, RisesSmoothlyWithoutOvershoot)
{
    // Flat at +-3 (zero slope), so only rounding may wobble there.
    float previous = kt::dsp::softClip (-3.0f);
    for (int i = 1; i <= 600; ++i)
    {
        const float x = -3.0f + 0.01f * i;
        const float y = kt::dsp::softClip (x);
        EXPECT_GE (y, previous - 1e-6f) << x;
        EXPECT_LE (std::abs (y), 1.0f + 1e-6f) << x;
        previous = y;
    }
}

TEST (DriveShape, CurvesByIndex)
{
    struct Case
    {
        int shape;
        float x, y;
    };
    const float halfPi = (float) (pi / 2.0);
    // Shape 3 fits softClip (x + 0.4) - softClip (0.4). The offset is 0.4 * 27.16 / 28.44 =
    // 0.3819972, so the ends lie at 0.6180028 and -1.3819972, and the lower one is reached at x =
    // -3.4. Indices outside 0 to 3 return the input unchanged.
    const Case cases[] = {
        { 0, 1.0f, 28.0f / 36.0f }, { 0, 5.0f, 1.0f },
        { 1, 0.4f, 0.4f },          { 1, 2.5f, 1.0f },         { 1, -7.0f, -1.0f },
        { 2, halfPi, 1.0f },        { 2, 3.0f * halfPi, -1.0f }, { 2, 0.3f, std::sin (0.3f) },
        { 3, 0.0f, 0.0f },          { 3, 10.0f, 0.6180028f },  { 3, -10.0f, -1.3819972f },
        { 3, -3.4f, -1.3819972f },  { 4, 0.7f, 0.7f },         { 9, -2.5f, -2.5f },
        { -1, 3.0f, 3.0f },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (kt::dsp::driveShape (c.shape, c.x), c.y, 1e-6f) << c.shape << " " << c.x;
}

TEST (DriveShape, AsymIsLopsided)
{
    // Positive and negative halves differ, which is what puts even harmonics in.
    for (float x : { 0.5f, 1.0f, 2.0f })
        EXPECT_LT (kt::dsp::driveShape (3, x), -kt::dsp::driveShape (3, -x)) << x;
}

TEST (VowelTable, PositionsPickRowsAndInterpolate)
{
    using kt::dsp::vowelTable;
    struct Case
    {
        float v;
        int lo, hi;
        float t;
    };
    // The position is held to 0..1 and multiplied by 4 to find the pair of rows: 0.8125 gives
    // 3.25, so rows 3 and 4 with t = 0.25. At 1.0 the pair stays 3 and 4 with t = 1, which avoids
    // reading past the last row.
    const Case cases[] = {
        { 0.0f, 0, 1, 0.0f },  { 0.25f, 1, 2, 0.0f }, { 0.5f, 2, 3, 0.0f },   { 0.75f, 3, 4, 0.0f },
        { 1.0f, 3, 4, 1.0f },  { -0.4f, 0, 1, 0.0f }, { 1.7f, 3, 4, 1.0f },   { 0.125f, 0, 1, 0.5f },
        { 0.8125f, 3, 4, 0.25f },
    };
    for (const auto& c : cases)
    {
        const auto got = kt::dsp::vowelAt (c.v);
        for (int i = 0; i < 3; ++i)
        {
            // The expectation is built from the table itself, so this loop checks row choice and
            // blending, not the table's contents; the exact checks after it pin a few of those.
            const float f = vowelTable[c.lo].freq[i] + (vowelTable[c.hi].freq[i] - vowelTable[c.lo].freq[i]) * c.t;
            const float g = vowelTable[c.lo].level[i] + (vowelTable[c.hi].level[i] - vowelTable[c.lo].level[i]) * c.t;
            EXPECT_NEAR (got.freq[i], f, 1e-3f) << c.v;
            EXPECT_NEAR (got.level[i], g, 1e-6f) << c.v;
        }
    }
    // E and U exactly.
    EXPECT_EQ (kt::dsp::vowelAt (0.25f).freq[1], 1600.0f);
    EXPECT_EQ (kt::dsp::vowelAt (1.0f).freq[0], 325.0f);
    EXPECT_EQ (kt::dsp::vowelAt (1.0f).level[2], 0.1f);
}
} // namespace
