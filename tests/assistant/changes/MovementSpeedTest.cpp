#include "assistant/changes/QualityMeasures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

// The speed measure that judges "faster movement" and "slower movement", on signals whose
// movement and its speed are known: a chord's vibrato, a slow filter sweep over noise (a texture,
// where the frame-to-frame flux of the noise hides the sweep), a sample-and-hold on the same
// filter, each with and without a bed of noise under it.

namespace kt::test
{
using changes::metricTolerance;
using changes::movementLagsOf;
using changes::movementSpeedOf;
using changes::speedChangeOf;
using changes::QualityMetric;

namespace
{
constexpr double rate = 32000.0;
constexpr int length = 304000; // 9.5 s, as much as the measure reads of its held chord

struct Noise
{
    uint32_t state;
    double next()
    {
        state = state * 1664525u + 1013904223u;
        return (double) (state >> 8) / (double) (1u << 24) * 2.0 - 1.0;
    }
};

enum class Kind
{
    vibrato, // a chord of harmonic notes whose pitch swings half a semitone
    sweep,   // noise through a resonant low-pass whose cutoff swings an octave and a half
    steps,   // the same low-pass jumping to a new random cutoff at each step
    tremolo, // the steady chord, its level swinging between full and a quarter
    pulse    // the steady chord gated on for the first half of every cycle (a synced gate)
};

// One kind of movement at `hz`, over a bed of noise (its level against the moving part's).
std::vector<float> moving (Kind kind, double hz, double bed, uint32_t seed = 1)
{
    std::vector<float> out ((size_t) length, 0.0f);
    Noise noise { seed }, bedNoise { seed * 7919u + 3u }, steps { 99u };
    double low = 0.0, band = 0.0, held = 0.0, lastStep = -1.0, phases[9] {};
    for (int i = 0; i < length; ++i)
    {
        const double t = i / rate, lfo = std::sin (2.0 * std::numbers::pi * hz * t);
        double v = 0.0;
        if (kind == Kind::vibrato || kind == Kind::tremolo || kind == Kind::pulse)
        {
            const double bend = kind == Kind::vibrato ? std::exp2 (0.5 / 12.0 * lfo) : 1.0;
            for (int k = 0; k < 9; ++k)
            {
                const double f0 = (k % 3 == 0 ? 220.0 : k % 3 == 1 ? 277.2 : 329.6) * (k / 3 + 1);
                phases[k] += 2.0 * std::numbers::pi * f0 * bend / rate;
                v += 0.1 / (k / 3 + 1) * std::sin (phases[k]);
            }
            if (kind == Kind::tremolo)
                v *= 0.625 + 0.375 * lfo;
            // The gate opens and closes over a millisecond, as an envelope would.
            if (kind == Kind::pulse)
                v *= std::clamp (0.5 + 16.0 * std::sin (2.0 * std::numbers::pi * hz * t), 0.0, 1.0);
        }
        else
        {
            if (kind == Kind::steps && std::floor (t * hz) != lastStep)
            {
                lastStep = std::floor (t * hz);
                held = steps.next();
            }
            const double cutoff = 1000.0 * std::exp2 (1.5 * (kind == Kind::sweep ? lfo : held));
            const double g = 2.0 * std::sin (std::numbers::pi * cutoff / rate);
            low += g * band;
            band += g * (noise.next() - low - band / 4.0);
            v = 0.3 * low;
        }
        out[(size_t) i] = (float) (v + bed * 0.3 * bedNoise.next());
    }
    return out;
}
} // namespace

// Faster reads higher and slower lower, by more than the verdict's tolerance, from a sweep of a
// tenth of a hertz under noise to a quick vibrato.
TEST (MovementSpeed, FollowsTheSpeedOfEachKindOfMovement)
{
    struct Case
    {
        Kind kind;
        double hz, bed;
    };
    const Case cases[] = {
        { Kind::vibrato, 5.0, 0.0 }, { Kind::vibrato, 5.0, 1.0 }, { Kind::sweep, 0.12, 0.0 },
        { Kind::sweep, 0.2, 0.5 },   { Kind::sweep, 3.0, 0.0 },   { Kind::steps, 0.3, 0.0 },
    };
    const double tolerance = metricTolerance (QualityMetric::rate);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "kind " << (int) c.kind << " at " << c.hz << " Hz, bed " << c.bed);
        const double at = movementSpeedOf (moving (c.kind, c.hz, c.bed), rate);
        EXPECT_GT (movementSpeedOf (moving (c.kind, c.hz * 1.4, c.bed), rate), at + tolerance);
        EXPECT_LT (movementSpeedOf (moving (c.kind, c.hz * 0.7, c.bed), rate), at - tolerance);
    }
}

