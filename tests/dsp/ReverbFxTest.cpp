#include "FxTestSignals.h"
#include "core/Avx2Dispatch.h"
#include "dsp/effects/ReverbFx.h"
#include "dsp/blocks/SignalFunctions.h"
#include "patch/EffectParams.h"
#include "support/AllocCounter.h"
#include "support/SameBits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>
#include <span>

using namespace kt;
using namespace kt::fxtest;

namespace
{
struct ReverbSettings
{
    bool plate = false;
    float size = 0.32f;
    float damping = 0.5f;
    float predelayMs = 0.0f;
    float mix = 1.0f;
    float width = 1.0f;
};

std::vector<float> reverbParams (const ReverbSettings& r)
{
    auto p = defaultParams ("reverb");
    p[(size_t) paramIndex ("reverb", "type")] = r.plate ? 0.0f : 1.0f;
    p[(size_t) paramIndex ("reverb", "size")] = r.size;
    p[(size_t) paramIndex ("reverb", "damping")] = r.damping;
    p[(size_t) paramIndex ("reverb", "predelay")] = r.predelayMs;
    p[(size_t) paramIndex ("reverb", "mix")] = r.mix;
    p[(size_t) paramIndex ("reverb", "width")] = r.width;
    return p;
}

Stereo impulseResponse (const ReverbSettings& r, double rate, double seconds)
{
    ReverbFx fx;
    fx.prepare (512, rate);
    const auto p = reverbParams (r);
    Stereo s ((size_t) (seconds * rate));
    s.left[0] = s.right[0] = 1.0f;
    run (fx, s, p.data(), 512);
    return s;
}

std::vector<float> monoSum (const Stereo& s)
{
    std::vector<float> m (s.size());
    for (size_t i = 0; i < s.size(); ++i)
        m[i] = s.left[i] + s.right[i];
    return m;
}

} // namespace

TEST (ReverbFx, PlateLengthsAt48k)
{
    dsp::PlateNetwork plate;
    plate.setup (48000.0);
    const int diffusers[] = { 95, 79, 271, 181 };
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (plate.diffuserDelay (i), diffusers[i]) << i;

    struct Half
    {
        float allPass;
        int firstDelay, secondAllPass, secondDelay;
        double loop;
    };
    const Half halves[] = { { 650.0f, 4309, 1742, 3600, 0.2146 }, { 879.0f, 4081, 2570, 3061, 0.2206 } };
    for (int h = 0; h < 2; ++h)
    {
        EXPECT_EQ (plate.modulatedAllPassNominal (h), halves[h].allPass) << h;
        EXPECT_EQ (plate.firstDelayNominal (h), halves[h].firstDelay) << h;
        EXPECT_EQ (plate.secondAllPassDelay (h), halves[h].secondAllPass) << h;
        EXPECT_EQ (plate.secondDelayLength (h), halves[h].secondDelay) << h;
        EXPECT_NEAR (plate.loopSeconds (h), halves[h].loop, 5e-5) << h;
        EXPECT_FLOAT_EQ (plate.modulatedAllPassDepth (h), 12.96f);
        EXPECT_FLOAT_EQ (plate.firstDelayDepth (h), 38.4f);
    }
    const int left[] = { 257, 2878, 1851, 1932, 1926, 181, 1032 };
    const int right[] = { 342, 3510, 1188, 2587, 2043, 324, 117 };
    for (int i = 0; i < 7; ++i)
    {
        EXPECT_EQ (plate.leftTap (i), left[i]) << i;
        EXPECT_EQ (plate.rightTap (i), right[i]) << i;
    }
}

TEST (ReverbFx, HallLengthsArePrimesAt48kAndKeepTheirSecondsAtEveryRate)
{
    // Distinct primes at 48 kHz; elsewhere the lines keep those lengths in seconds exactly and the
    // all-passes to the nearest sample.
    const int lineSamplesAt48k[] = { 1091, 1249, 1409, 1579, 1777, 1931, 2111, 2273 };
    struct Case
    {
        double rate;
        int allPasses[4];
    };
    const Case cases[] = {
        { 48000.0, { 89, 157, 223, 337 } },
        { 44100.0, { 82, 144, 205, 310 } },
        { 96000.0, { 178, 314, 446, 674 } },
    };
    for (const auto& c : cases)
    {
        dsp::HallNetwork hall;
        hall.setup (c.rate);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ (hall.inputAllPassDelay (i), c.allPasses[i]) << c.rate << " all-pass " << i;
        for (int i = 0; i < 8; ++i)
            EXPECT_DOUBLE_EQ (hall.lineSeconds (i), lineSamplesAt48k[i] / 48000.0) << c.rate << " line " << i;
    }
}

