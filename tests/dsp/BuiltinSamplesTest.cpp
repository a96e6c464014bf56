/*
 * Checks the built-in sounds at two levels. The first tests go through the cache: buildSample must
 * run before builtSample hands out a buffer, and what comes back is compared with the table of
 * names, with fixed lengths and with a fresh synthesis of the same row. The later tests call the
 * generator functions directly on zeroed buffers with a chosen seed, so their output is compared
 * before any normalising.
 */
#include "patch/SourceNames.h"
#include "dsp/blocks/BuiltinSamples.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <thread>
#include <vector>

namespace
{
using namespace kt::dsp;

// Builds on demand, then returns a reference to the cache's own buffer, not a copy. The index must
// lie from 0 to 59, since others yield a null pointer.
const SampleBuffer& built (int index)
{
    buildSample (index);
    const SampleBuffer* s = builtSample (index);
    EXPECT_NE (s, nullptr) << index;
    return *s;
}

TEST (BuiltinSamples, SixtyNamesInFourFamilies)
{
    ASSERT_EQ (sampleTable().size(), 60u);
    ASSERT_EQ (kt::sampleNames().size(), 60);
    const char* families[] = { "Attack", "Click", "Noise", "Texture" };
    for (int i = 0; i < 60; ++i)
    {
        // Each family fills 15 consecutive rows, so i / 15 picks its name: row 22 gives 1,
        // "Click". The added space makes the family a whole word.
        EXPECT_TRUE (kt::sampleNames()[i].startsWith (juce::String (families[i / 15]) + " ")) << i;
        EXPECT_EQ (kt::sampleNames()[i], sampleTable()[(size_t) i].name);
    }
    // Fixed positions catch a reordering inside a family, which the prefix check above would let
    // through.
    EXPECT_EQ (kt::sampleNames().indexOf ("Attack Punch 2"), 13);
    EXPECT_EQ (kt::sampleNames().indexOf ("Click Wood 3"), 22);
    EXPECT_EQ (kt::sampleNames().indexOf ("Texture Sub"), 59);
}

TEST (BuiltinSamples, LengthsRatesAndPeaks)
{
    // Sample counts of every sound: the truncation of 48000 x its length.
    const int lengths[60] = {
        5760,   5760,   7200,   4800,   8640,   3840,   4800,   4800,   3840,   3840,   2880,   4800,
        7680,   6720,   9600,   960,    960,    1440,   1440,   1440,   2880,   2880,   3360,   4800,
        5760,   3840,   1440,   1440,   1920,   2400,   144000, 144000, 144000, 144000, 144000, 144000,
        144000, 144000, 144000, 144000, 144000, 144000, 144000, 144000, 144000, 96000,  144000, 144000,
        192000, 192000, 192000, 144000, 144000, 144000, 144000, 144000, 144000, 144000, 192000, 192000,
    };
    for (int i = 0; i < 60; ++i)
    {
        const SampleBuffer& s = built (i);
        EXPECT_EQ ((int) s.samples.size(), lengths[i]) << kt::sampleNames()[i];
        EXPECT_EQ (s.sampleRate, 48000.0);
        float peak = 0.0f;
        for (float v : s.samples)
        {
            // This has to come before the peak: std::max (peak, NaN) keeps the old peak, so a NaN
            // would otherwise go unnoticed.
            ASSERT_TRUE (std::isfinite (v)) << kt::sampleNames()[i];
            peak = std::max (peak, std::abs (v));
        }
        EXPECT_NEAR (peak, 0.9f, 1e-6f) << kt::sampleNames()[i];
    }
}

TEST (BuiltinSamples, OutOfRangeIndicesDoNothing)
{
    // -1 and 60 sit just outside either end of the table.
    for (int index : { -1, 60, 500 })
    {
        buildSample (index);
        EXPECT_EQ (builtSample (index), nullptr) << index;
    }
}

// The sound synthesised afresh from its row, normalised as the cache does.
std::vector<float> synthesise (int index)
{
    const auto& row = sampleTable()[(size_t) index];
    std::vector<float> v ((size_t) (48000.0 * row.seconds), 0.0f);
    // The seed depends on the index alone: sound 7 gets 7 * 7919 + 12345 = 67778 and sound 8 gets
    // 75697. Changing either constant here breaks the exact comparisons with the cache.
    row.fill (v, (uint32_t) index * 7919u + 12345u);
    // Starting above zero keeps the division below defined even for an all-zero sound.
    float peak = 1e-6f;
    for (float x : v)
        peak = std::max (peak, std::abs (x));
    for (float& x : v)
        x *= 0.9f / peak;
    return v;
}

TEST (BuiltinSamples, SoundsDependOnlyOnTheirIndex)
{
    // Build 8 before 7 here; each equals a fresh synthesis from its own seed.
    const SampleBuffer* eight = &built (8);
    const SampleBuffer* seven = &built (7);
    // A repeated build must leave the first buffer in place, because callers hold pointers to it.
    buildSample (7);
    EXPECT_EQ (builtSample (7), seven);
    // Compared exactly, without a tolerance, so the steps in synthesise must match the cache's
    // arithmetic to the last bit.
    EXPECT_TRUE (seven->samples == synthesise (7));
    EXPECT_TRUE (eight->samples == synthesise (8));
    EXPECT_FALSE (seven->samples == eight->samples);
    for (int index : { 33, 41, 52 })
        EXPECT_TRUE (built (index).samples == synthesise (index)) << index;
}

TEST (BuiltinSamples, ConcurrentBuildersShareOneBuffer)
{
    // Each thread writes only its own slot, so no lock is needed; the slots are read after the
    // joins.
    const SampleBuffer* seen[4] = {};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back ([t, &seen] {
            buildSample (44);
            seen[t] = builtSample (44);
        });
    for (auto& th : threads)
        th.join();
    // Without this, four null pointers would count as one shared buffer.
    ASSERT_NE (seen[0], nullptr);
    for (auto* p : seen)
        EXPECT_EQ (p, seen[0]);
}

TEST (BuiltinSamples, GlitchWithoutNoiseDecaysToSilenceBetweenClicks)
{
    const auto& quiet = built (kt::sampleNames().indexOf ("Click Glitch 1")).samples;
    const auto& noisy = built (kt::sampleNames().indexOf ("Click Glitch 2")).samples;
    auto quietest = [] (const std::vector<float>& v) {
        float m = 1.0f;
        for (float x : v)
            m = std::min (m, std::abs (x));
        return m;
    };
    auto longestQuietRun = [] (const std::vector<float>& v, float below) {
        int best = 0, run = 0;
        for (float x : v)
        {
            // One sample at or above the limit restarts the count, so only an unbroken stretch
            // counts. The limit is relative to the normalised peak of 0.9.
            run = std::abs (x) < below ? run + 1 : 0;
            best = std::max (best, run);
        }
        return best;
    };
    EXPECT_GT (longestQuietRun (quiet, 0.005f), 20);
    EXPECT_LT (longestQuietRun (noisy, 0.005f), 10); // the noise floor never lets it rest
    EXPECT_LT (quietest (quiet), 1e-3f);
}

constexpr double twoPi = 2.0 * std::numbers::pi;

TEST (SampleGenerators, ClosedFormsWithoutNoise)
{
    struct Case
    {
        const char* what;
        SampleFill fill;
        // A plain function pointer, so the lambdas in the table can't capture anything; they use
        // only i and the namespace constant twoPi.
        double (*expected) (int i);
    };
    const Case cases[] = {
        // A sweep that starts and ends at 100 Hz is a plain sine; the phase advances before use.
        { "kickTop", kickTop (100.0, 100.0, 0.01, 0.0, 1e9), [] (int i) { return std::sin (twoPi * 100.0 * (i + 1) / 48000.0); } },
        { "knock", knock ({ 500.0 }, 0.01, 0.0),
          [] (int i) { const double t = i / 48000.0; return std::sin (twoPi * 500.0 * t) * std::exp (-t / 0.01); } },
        { "knock partials", knock ({ 300.0, 900.0 }, 0.02, 0.0),
          [] (int i) {
              const double t = i / 48000.0;
              // The second partial starts at half the level and dies away 1.6 times as fast as the
              // first.
              return std::sin (twoPi * 300.0 * t) * std::exp (-t / 0.02)
                     + std::sin (twoPi * 900.0 * t) * std::exp (-1.6 * t / 0.02) / 2.0;
          } },
        { "drone", drone ({ 200.0 }),
          [] (int i) {
              const double t = i / 48000.0;
              return (0.6 + 0.4 * std::sin (twoPi * 0.17 * t)) * std::sin (std::sin (twoPi * 0.1 * t) + twoPi * 200.0 * t);
          } },
        { "crackle silent", crackle (0.0, 0.0), [] (int) { return 0.0; } },
    };
    for (const auto& c : cases)
    {
        std::vector<float> v (4000, 0.0f);
        c.fill (v, 777u);
        for (int i = 0; i < (int) v.size(); ++i)
            ASSERT_NEAR (v[(size_t) i], c.expected (i), 1e-6) << c.what << " sample " << i;
    }
}

TEST (SampleGenerators, NoiseComesFromTheSeededGenerator)
{
    // A knock with no partials is the raw noise under its 2 ms envelope: the first sample is
    // the first draw from the seed (seed 0: state 1013904223, (state >> 8) / 2^23 - 1).
    std::vector<float> v (10, 0.0f);
    knock ({}, 0.01, 1.0) (v, 0u);
    EXPECT_FLOAT_EQ (v[0], -0.5278640985488892f);
    // The second draw is scaled by the envelope one sample in, about 0.9896, giving roughly
    // -0.4383.
    EXPECT_NEAR (v[1], -0.4428662061691284 * std::exp (-1.0 / 48000.0 / 0.002), 1e-7);

    // Same seed, same sound; another seed, another sound.
    for (const SampleFill& fill : { crackle (300.0, 0.1), band (500.0, 3000.0, 0.5, 1.0), hum (60.0, 4) })
    {
        std::vector<float> a (2000, 0.0f), b (2000, 0.0f), c (2000, 0.0f);
        fill (a, 99u);
        fill (b, 99u);
        fill (c, 100u);
        EXPECT_TRUE (a == b);
        EXPECT_FALSE (a == c);
    }
}

TEST (SampleGenerators, BandNoiseFollowsItsCornersAndSwells)
{
    // Zero-crossing rate as a rough centre frequency: a 30-180 Hz rumble crosses far less
    // often than a 7-18 kHz hiss.
    auto crossingsPerSecond = [] (const SampleFill& fill) {
        // One second of sound, so the count is already a rate; a steady tone of f Hz would give
        // about 2f.
        std::vector<float> v (48000, 0.0f);
        fill (v, 5u);
        int n = 0;
        for (size_t i = 1; i < v.size(); ++i)
            n += (v[i - 1] < 0.0f) != (v[i] < 0.0f) ? 1 : 0;
        return n;
    };
    // Zero depth switches the swell off, leaving the two corner frequencies to set the count.
    const int rumble = crossingsPerSecond (band (30.0, 180.0, 0.0, 0.1));
    const int hiss = crossingsPerSecond (band (7000.0, 18000.0, 0.0, 0.1));
    EXPECT_LT (3 * rumble, hiss);

    // Full depth at 1 Hz: the swell passes through zero at half a second and peaks at a quarter.
    std::vector<float> v (48000, 0.0f);
    band (500.0, 3000.0, 1.0, 1.0) (v, 5u);
    auto rmsAround = [&v] (int centre) {
        double sum = 0.0;
        // The half-open range covers exactly 200 samples, about 4 ms, which matches the divisor
        // below.
        for (int i = centre - 100; i < centre + 100; ++i)
            sum += (double) v[(size_t) i] * v[(size_t) i];
        return std::sqrt (sum / 200.0);
    };
    // Sample 24000 is half a second, where the swell is zero, and 12000 is a quarter, where it
    // peaks. The 2% leaves room for the window reaching slightly to either side of the zero.
    EXPECT_LT (rmsAround (24000), 0.02 * rmsAround (12000));
}
} // namespace