// What does not move reads the same whatever its grain: another take of the same noise, or of
// the noise under a steady chord, is no change of speed.
TEST (MovementSpeed, AnUnmovedSoundReadsAsUnmoved)
{
    const double tolerance = metricTolerance (QualityMetric::rate);
    for (const auto kind : { Kind::sweep, Kind::vibrato })
    {
        SCOPED_TRACE ((int) kind);
        EXPECT_NEAR (movementSpeedOf (moving (kind, 0.0, 1.0, 5), rate), movementSpeedOf (moving (kind, 0.0, 1.0, 1), rate), tolerance);
    }
}
namespace
{
// How much faster `after` runs than `before`, as the bench's verdict reads two renders.
double speedChange (const std::vector<float>& before, const std::vector<float>& after)
{
    return speedChangeOf (movementLagsOf (before, rate), movementSpeedOf (before, rate), movementLagsOf (after, rate),
                          movementSpeedOf (after, rate));
}
} // namespace

// Two renders of each kind of movement, one at a rate and one sped up or slowed down, read as
// faster or slower by more than the verdict's tolerance: among them those the flux alone reads
// wrongly or not at all, a tremolo (the spectra's shape does not change, only the level), a gate
// from a sixteenth to a thirty-second at 120 BPM (quicker than the flux's frames), a swing of
// about a second's period and a sample-and-hold under noise.
TEST (MovementSpeed, ReadsHowMuchFasterOrSlowerBetweenTwoRenders)
{
    struct Case
    {
        Kind kind;
        double hz, bed, factor;
    };
    const Case cases[] = {
        { Kind::vibrato, 5.0, 0.0, 1.4 }, { Kind::vibrato, 5.0, 0.0, 0.7 },  { Kind::vibrato, 5.0, 1.0, 1.4 },
        { Kind::vibrato, 2.0, 0.0, 0.7 }, { Kind::tremolo, 4.0, 0.0, 1.4 },  { Kind::tremolo, 4.0, 0.0, 0.7 },
        { Kind::tremolo, 0.7, 0.5, 1.4 }, { Kind::pulse, 8.0, 0.0, 2.0 },    { Kind::pulse, 8.0, 0.0, 0.5 },
        { Kind::sweep, 0.12, 0.0, 1.4 },  { Kind::sweep, 0.2, 0.5, 0.7 },    { Kind::sweep, 0.7, 0.0, 1.4 },
        { Kind::sweep, 0.7, 0.0, 0.7 },   { Kind::steps, 0.3, 0.0, 1.4 },    { Kind::steps, 2.5, 0.5, 0.7 },
    };
    const double tolerance = metricTolerance (QualityMetric::rate);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "kind " << (int) c.kind << " at " << c.hz << " Hz, bed " << c.bed << ", times " << c.factor);
        const double change = speedChange (moving (c.kind, c.hz, c.bed), moving (c.kind, c.hz * c.factor, c.bed));
        if (c.factor > 1.0)
            EXPECT_GT (change, tolerance);
        else
            EXPECT_LT (change, -tolerance);
    }
}

// Nothing moved, nothing read: the same movement over another take of its noise bed, and a
// steady chord or noise against another take of itself.
TEST (MovementSpeed, AnUnchangedSpeedReadsAsNoChange)
{
    struct Case
    {
        Kind kind;
        double hz;
    };
    const Case cases[] = { { Kind::vibrato, 5.0 }, { Kind::sweep, 0.2 }, { Kind::steps, 2.5 }, { Kind::tremolo, 0.0 }, { Kind::sweep, 0.0 } };
    const double tolerance = metricTolerance (QualityMetric::rate);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "kind " << (int) c.kind << " at " << c.hz << " Hz");
        EXPECT_NEAR (speedChange (moving (c.kind, c.hz, 0.5, 1), moving (c.kind, c.hz, 0.5, 5)), 0.0, tolerance);
    }
}
} // namespace kt::test