TEST (ReverbFx, WetGainFollowsTheSize)
{
    struct Case
    {
        bool plate;
        float size;
        float gain;
    };
    const Case cases[] = {
        { true, 0.32f, 2.705f }, { false, 0.32f, 2.224f }, { true, 0.0f, 2.1238f }, { false, 1.0f, 1.7870f },
        { true, 0.46f, 3.0f * std::pow (10.0f, -0.95f / 20.0f) }, { false, -1.0f, 3.0f * std::pow (10.0f, -1.0f / 20.0f) },
        { true, 2.0f, 3.0f * std::pow (10.0f, -0.3f / 20.0f) },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (ReverbFx::wetGain (c.plate, c.size), c.gain, 1e-3f) << (c.plate ? "plate " : "hall ") << c.size;
}

TEST (ReverbFx, MeasuredDecayTimesFollowTheSize)
{
    struct Case
    {
        bool plate;
        float size;
        double seconds;
    };
    const Case cases[] = {
        { false, 0.0f, 0.4 }, { false, 0.32f, 0.898 }, { false, 1.0f, 5.0 },
        { true, 0.0f, 0.4 }, { true, 0.32f, 0.898 }, { true, 1.0f, 5.0 },
    };
    for (const auto& c : cases)
    {
        ReverbSettings r;
        r.plate = c.plate;
        r.size = c.size;
        r.damping = 0.0f;
        const auto ir = impulseResponse (r, 48000.0, c.seconds * 1.6 + 0.3);
        const double t = reverbTime (monoSum (ir), 48000.0, 30.0);
        EXPECT_NEAR (t, c.seconds, c.seconds * 0.1) << (c.plate ? "plate " : "hall ") << c.size;
    }
}

TEST (ReverbFx, FullDampingShortensTheTrebleDecayFourTimes)
{
    // Measured on the later part of the tail: the plate's taps also read the tank before its
    // damping, which makes the first 15 dB of the treble fall faster still.
    for (bool plate : { true, false })
    {
        ReverbSettings r;
        r.plate = plate;
        r.size = 0.6f;
        r.damping = 1.0f;
        const auto ir = monoSum (impulseResponse (r, 48000.0, 4.0));
        const double low = reverbTime (bandPassed (ir, 48000.0, 850.0), 48000.0, 20.0, 15.0);
        const double high = reverbTime (bandPassed (ir, 48000.0, 4000.0), 48000.0, 20.0, 15.0);
        EXPECT_NEAR (low, dsp::reverbTimeSeconds (0.6), 0.15 * dsp::reverbTimeSeconds (0.6)) << plate;
        EXPECT_NEAR (low / high, 4.0, 0.7) << plate;
    }
}

TEST (ReverbFx, DecayDesign)
{
    const double rate = 48000.0;
    const double bc = std::cos (2.0 * pi * 850.0 / rate), ac = std::cos (2.0 * pi * 4000.0 / rate);
    struct Case
    {
        double size, loop;
        int sections;
        bool exact; // neither limit of the design is reached: the 4 kHz decay is exactly 4x faster
    };
    const Case cases[] = {
        { 1.0, 0.0227, 1, true }, { 1.0, 0.2146, 4, true }, { 0.6, 0.0473, 1, true },
        { 0.32, 0.0473, 1, false }, { 0.0, 0.2146, 4, false }, { 0.0, 0.2146, 1, false },
    };
    for (const auto& c : cases)
    {
        const auto neutral = dsp::designDecay (c.size, 0.0, c.loop, c.sections, bc, ac);
        EXPECT_EQ (neutral.pole, 0.0);
        EXPECT_EQ (neutral.gain, 1.0);
        EXPECT_NEAR (neutral.loopGain, std::pow (10.0, -3.0 * c.loop / (0.4 * std::pow (12.5, c.size))), 1e-12);

        const auto d = dsp::designDecay (c.size, 1.0, c.loop, c.sections, bc, ac);
        ASSERT_GT (d.pole, 0.0);
        ASSERT_LE (d.pole, 0.999);
        auto mag2 = [&d] (double cw) { return d.gain * d.gain / (1.0 - 2.0 * d.pole * cw + d.pole * d.pole); };
        EXPECT_NEAR (mag2 (bc), 1.0, 1e-9);
        // The loop never gains at 0 Hz, however strong the damping.
        EXPECT_LE (std::pow (mag2 (1.0), c.sections / 2.0) * d.loopGain, 1.0 + 1e-9);
        const double perPass4k = std::pow (mag2 (ac), c.sections / 2.0) * d.loopGain;
        const double speedUp = std::log (perPass4k) / std::log (d.loopGain);
        if (c.exact)
            EXPECT_NEAR (speedUp, 4.0, 1e-6) << c.size << " " << c.loop << " " << c.sections;
        else
            EXPECT_TRUE (speedUp > 1.0 && speedUp < 4.0) << c.size << " " << c.loop << " " << c.sections << ": " << speedUp;
    }
}

// The sections refit for a rate other than 48 kHz may lift the treble (where the rate's reads lose
// more than 48 kHz's), yet the loop must still lose at every frequency up to the rate's Nyquist
// frequency, for every size, damping and loop, or the tail would ring on; at 48 kHz the refit
// leaves the design as it is, to the bit, and below 44.1 kHz the design is the rate's own.
TEST (ReverbFx, SectionsRefitForTheRateStillDecay)
{
    struct Loop
    {
        double seconds;
        int sections, reads;
    };
    const Loop loops[] = { { 0.0227, 1, 1 }, { 0.0473, 1, 1 }, { 0.2146, 4, 2 } };
    for (const double rate : { 22050.0, 32000.0, 44100.0, 48000.0, 88200.0, 96000.0, 192000.0 })
    {
        dsp::DecayMatch match;
        match.setup (rate, 1);
        for (const auto& loop : loops)
            for (const double size : { 0.0, 0.6, 1.0 })
                for (const double damping : { 0.0, 0.3, 1.0 })
                {
                    const auto d = match.design (size, damping, loop.seconds, loop.sections, loop.reads);
                    if (rate == 48000.0 || rate < 44100.0)
                    {
                        const double c850 = std::cos (2.0 * pi * 850.0 / rate), c4000 = std::cos (2.0 * pi * 4000.0 / rate);
                        const auto own = dsp::designDecay (size, damping, loop.seconds, loop.sections, c850, c4000);
                        EXPECT_EQ (d.pole, own.pole) << rate;
                        EXPECT_EQ (d.gain, own.gain) << rate;
                        continue;
                    }
                    ASSERT_GT (d.pole, -1.0);
                    ASSERT_LT (d.pole, 1.0);
                    for (const double c : { 1.0, 0.0, -1.0 })
                    {
                        const double mag2 = d.gain * d.gain / (1.0 - 2.0 * d.pole * c + d.pole * d.pole);
                        EXPECT_LT (std::pow (mag2, loop.sections / 2.0) * d.loopGain, 1.0)
                            << rate << " Hz, size " << size << ", damping " << damping << ", loop " << loop.seconds << ", cos " << c;
                    }
                }
    }
}

TEST (ReverbFx, PreDelayHoldsBackTheTail)
{
    const double rate = 48000.0;
    ReverbFx fx;
    fx.prepare (512, rate);
    EXPECT_EQ (fx.preDelayLength(), 12004);
    ReverbSettings r;
    r.predelayMs = 200.0f;
    const auto p = reverbParams (r);
    Stereo s (12000);
    s.left[0] = s.right[0] = 1.0f;
    run (fx, s, p.data(), 512);
    size_t first = 0;
    while (first < s.size() && s.left[first] == 0.0f && s.right[first] == 0.0f)
        ++first;
    // 9600 samples of gap, then the input all-passes of the hall (89 samples) before anything leaves.
    EXPECT_GE (first, 9600u);
    EXPECT_LT (first, 9600u + 2000u);
}

TEST (ReverbFx, MixAndWidth)
{
    const auto in = noise (4800, 21, 0.5f);
    {
        ReverbFx fx;
        fx.prepare (512, 48000.0);
        ReverbSettings r;
        r.mix = 0.0f;
        auto s = in;
        run (fx, s, reverbParams (r).data(), 512);
        EXPECT_EQ (s.left, in.left);
        EXPECT_EQ (s.right, in.right);
    }
    for (bool plate : { true, false })
    {
        ReverbSettings r;
        r.plate = plate;
        r.width = 0.0f;
        auto s = impulseResponse (r, 48000.0, 0.5);
        double diff = 0.0, sum = 0.0;
        for (size_t i = 0; i < s.size(); ++i)
        {
            diff += std::abs (s.left[i] - s.right[i]);
            sum += std::abs (s.left[i]);
        }
        EXPECT_GT (sum, 1.0);
        EXPECT_LT (diff / sum, 1e-5) << plate;

        // An impulse on the left input alone reaches both outputs at full width.
        ReverbFx fx;
        fx.prepare (512, 48000.0);
        r.width = 1.0f;
        Stereo t (24000);
        t.left[0] = 1.0f;
        run (fx, t, reverbParams (r).data(), 512);
        EXPECT_GT (rms (t.left, 0, t.size()), 1e-3) << plate;
        EXPECT_GT (rms (t.right, 0, t.size()), 1e-3) << plate;
        EXPECT_GT (std::abs (rms (t.left, 0, t.size()) - rms (t.right, 0, t.size())), 0.0);
    }
}

TEST (ReverbFx, TypeSwitchCrossfadesIntoAFreshNetwork)
{
    const double rate = 48000.0;
    ReverbSettings hallSettings;
    ReverbSettings plateSettings;
    plateSettings.plate = true;
    const auto hallParams = reverbParams (hallSettings);
    const auto plateParams = reverbParams (plateSettings);

    ReverbFx switched;
    switched.prepare (480, rate);
    auto warm = noise (24000, 31, 0.5f);
    run (switched, warm, hallParams.data(), 480);
    EXPECT_FALSE (switched.playingPlate());

    // After the switch the plate starts from silence: once the 60 ms fade is over the output equals
    // that of a fresh plate fed the same input, while during the fade the hall tail is still heard.
    ReverbFx fresh;
    fresh.prepare (480, rate);
    const auto in = noise (9600, 32, 0.5f);
    auto a = in, b = in;
    switched.process (a.left.data(), a.right.data(), 480, plateParams.data(), 120.0);
    EXPECT_TRUE (switched.playingPlate());
    EXPECT_EQ (switched.crossfadeRemaining(), 2880 - 480);
    for (size_t pos = 480; pos < in.size(); pos += 480)
        switched.process (a.left.data() + pos, a.right.data() + pos, 480, plateParams.data(), 120.0);
    run (fresh, b, plateParams.data(), 480);

    double during = 0.0;
    for (size_t i = 0; i < 2880; ++i)
        during += std::abs (a.left[i] - b.left[i]);
    EXPECT_GT (during, 1.0);
    for (size_t i = 2880; i < in.size(); ++i)
    {
        ASSERT_FLOAT_EQ (a.left[i], b.left[i]) << i;
        ASSERT_FLOAT_EQ (a.right[i], b.right[i]) << i;
    }

    // A second switch during a fade restarts it toward the other network.
    ReverbFx twice;
    twice.prepare (480, rate);
    auto c = noise (4800, 33, 0.5f);
    run (twice, c, hallParams.data(), 480);
    twice.process (c.left.data(), c.right.data(), 480, plateParams.data(), 120.0);
    EXPECT_EQ (twice.crossfadeRemaining(), 2400);
    twice.process (c.left.data(), c.right.data(), 480, hallParams.data(), 120.0);
    EXPECT_FALSE (twice.playingPlate());
    EXPECT_EQ (twice.crossfadeRemaining(), 2400);
}

TEST (ReverbFx, HoldsTheNetworksItsValuesCanReach)
{
    const int type = paramIndex ("reverb", "type");
    const int size = paramIndex ("reverb", "size");
    const std::vector<int32_t> typeRouted { (int32_t) size, (int32_t) type }, sizeRouted { (int32_t) size };
    struct Case
    {
        const char* what;
        float type;
        const std::vector<int32_t>* moved;
        bool plate, hall;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        { "plate", 0.0f, nullptr, true, false },
        { "hall", 1.0f, nullptr, false, true },
        { "a value rounding to the plate", 0.4f, nullptr, true, false },
        { "NaN, played as the hall", nan, nullptr, false, true },
        { "hall, another parameter routed", 1.0f, &sizeRouted, false, true },
        { "plate, the type routed", 0.0f, &typeRouted, true, true },
        { "hall, the type routed", 1.0f, &typeRouted, true, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto p = defaultParams ("reverb");
        p[(size_t) type] = c.type;
        ReverbFx fx;
        fx.limitStorageTo (p.data(), c.moved != nullptr ? std::span<const int32_t> (*c.moved) : std::span<const int32_t>());
        fx.prepare (512, 48000.0);
        EXPECT_EQ (fx.holdsPlate(), c.plate);
        EXPECT_EQ (fx.holdsHall(), c.hall);
        EXPECT_EQ (fx.holdsStorageFor (type, 0.0f), c.plate);
        EXPECT_EQ (fx.holdsStorageFor (type, 1.0f), c.hall);
        EXPECT_TRUE (fx.holdsStorageFor (size, 1.0f));
    }

    // Never told: every network, as before any limit existed.
    ReverbFx everything;
    everything.prepare (512, 48000.0);
    EXPECT_TRUE (everything.holdsPlate() && everything.holdsHall());
}

// A reverb that holds one network and takes the other on the switch (as the engine hands it over
// from a spare) sounds, bit for bit, as one that held both all along: before, through the fade and after.
TEST (ReverbFx, ANetworkTakenAtTheSwitchSoundsAsOneHeldAllAlong)
{
    const double rate = 48000.0;
    const int type = paramIndex ("reverb", "type");
    for (const bool startOnPlate : { false, true })
    {
        SCOPED_TRACE (startOnPlate ? "plate, then hall" : "hall, then plate");
        ReverbSettings first, second;
        first.plate = startOnPlate;
        second.plate = ! startOnPlate;
        first.mix = second.mix = 0.6f;
        first.predelayMs = second.predelayMs = 12.0f;
        const auto before = reverbParams (first), after = reverbParams (second);

        ReverbFx held, limited, spare;
        held.prepare (480, rate);
        limited.limitStorageTo (before.data(), {});
        limited.prepare (480, rate);
        spare.limitStorageTo (after.data(), {});
        spare.prepare (480, rate);
        ASSERT_FALSE (limited.holdsStorageFor (type, after[(size_t) type]));

        auto a = noise (24000, 51, 0.5f), b = a;
        run (held, a, before.data(), 480);
        run (limited, b, before.data(), 480);
        auto c = noise (19200, 52, 0.5f), d = c;
        {
            test::AllocGuard guard;
            limited.takeStorageFrom (spare);
            run (held, c, after.data(), 480);
            run (limited, d, after.data(), 480);
            EXPECT_EQ (guard.count(), 0u);
        }
        EXPECT_TRUE (limited.holdsPlate() && limited.holdsHall());
        EXPECT_FALSE (startOnPlate ? spare.holdsHall() : spare.holdsPlate());
        for (size_t i = 0; i < a.size(); ++i)
            ASSERT_TRUE (test::sameBits (a.left[i], b.left[i]) && test::sameBits (a.right[i], b.right[i])) << "before, " << i;
        for (size_t i = 0; i < c.size(); ++i)
            ASSERT_TRUE (test::sameBits (c.left[i], d.left[i]) && test::sameBits (c.right[i], d.right[i])) << "after, " << i;
    }

    // Asked for a type whose network it lacks (no room made first), it goes on with the one it holds.
    ReverbSettings hallSettings, plateSettings;
    plateSettings.plate = true;
    const auto hall = reverbParams (hallSettings), plate = reverbParams (plateSettings);
    ReverbFx hallOnly, reference;
    hallOnly.limitStorageTo (hall.data(), {});
    hallOnly.prepare (480, rate);
    reference.prepare (480, rate);
    auto e = noise (9600, 53, 0.5f), f = e;
    run (hallOnly, e, plate.data(), 480);
    run (reference, f, hall.data(), 480);
    EXPECT_FALSE (hallOnly.playingPlate());
    for (size_t i = 0; i < e.size(); ++i)
        ASSERT_TRUE (test::sameBits (e.left[i], f.left[i])) << i;
}

TEST (ReverbFx, ResetSilencesBothNetworksAndNothingIsAllocated)
{
    ReverbFx fx;
    fx.prepare (256, 48000.0);
    ReverbSettings r;
    r.size = 1.0f;
    r.predelayMs = 50.0f;
    const auto p = reverbParams (r);
    r.plate = true;
    const auto q = reverbParams (r);
    auto s = noise (48000, 41, 0.5f);
    Stereo silence (4096);
    {
        test::AllocGuard guard;
        run (fx, s, p.data(), 256);
        run (fx, s, q.data(), 256);
        fx.reset();
        run (fx, silence, p.data(), 256);
        // A block longer than the prepared size is taken in pieces.
        fx.process (s.left.data(), s.right.data(), 1000, p.data(), 120.0);
        EXPECT_EQ (guard.count(), 0u);
    }
    for (size_t i = 0; i < silence.size(); ++i)
        ASSERT_EQ (silence.left[i], 0.0f) << i;
    EXPECT_TRUE (allFinite (s));
}

TEST (ReverbFx, DecayingTailNeverTurnsDenormal)
{
    for (bool plate : { true, false })
    {
        ReverbSettings r;
        r.plate = plate;
        r.size = 0.0f;
        const auto s = impulseResponse (r, 48000.0, 20.0);
        for (size_t i = 0; i < s.size(); ++i)
            ASSERT_NE (std::fpclassify (s.left[i]), FP_SUBNORMAL) << plate << " " << i;
    }
}

// A stretch of an all-pass run at once (four samples to a vector where it can) must leave the
// same outputs and the same line as ReverbAllPass::process sample by sample: short and long
// delays, stretches that start next to the end of the buffer, reads that wrap around it.
TEST (ReverbFx, AllPassStretchMatchesTheSampleBySampleAllPass)
{
    struct Case
    {
        int delay;
        uint32_t writeStart;
        int count;
    };
    const Case cases[] = {
        { 1, 0, 16 },  { 3, 5, 16 },   { 4, 0, 16 },  { 4, 9, 13 },   { 5, 100, 7 }, { 17, 3, 16 }, { 17, 60, 16 },
        { 95, 30, 16 }, { 95, 120, 16 }, { 95, 125, 3 }, { 127, 2, 16 }, { 64, 64, 1 }, { 40, 127, 16 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE ("delay " + std::to_string (c.delay) + ", start " + std::to_string (c.writeStart) + ", " + std::to_string (c.count));
        dsp::ReverbAllPass reference;
        reference.setup (c.delay, 100, 0.6f);
        ASSERT_EQ (reference.line.buffer.size(), 128u);
        for (size_t i = 0; i < reference.line.buffer.size(); ++i)
            reference.line.buffer[i] = (float) std::sin (0.37 * (double) i) * 0.8f;
        reference.line.writeIndex = c.writeStart;
        auto line = reference.line.buffer;

        const auto in = noise ((size_t) c.count, (uint32_t) c.delay, 0.7f);
        std::vector<float> x = in.left;
        std::vector<float> expected (x.size());
        for (size_t n = 0; n < x.size(); ++n)
            expected[n] = reference.process (x[n]);

        dsp::runAllPass (line.data(), reference.line.mask, c.writeStart, c.delay, 0.6f, x.data(), c.count);
        for (size_t n = 0; n < x.size(); ++n)
            EXPECT_EQ (x[n], expected[n]) << "sample " << n;
        EXPECT_EQ (line, reference.line.buffer);
    }
}

// The block kernels of the networks against the one-sample building blocks, on the baseline and the
// AVX2 kernels: all-pass chains (whole vectors, tails, delays below a vector, and runs longer than a
// stretch that the wraps of the lines split into pieces), the plate's output taps (straight and
// wrapping), the plate's damping sections as a wavefront (stretches shorter than the
// wavefront's depth too), and the width matrix standing still and moving.
TEST (ReverbFx, BlockKernelsMatchTheSampleBySampleBlocks)
{
    struct Case
    {
        int delays[4];
        uint32_t writeStart;
        int count;
    };
    const Case cases[] = { { { 84, 152, 221, 333 }, 0, 16 }, { { 8, 9, 95, 17 }, 40, 13 }, { { 84, 5, 221, 333 }, 7, 16 },
                           { { 84, 152, 221, 333 }, 500, 16 }, { { 95, 79, 271, 181 }, 100, 3 }, { { 30, 30, 30, 30 }, 480, 1 },
                           // A whole chunk of input: writes and reads wrap at different samples inside it.
                           { { 84, 152, 221, 333 }, 450, 200 }, { { 95, 79, 271, 181 }, 300, 480 }, { { 8, 9, 95, 17 }, 505, 256 } };
    for (const bool wide : { false, true })
    {
        if (wide && ! kt::simd::processorHasAvx2)
            continue;
        const kt::simd::BaselineOnly baseline (! wide);
        SCOPED_TRACE (wide ? "eight lanes" : "four lanes");
        for (const auto& c : cases)
        {
            SCOPED_TRACE ("start " + std::to_string (c.writeStart) + ", " + std::to_string (c.count) + " samples");
            dsp::ReverbAllPass reference[4];
            std::vector<float> lines[4];
            float* linePointers[4];
            const float g[4] = { 0.6f, -0.6f, 0.75f, 0.625f };
            for (int k = 0; k < 4; ++k)
            {
                reference[k].setup (c.delays[k], 400, g[k]);
                const auto fill = noise (reference[k].line.buffer.size(), (uint32_t) (k + 1), 0.8f);
                reference[k].line.buffer = fill.left;
                reference[k].line.writeIndex = c.writeStart;
                lines[k] = fill.left;
                linePointers[k] = lines[k].data();
            }
            const auto in = noise ((size_t) c.count, 3, 0.7f);
            std::vector<float> x = in.left, expected (x.size());
            for (size_t n = 0; n < x.size(); ++n)
            {
                float v = x[n];
                for (auto& stage : reference)
                    v = stage.process (v);
                expected[n] = v;
            }
            dsp::runAllPassChain (linePointers, c.delays, g, 4, reference[0].line.mask, c.writeStart, x.data(), c.count);
            EXPECT_EQ (x, expected);
            for (int k = 0; k < 4; ++k)
                EXPECT_EQ (lines[k], reference[k].line.buffer) << "line " << k;
        }

        for (const int count : { 1, 2, 3, 4, 13, 16 })
        {
            SCOPED_TRACE ("damping, " + std::to_string (count) + " samples");
            dsp::DampingSection sections[8];
            float pole[8], gain[8], state[8];
            for (int i = 0; i < 8; ++i)
            {
                sections[i].setTarget (0.1f + 0.07f * (float) i, 0.95f - 0.04f * (float) i, true);
                sections[i].state = 0.3f - 0.09f * (float) i;
                pole[i] = sections[i].pole;
                gain[i] = sections[i].gain;
                state[i] = sections[i].state;
            }
            const auto in = noise ((size_t) count, 9, 0.6f);
            std::vector<float> y[2] = { in.left, in.right }, expected[2] = { in.left, in.right };
            for (int h = 0; h < 2; ++h)
                for (auto& v : expected[h])
                    for (int k = 0; k < 4; ++k)
                        v = sections[4 * h + k].process (v);
            float* const halves[2] = { y[0].data(), y[1].data() };
            dsp::dampSections (halves, pole, gain, state, count);
            EXPECT_EQ (y[0], expected[0]);
            EXPECT_EQ (y[1], expected[1]);
            for (int i = 0; i < 8; ++i)
                EXPECT_EQ (state[i], sections[i].state) << "section " << i;
        }

        for (const uint32_t base : { 40u, 200u, 250u })
            for (const int count : { 16, 13, 3 })
            {
                SCOPED_TRACE ("output taps from " + std::to_string (base) + ", " + std::to_string (count) + " samples");
                std::vector<float> tapLines[7];
                const float* linePointers[7];
                const int taps[7] = { 12, 37, 5, 190, 64, 23, 101 };
                for (int t = 0; t < 7; ++t)
                {
                    tapLines[t] = noise (256, (uint32_t) (t + 20), 0.7f).left;
                    linePointers[t] = tapLines[t].data();
                }
                std::vector<float> out ((size_t) count), expected ((size_t) count);
                for (int n = 0; n < count; ++n)
                {
                    float tap[7];
                    for (int t = 0; t < 7; ++t)
                        tap[t] = tapLines[t][(base + (uint32_t) n - (uint32_t) taps[t]) & 255u];
                    expected[(size_t) n] = 0.5472f * (tap[0] + tap[1] - tap[2] + tap[3] - tap[4] - tap[5] - tap[6]);
                }
                dsp::sumTaps (linePointers, taps, base, 255u, 0.5472f, count, out.data());
                EXPECT_EQ (out, expected);
            }

        for (const float step : { 0.0f, 1.0e-3f })
        {
            SCOPED_TRACE ("width matrix, step " + std::to_string (step));
            dsp::ReverbControl control, reference;
            control.matrixA = reference.matrixA = 0.8f;
            control.matrixB = reference.matrixB = 0.15f;
            control.stepA = reference.stepA = step;
            control.stepB = reference.stepB = -step;
            const auto in = noise (13, 4, 0.5f);
            Stereo out (13), expected (13);
            for (size_t n = 0; n < 13; ++n)
                reference.output (in.left[n], in.right[n], expected.left[n], expected.right[n]);
            control.outputStretch (in.left.data(), in.right.data(), out.left.data(), out.right.data(), 13);
            EXPECT_EQ (out.left, expected.left);
            EXPECT_EQ (out.right, expected.right);
            EXPECT_EQ (control.matrixA, reference.matrixA);
            EXPECT_EQ (control.matrixB, reference.matrixB);
        }
    }
}

// The hall's line loop on eight-lane vectors must match the four-lane loop bit for bit: output,
// line buffers, read positions and damping states, with reads and writes that wrap around the
// buffers' end and ramps that move. Reads nearer than nine samples or round the whole ring take the
// sample-by-sample loop; reads far back (a real hall's) take eight samples at a time, where whole
// parts that move inside the eight, rings that wrap inside them and counts that leave a tail all
// need their own care. Taps two samples apart (the hall at 96 kHz) read on their own grid.
TEST (ReverbFx, HallLinesMatchOnEitherVectorWidth)
{
    if (! kt::simd::avx2())
        GTEST_SKIP() << "no AVX2 on this processor";
    struct Case
    {
        uint32_t writeStart;
        float nearest; // shortest read distance
        float ramp;    // size of the coefficient ramps
        uint32_t ring = 256;
        int count = 16;
        uint32_t spacing = 1;
    };
    const Case cases[] = { { 0, 40.0f, 0.0f },
                           { 250, 12.5f, 1.0e-3f },
                           { 3, 200.0f, 0.0f },
                           { 120, 6.25f, -2.0e-3f },
                           { 255, 251.0f, 5.0e-4f },
                           { 0, 1000.0f, 0.0f, 2048, 16 },
                           { 2044, 1000.0f, 1.0e-3f, 2048, 16 },  // writes wrap inside an eight
                           { 996, 1000.0f, -1.0e-3f, 2048, 37 },  // reads wrap inside an eight, then a tail
                           { 13, 8.6f, 0.0f, 2048, 24 },          // a read comes within nine samples
                           { 1500, 2030.0f, 0.0f, 2048, 16 },     // reads reach round the ring
                           { 7, 1020.25f, 2.0e-3f, 2048, 13 },
                           { 250, 12.5f, 1.0e-3f, 256, 16, 2 },
                           { 2044, 1000.0f, 1.0e-3f, 2048, 16, 2 },
                           { 996, 1000.0f, -1.0e-3f, 2048, 37, 2 },
                           { 13, 9.6f, 0.0f, 2048, 24, 2 },
                           { 1500, 2030.0f, 0.0f, 2048, 16, 2 },
                           { 7, 1021.25f, 2.0e-3f, 2048, 13, 2 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE ("start " + std::to_string (c.writeStart) + ", nearest " + std::to_string (c.nearest) + ", ring "
                      + std::to_string (c.ring) + ", count " + std::to_string (c.count) + ", spacing " + std::to_string (c.spacing));
        std::vector<float> buffers (8 * c.ring);
        dsp::HallLines lines;
        lines.lines = buffers.data();
        for (int k = 0; k < 8; ++k)
        {
            const auto fill = noise (c.ring, (uint32_t) (k + 3), 0.6f);
            std::copy (fill.left.begin(), fill.left.end(), buffers.begin() + c.ring * k);
            lines.pos[k] = c.nearest + 3.7f * (float) k;
            lines.posStep[k] = (k % 2 == 0 ? 0.013f : -0.021f) * (float) (k + 1);
            lines.pole[k] = 0.2f + 0.05f * (float) k;
            lines.gain[k] = 0.9f - 0.03f * (float) k;
            lines.state[k] = fill.right[0];
            lines.poleStep[k] = c.ramp;
            lines.gainStep[k] = -c.ramp;
        }
        lines.mask = c.ring - 1;
        lines.w = c.writeStart;
        lines.spacing = c.spacing;
        const auto in = noise ((size_t) c.count, 11, 0.4f);

        auto narrowBuffers = buffers;
        auto narrow = lines;
        narrow.lines = narrowBuffers.data();
        Stereo narrowOut ((size_t) c.count), wideOut ((size_t) c.count);
        dsp::runHallLines (narrow, in.left.data(), narrowOut.left.data(), narrowOut.right.data(), c.count);
        dsp::runHallLinesAvx2 (lines, in.left.data(), wideOut.left.data(), wideOut.right.data(), c.count);

        EXPECT_EQ (wideOut.left, narrowOut.left);
        EXPECT_EQ (wideOut.right, narrowOut.right);
        EXPECT_EQ (buffers, narrowBuffers);
        EXPECT_EQ (lines.w, narrow.w);
        for (int k = 0; k < 8; ++k)
        {
            EXPECT_EQ (lines.pos[k], narrow.pos[k]) << k;
            EXPECT_EQ (lines.pole[k], narrow.pole[k]) << k;
            EXPECT_EQ (lines.gain[k], narrow.gain[k]) << k;
            EXPECT_EQ (lines.state[k], narrow.state[k]) << k;
        }
    }
}

// At a rate so low that the plate's modulated all-passes are shorter than a stretch, whole stretches
// take the tank's sample loop, while stretches of a sample or two still run stage by stage: the two
// must give the same samples bit for bit, with the size and damping ramping and standing still.
TEST (ReverbFx, PlateSampleLoopMatchesTheStagedTank)
{
    constexpr double rate = 600.0;
    auto render = [] (int block)
    {
        ReverbFx fx;
        fx.prepare (512, rate);
        const auto calm = reverbParams ({ true, 0.3f, 0.2f, 0.0f, 1.0f, 0.8f });
        const auto moved = reverbParams ({ true, 0.9f, 0.7f, 0.0f, 1.0f, 0.4f });
        Stereo s = noise (1200, 8, 0.5f);
        for (size_t pos = 0; pos < s.size(); pos += (size_t) block)
        {
            const int n = (int) std::min ((size_t) block, s.size() - pos);
            fx.process (s.left.data() + pos, s.right.data() + pos, n, (pos < 512 ? calm : moved).data(), 120.0);
        }
        return s;
    };
    const Stereo whole = render (512);
    const Stereo single = render (1);
    EXPECT_EQ (whole.left, single.left);
    EXPECT_EQ (whole.right, single.right);
    float peak = 0.0f;
    for (const float v : whole.left)
        peak = std::max (peak, std::abs (v));
    EXPECT_GT (peak, 1.0e-3f);
}

// Each network as a whole, with its size and damping moving, must sound the same bit for bit on
// the AVX2 and the baseline kernels: at 48 kHz (the plate's tank runs stage by stage) and at a low
// rate, in blocks that end inside and on the 16-sample stretches.
TEST (ReverbFx, NetworksSoundAlikeOnEitherVectorWidth)
{
    if (! kt::simd::processorHasAvx2)
        GTEST_SKIP() << "no AVX2 on this processor";
    struct Case
    {
        bool plate;
        double rate;
        int block;
    };
    const Case cases[] = { { true, 48000.0, 512 }, { true, 22050.0, 37 }, { false, 48000.0, 512 }, { false, 22050.0, 37 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.plate ? "plate" : "hall") + " at " + std::to_string (c.rate) + ", blocks of " + std::to_string (c.block));
        auto render = [&c] (bool wide)
        {
            const kt::simd::BaselineOnly baseline (! wide);
            ReverbFx fx;
            fx.prepare (512, c.rate);
            const auto calm = reverbParams ({ c.plate, 0.2f, 0.1f, 0.0f, 1.0f, 0.7f });
            const auto moved = reverbParams ({ c.plate, 0.9f, 0.8f, 0.0f, 1.0f, 0.2f });
            Stereo s = noise ((size_t) (0.4 * c.rate), 5, 0.5f);
            for (size_t pos = 0; pos < s.size(); pos += (size_t) c.block)
            {
                const int n = (int) std::min ((size_t) c.block, s.size() - pos);
                fx.process (s.left.data() + pos, s.right.data() + pos, n, (pos < s.size() / 2 ? calm : moved).data(), 120.0);
            }
            return s;
        };
        const Stereo wide = render (true);
        const Stereo narrow = render (false);
        ASSERT_GT (rms (wide.left, 0, wide.size()), 1.0e-3);
        EXPECT_EQ (wide.left, narrow.left);
        EXPECT_EQ (wide.right, narrow.right);
    }
}

// A sleeping network is moved on instead of run over its silence: after any stretch of skipped blocks
// it must answer the next input exactly as the network that ran every block of silence, while the
// controls still glide to new settings (ramps, width matrix, designs) and after they have settled.
template <typename Network>
void expectSkipMatchesRunningSilence (const char* name)
{
    SCOPED_TRACE (name);
    float first[ReverbParam::count] {}, second[ReverbParam::count] {};
    first[ReverbParam::size] = 0.3f;
    first[ReverbParam::damping] = 0.2f;
    first[ReverbParam::width] = 1.0f;
    second[ReverbParam::size] = 0.85f;
    second[ReverbParam::damping] = 0.7f;
    second[ReverbParam::width] = 0.35f;

    struct Case
    {
        const char* name;
        int blockSize;   // of the silent blocks, run or skipped
        double seconds;  // of silence
    };
    const Case cases[] = { { "gliding, odd blocks", 37, 0.25 }, { "gliding, whole stretches", 64, 0.5 },
                           { "settled, long blocks", 512, 4.0 }, { "settled, uneven blocks", 200, 3.0 },
                           // Settled in short blocks that leave part of a batch of owed modulation at the wake-up.
                           { "settled, short blocks", 64, 3.01 }, { "settled, odd blocks", 37, 2.5 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Network ran, skipped;
        ran.setup (48000.0);
        skipped.setup (48000.0);
        Stereo start (300);
        for (auto* net : { &ran, &skipped })
        {
            auto s = start;
            net->process (s.left.data(), s.right.data(), 100, first);
            net->process (s.left.data() + 100, s.right.data() + 100, 200, second);
        }
        const int total = (int) (c.seconds * 48000.0);
        Stereo silence ((size_t) c.blockSize);
        for (int done = 0; done < total; done += c.blockSize)
        {
            std::fill (silence.left.begin(), silence.left.end(), 0.0f);
            std::fill (silence.right.begin(), silence.right.end(), 0.0f);
            ran.process (silence.left.data(), silence.right.data(), c.blockSize, second);
            skipped.skip (c.blockSize);
        }
        EXPECT_EQ (skipped.controls().matrixA, ran.controls().matrixA);
        EXPECT_EQ (skipped.controls().matrixB, ran.controls().matrixB);

        auto ranOut = noise (4096, 5, 0.5f);
        auto skippedOut = ranOut;
        for (int at = 0; at < 4096; at += 256)
        {
            ran.process (ranOut.left.data() + at, ranOut.right.data() + at, 256, second);
            skipped.process (skippedOut.left.data() + at, skippedOut.right.data() + at, 256, second);
        }
        EXPECT_EQ (skippedOut.left, ranOut.left);
        EXPECT_EQ (skippedOut.right, ranOut.right);
    }
}

TEST (ReverbFx, SkippedSilenceWakesAsIfItHadRun)
{
    expectSkipMatchesRunningSilence<dsp::HallNetwork> ("hall");
    expectSkipMatchesRunningSilence<dsp::PlateNetwork> ("plate");
}


// A tone held into either network comes out as loud at 44.1 and 96 kHz as at 48 kHz: the networks'
// lengths keep their seconds, so the modes the tone meets among and the phase the wet sound brings
// to the dry one stay where they are at every rate. Lengths picked afresh at each rate moved a long
// hall's level at one pitch by up to 3 dB.
TEST (ReverbFx, AToneComesOutAsLoudAtEveryRate)
{
    struct Case
    {
        bool plate;
        float mix;
        double hz;
    };
    const Case cases[] = {
        { false, 1.0f, 262.0 }, { false, 1.0f, 440.0 }, { false, 1.0f, 1000.0 }, { false, 1.0f, 2500.0 },
        { false, 0.5f, 131.0 }, { false, 0.5f, 440.0 }, { false, 0.5f, 1000.0 },
        { true, 1.0f, 440.0 },  { true, 1.0f, 1000.0 }, { true, 1.0f, 2500.0 },
        { true, 0.5f, 262.0 },  { true, 0.5f, 1000.0 },
    };
    constexpr double boundDb = 0.35;
    const double rates[] = { 44100.0, 48000.0, 96000.0 };
    for (const auto& c : cases)
    {
        ReverbSettings r;
        r.plate = c.plate;
        r.size = 0.7f;
        r.damping = 0.5f;
        r.mix = c.mix;
        const auto p = reverbParams (r);
        double lowest = 1.0e9, highest = -1.0e9;
        for (const double rate : rates)
        {
            ReverbFx fx;
            fx.prepare (512, rate);
            auto s = sine ((size_t) (4.0 * rate), c.hz, rate, 0.1f);
            run (fx, s, p.data(), 512);
            // The level once the tail has built up, over both channels.
            double power = 0.0;
            const size_t from = (size_t) (1.5 * rate);
            for (size_t i = from; i < s.size(); ++i)
                power += (double) s.left[i] * s.left[i] + (double) s.right[i] * s.right[i];
            const double db = 10.0 * std::log10 (power / (double) (s.size() - from));
            lowest = std::min (lowest, db);
            highest = std::max (highest, db);
        }
        std::printf ("[reverb rates] %s mix %.1f %6.0f Hz: %.2f dB\n", c.plate ? "plate" : "hall ", c.mix, c.hz, highest - lowest);
        EXPECT_LE (highest - lowest, boundDb) << (c.plate ? "plate " : "hall ") << c.mix << " " << c.hz << " Hz";
    }
}

// The plate's fourteen output taps keep their 48 kHz times at every rate, between two samples where
// the rate puts them there, so that a tone comes out of each channel as loud at 44.1 kHz as at
// 48 kHz. Taps rounded to whole samples shifted their phases against each other and moved a
// channel's level by up to 0.4 dB at 5 kHz; read between samples, about a tenth of a dB is left.
TEST (ReverbFx, PlateTapsKeepTheirTimesAtEveryRate)
{
    dsp::PlateNetwork at48k;
    at48k.setup (48000.0);
    for (const double rate : { 44100.0, 96000.0 })
    {
        dsp::PlateNetwork plate;
        plate.setup (rate);
        for (int i = 0; i < 7; ++i)
        {
            EXPECT_NEAR (plate.leftTap (i) / rate, at48k.leftTap (i) / 48000.0, 1.0e-8) << rate << " left " << i;
            EXPECT_NEAR (plate.rightTap (i) / rate, at48k.rightTap (i) / 48000.0, 1.0e-8) << rate << " right " << i;
        }
    }

    // Each channel's level once the tail has built up, with the wet sound alone.
    const auto channelDb = [] (double rate, double hz) {
        ReverbSettings r;
        r.plate = true;
        r.size = 0.7f;
        r.mix = 1.0f;
        const auto p = reverbParams (r);
        ReverbFx fx;
        fx.prepare (512, rate);
        auto s = sine ((size_t) (4.0 * rate), hz, rate, 0.1f);
        run (fx, s, p.data(), 512);
        std::array<double, 2> db {};
        const size_t from = (size_t) (1.5 * rate);
        for (int ch = 0; ch < 2; ++ch)
        {
            const auto& x = ch == 0 ? s.left : s.right;
            double power = 0.0;
            for (size_t i = from; i < x.size(); ++i)
                power += (double) x[i] * x[i];
            db[(size_t) ch] = 10.0 * std::log10 (power / (double) (x.size() - from));
        }
        return db;
    };
    for (const double hz : { 440.0, 1000.0, 2500.0, 5000.0 })
    {
        const auto a = channelDb (44100.0, hz), b = channelDb (48000.0, hz);
        for (int ch = 0; ch < 2; ++ch)
        {
            std::printf ("[plate taps] %5.0f Hz %s: %.3f dB\n", hz, ch == 0 ? "left " : "right", a[(size_t) ch] - b[(size_t) ch]);
            EXPECT_NEAR (a[(size_t) ch], b[(size_t) ch], 0.12) << hz << " Hz, channel " << ch;
        }
    }
}

// Both networks ring as long at 44.1 and 96 kHz as at 48 kHz, band by band, with and without
// damping: their loop lengths, decay design and damping are set in seconds and hertz, so a
// coefficient or a length taken per sample would show here as a tail that shortens or grows with
// the rate. Above 4 kHz the interpolated reads of the modulated lines lose more of the treble per
// pass the lower the rate (taken as it was, the hall at 10 kHz rang 9 % shorter at 44.1 kHz and
// 21 % longer at 96 kHz): the hall's taps at 96 kHz lie two samples apart, and the sections are
// refit to what the loop loses at 48 kHz, which a one-pole section follows to a few percent, least
// closely at the top of the band (the plate's damped 12 kHz at 96 kHz, 8 %).
TEST (ReverbFx, DecayTimesAreTheSameAtEveryRate)
{
    struct Band
    {
        double hz, bound;
    };
    constexpr Band bands[] = { { 250.0, 0.03 },  { 500.0, 0.03 },  { 1000.0, 0.03 },  { 2000.0, 0.03 }, { 4000.0, 0.03 },
                               { 6000.0, 0.03 }, { 8000.0, 0.04 }, { 10000.0, 0.04 }, { 12000.0, 0.09 } };
    for (const bool plate : { true, false })
        for (const float damping : { 0.0f, 0.5f })
        {
            ReverbSettings r;
            r.plate = plate;
            r.size = 0.6f;
            r.damping = damping;
            std::array<double, std::size (bands)> at48k {};
            for (const double rate : { 48000.0, 44100.0, 96000.0 })
            {
                const auto ir = monoSum (impulseResponse (r, rate, 4.0));
                for (size_t b = 0; b < std::size (bands); ++b)
                {
                    const double t = reverbTime (bandPassed (ir, rate, bands[b].hz), rate, 20.0);
                    if (rate == 48000.0)
                    {
                        at48k[b] = t;
                        EXPECT_GT (t, bands[b].hz <= 4000.0 ? 0.5 : 0.15)
                            << (plate ? "plate " : "hall ") << damping << " " << bands[b].hz << " Hz";
                    }
                    else
                        EXPECT_NEAR (t / at48k[b], 1.0, bands[b].bound)
                            << (plate ? "plate " : "hall ") << "damping " << damping << " " << bands[b].hz << " Hz at " << rate;
                }
            }
        }
}
