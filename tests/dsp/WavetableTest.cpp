#include "patch/SourceNames.h"
#include "dsp/blocks/Fft.h"
#include "dsp/blocks/Wavetable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <numbers>
#include <thread>
#include <vector>

namespace
{
using namespace kt::dsp;

constexpr double pi = std::numbers::pi;

int indexOf (const char* name)
{
    return kt::wavetableNames().indexOf (name);
}

const Wavetable& built (int index)
{
    buildWavetable (index);
    const Wavetable* t = builtWavetable (index);
    EXPECT_NE (t, nullptr) << index;
    return *t;
}

uint64_t hashOf (const Wavetable& t)
{
    uint64_t h = 1469598103934665603ull;
    for (float v : t.data)
    {
        uint32_t bits;
        std::memcpy (&bits, &v, 4);
        h = (h ^ bits) * 1099511628211ull;
    }
    return h;
}

TEST (WavetableLayout, LevelSizesHarmonicsAndOffsets)
{
    struct Row
    {
        int size, harmonics;
        int64_t offset;
    };
    const Row rows[wavetableLevels] = {
        { 2048, 1023, 0 },     { 2048, 512, 131072 }, { 1024, 256, 262144 }, { 512, 128, 327680 },
        { 256, 64, 360448 },   { 256, 32, 376832 },   { 256, 16, 393216 },   { 256, 8, 409600 },
        { 256, 4, 425984 },    { 256, 2, 442368 },    { 256, 1, 458752 },
    };
    for (int level = 0; level < wavetableLevels; ++level)
    {
        EXPECT_EQ (wavetableLevelSize (level), rows[level].size) << level;
        EXPECT_EQ (wavetableLevelHarmonics (level), rows[level].harmonics) << level;
        EXPECT_EQ (wavetableLevelOffset (level), rows[level].offset) << level;
    }

    // A built table holds every frame of every level and nothing past them: its data ends with
    // the top level's last frame, which is written (one cycle of the only harmonic kept there).
    const Wavetable& table = built (0);
    const int top = wavetableLevels - 1;
    const float* last = table.frame (top, wavetableFrames - 1);
    EXPECT_EQ (last + wavetableLevelSize (top), table.data.data() + table.data.size());
    double energy = 0.0;
    for (int n = 0; n < wavetableLevelSize (top); ++n)
        energy += (double) last[n] * last[n];
    EXPECT_GT (energy / wavetableLevelSize (top), 0.01);
}

TEST (WavetableRecipes, FortyNamedTablesInFiveFamilies)
{
    const auto& list = recipes();
    ASSERT_EQ (list.size(), 40u);
    ASSERT_EQ (kt::wavetableNames().size(), 40);
    const char* families[] = { "Analog", "Harmonic", "Digital", "Vocal", "Growl" };
    for (int i = 0; i < 40; ++i)
    {
        EXPECT_TRUE (kt::wavetableNames()[i].startsWith (juce::String (families[i / 8]) + " ")) << i;
        EXPECT_EQ (kt::wavetableNames()[i], juce::String (list[(size_t) i].name));
        EXPECT_NE ((bool) list[(size_t) i].shape, (bool) list[(size_t) i].harmonics) << i;
    }
    EXPECT_EQ (indexOf ("Analog Saw to Square"), 0);
    EXPECT_EQ (indexOf ("Digital Walsh"), 21);
    EXPECT_EQ (indexOf ("Vocal A to E"), 24);
    EXPECT_EQ (indexOf ("Growl Formant Saw"), 39);
}

TEST (WavetableCache, OutOfRangeIndicesDoNothing)
{
    for (int index : { -1, 40, 1000, -2147483647 - 1 })
    {
        buildWavetable (index);
        EXPECT_EQ (builtWavetable (index), nullptr) << index;
    }
}

TEST (WavetableCache, BuildsOnceAndKeepsThePublishedTable)
{
    const Wavetable* first = &built (5);
    buildWavetable (5);
    EXPECT_EQ (builtWavetable (5), first);
    EXPECT_EQ (first->data.size(), (size_t) wavetableDataSize);
    for (int level = 0; level < wavetableLevels; ++level)
        EXPECT_EQ (first->levelOffset[(size_t) level], wavetableLevelOffset (level));
}

TEST (WavetableCache, ConcurrentBuildersShareOneTable)
{
    const int index = 12;
    const Wavetable* seen[4] = {};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back ([t, &seen] {
            buildWavetable (index);
            seen[t] = builtWavetable (index);
        });
    for (auto& th : threads)
        th.join();
    for (auto* p : seen)
        EXPECT_EQ (p, seen[0]);
    ASSERT_NE (seen[0], nullptr);
}

TEST (WavetableCache, BuildsAreDeterministic)
{
    for (int index : { 0, 11, 22, 29, 37 })
    {
        const Wavetable& cached = built (index);
        const Wavetable again = renderWavetable (recipes()[(size_t) index]);
        EXPECT_EQ (hashOf (again), hashOf (cached)) << index;
        EXPECT_TRUE (again.data == cached.data) << index;
    }
}

// Spectrum of one stored frame: energy at and below the kept harmonic, and above it.
struct FrameEnergy
{
    double kept = 0.0, above = 0.0, dc = 0.0;
};

FrameEnergy energyOf (const Wavetable& t, int level, int frame)
{
    const int n = wavetableLevelSize (level);
    const int kept = wavetableLevelHarmonics (level);
    std::vector<std::complex<double>> bins ((size_t) n);
    const float* data = t.frame (level, frame);
    for (int i = 0; i < n; ++i)
        bins[(size_t) i] = { data[i], 0.0 };
    Fft (n).forward (bins.data());
    FrameEnergy e;
    e.dc = std::norm (bins[0]);
    for (int k = 1; k <= n / 2; ++k)
        (k <= kept ? e.kept : e.above) += std::norm (bins[(size_t) k]);
    return e;
}

TEST (WavetableBuild, EveryLevelIsBandLimited)
{
    // Tables rich in high harmonics: hard edges, steps and folds, plus spectral ones.
    for (const char* name : { "Analog Saw to Square", "Analog Sync Square", "Digital Bit Steps", "Digital Walsh",
                              "Growl Rip", "Growl Grind", "Harmonic Comb Sweep", "Growl Formant Saw" })
    {
        const Wavetable& t = built (indexOf (name));
        for (int level = 0; level < wavetableLevels; ++level)
        {
            for (int frame : { 0, 20, 40, 63 })
            {
                const auto e = energyOf (t, level, frame);
                if (e.kept == 0.0)
                    continue; // silent frame
                EXPECT_LT (e.above / e.kept, 1e-10) << name << " level " << level << " frame " << frame;
                EXPECT_LT (e.dc / e.kept, 1e-10) << name << " level " << level << " frame " << frame;
            }
        }
    }
}

TEST (WavetableBuild, SpectralRecipesStopAtHarmonic255)
{
    // Every harmonic of "Harmonic Comb Sweep" is non-zero at the first frame except a few
    // cancellations; nothing may appear above 255 even where levels keep more.
    const Wavetable& t = built (indexOf ("Harmonic Comb Sweep"));
    for (int level : { 0, 1 })
    {
        const int n = wavetableLevelSize (level);
        std::vector<std::complex<double>> bins ((size_t) n);
        const float* data = t.frame (level, 0);
        for (int i = 0; i < n; ++i)
            bins[(size_t) i] = { data[i], 0.0 };
        Fft (n).forward (bins.data());
        double low = 0.0, high = 0.0;
        for (int k = 1; k <= n / 2; ++k)
            (k <= 255 ? low : high) += std::norm (bins[(size_t) k]);
        EXPECT_LT (high / low, 1e-10) << level;
    }
}

TEST (WavetableBuild, WalshFramesWithAConstantWaveAreExactlySilent)
{
    const Wavetable& t = built (indexOf ("Digital Walsh"));
    for (int f = 0; f < wavetableFrames; ++f)
    {
        const bool silent = ((int) (14.0 * f / 63.0)) % 2 == 1;
        for (int level = 0; level < wavetableLevels; ++level)
        {
            const float* data = t.frame (level, f);
            const int n = wavetableLevelSize (level);
            float peak = 0.0f;
            for (int i = 0; i < n; ++i)
                peak = std::max (peak, std::abs (data[i]));
            if (silent)
                ASSERT_EQ (peak, 0.0f) << "frame " << f << " level " << level;
            else if (wavetableLevelHarmonics (level) >= 8) // the square's lowest harmonic is the 8th
                ASSERT_GT (peak, 0.5f) << "frame " << f << " level " << level;
            else
                ASSERT_LT (peak, 1e-6f) << "frame " << f << " level " << level;
        }
    }
    // The listed silent runs.
    for (int f : { 5, 8, 14, 17, 23, 26, 32, 35, 41, 44, 50, 53, 59, 62 })
        EXPECT_EQ (t.frame (0, f)[100], 0.0f) << f;
}

TEST (WavetableBuild, WalshSoundingFramesAreAnEightCycleSquare)
{
    const Wavetable& t = built (indexOf ("Digital Walsh"));
    const auto e = energyOf (t, 0, 0);
    // A square of 8 cycles per period: odd multiples of 8 only.
    const int n = 2048;
    std::vector<std::complex<double>> bins ((size_t) n);
    for (int i = 0; i < n; ++i)
        bins[(size_t) i] = { t.frame (0, 0)[i], 0.0 };
    Fft (n).forward (bins.data());
    double onGrid = 0.0;
    for (int k = 8; k <= 1023; k += 16)
        onGrid += std::norm (bins[(size_t) k]);
    EXPECT_NEAR (onGrid / e.kept, 1.0, 1e-9);
}

TEST (WavetableBuild, LevelZeroPeaksAtOneAndHigherLevelsKeepItsScale)
{
    for (int index = 0; index < wavetableCount; ++index)
    {
        const Wavetable& t = built (index);
        for (int f = 0; f < wavetableFrames; ++f)
        {
            float peak = 0.0f;
            const float* data = t.frame (0, f);
            for (int i = 0; i < 2048; ++i)
            {
                ASSERT_TRUE (std::isfinite (data[i])) << index;
                peak = std::max (peak, std::abs (data[i]));
            }
            if (peak == 0.0f)
            {
                EXPECT_EQ (index, indexOf ("Digital Walsh")) << "unexpected silent frame " << f;
                continue;
            }
            EXPECT_NEAR (peak, 1.0f, 1e-6f) << index << " frame " << f;
        }
    }
}

TEST (WavetableBuild, TopLevelIsTheFundamentalAtTheLevelZeroScale)
{
    // "Harmonic Bell" frame 0: sin + 0.2 (sin 4x + sin 7x + sin 11x + sin 17x), normalised at level 0.
    const Wavetable& t = built (indexOf ("Harmonic Bell"));
    std::vector<double> full (2048);
    double peak = 0.0;
    for (int i = 0; i < 2048; ++i)
    {
        const double x = 2.0 * pi * i / 2048.0;
        full[(size_t) i] = std::sin (x) + 0.2 * (std::sin (4 * x) + std::sin (7 * x) + std::sin (11 * x) + std::sin (17 * x));
        peak = std::max (peak, std::abs (full[(size_t) i]));
    }
    for (int i = 0; i < 2048; ++i)
        ASSERT_NEAR (t.frame (0, 0)[i], full[(size_t) i] / peak, 1e-5) << i;
    for (int i = 0; i < 256; ++i)
        ASSERT_NEAR (t.frame (10, 0)[i], std::sin (2.0 * pi * i / 256.0) / peak, 1e-5) << i;
    // Level 3 keeps harmonics up to 128: all of them here.
    for (int i = 0; i < 512; ++i)
        ASSERT_NEAR (t.frame (3, 0)[i], full[(size_t) i * 4] / peak, 1e-5) << i;
}

TEST (WavetableBuild, ShapeRecipesKeepTheirPhase)
{
    // "Analog Saw to Triangle" at its last frame is a triangle peaking at mid-cycle;
    // band-limited at level 0 it stays within a small error of the recipe.
    const int index = indexOf ("Analog Saw to Triangle");
    const Wavetable& t = built (index);
    const auto& shape = recipes()[(size_t) index].shape;
    for (int i = 0; i < 2048; i += 7)
        ASSERT_NEAR (t.frame (0, 63)[i], shape (1.0, i / 2048.0), 2e-3) << i;
    // Frame 0 is a falling saw: positive just after the start of the cycle.
    EXPECT_GT (t.frame (0, 0)[64], 0.5f);
    EXPECT_LT (t.frame (0, 0)[2048 - 64], -0.5f);
}

TEST (WavetableBuild, VocalSpectraPeakAtTheFirstFormant)
{
    // The strongest harmonic of a 110 Hz voice: A (800 Hz) the 7th, I (270 Hz) the 2nd, U (325 Hz) the 3rd.
    struct Case
    {
        float vowel;
        int strongest;
    };
    for (const auto& c : { Case { 0.0f, 7 }, Case { 0.5f, 2 }, Case { 1.0f, 3 } })
    {
        int best = 1;
        for (int k = 1; k <= 255; ++k)
            if (vowelAmplitude (k, c.vowel) > vowelAmplitude (best, c.vowel))
                best = k;
        EXPECT_EQ (best, c.strongest) << c.vowel;
    }
    // The floor 0.02 / k remains far from the formants.
    EXPECT_NEAR (vowelAmplitude (200, 0.3f), 0.02 / 200, 1e-12);
}

TEST (WavetableBuild, CycleHashIsSixteenBits)
{
    uint32_t orAll = 0;
    for (uint32_t v = 0; v < 4096; ++v)
    {
        const uint32_t h = cycleHash (v);
        EXPECT_LT (h, 65536u);
        orAll |= h;
    }
    EXPECT_EQ (orAll, 0xFFFFu);
    EXPECT_EQ (cycleHash (0), 0u);
}

// A small hand-made table to check reading: point n of frame f at level L holds
// 1000 f + n + 0.25 L (exact in float for these sizes).
Wavetable rampTable()
{
    Wavetable t;
    t.data.assign ((size_t) wavetableDataSize, 0.0f);
    for (int level = 0; level < wavetableLevels; ++level)
    {
        t.levelOffset[(size_t) level] = wavetableLevelOffset (level);
        for (int f = 0; f < wavetableFrames; ++f)
        {
            float* d = t.data.data() + t.levelOffset[(size_t) level] + (int64_t) f * wavetableLevelSize (level);
            for (int n = 0; n < wavetableLevelSize (level); ++n)
                d[n] = 1000.0f * f + n + 0.25f * level;
        }
    }
    return t;
}

TEST (WavetableFrame, InterpolatesPointsAndFrames)
{
    const Wavetable t = rampTable();
    struct Case
    {
        int level;
        float position;
        double phase;
        float expected;
    };
    const Case cases[] = {
        { 0, 0.0f, 0.0, 0.0f },
        { 0, 1.0f, 0.0, 63000.0f },                    // frames 62 and 63, fraction 1
        { 0, 0.5f, 0.0, 31500.0f },                    // frames 31 and 32 half and half
        { 0, 2.0f, 0.0, 63000.0f },                    // held at the last frame
        { 0, -1.0f, 0.0, 0.0f },                       // held at the first frame
        { 0, 0.0f, 10.5 / 2048.0, 10.5f },             // halfway between points 10 and 11
        { 4, 0.0f, 100.25 / 256.0, 100.25f + 1.0f },   // level 4: 256 points
        { 4, 1.0f / 63.0f, 0.0, 1000.0f + 1.0f },      // exactly frame 1
        { 10, 0.0f, 0.5, 128.0f + 2.5f },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (wavetableFrame (t, c.level, c.position, c.phase), c.expected, 0.02f)
            << c.level << " " << c.position << " " << c.phase;

    // The last point wraps to the first: halfway between point 255 (255) and point 0 (0).
    EXPECT_NEAR (wavetableFrame (t, 5, 0.0f, 255.5 / 256.0), 0.5f * (255.0f + 0.0f) + 1.25f, 0.02f);
}

TEST (Fft, InverseOfForwardScalesBySize)
{
    const int n = 512;
    std::vector<std::complex<double>> v ((size_t) n), orig;
    for (int i = 0; i < n; ++i)
        v[(size_t) i] = { std::sin (0.1 * i * i), std::cos (0.37 * i) };
    orig = v;
    Fft fft (n);
    fft.forward (v.data());
    // Bin 0 is the plain sum.
    std::complex<double> sum;
    for (auto& x : orig)
        sum += x;
    EXPECT_NEAR (std::abs (v[0] - sum), 0.0, 1e-9);
    fft.inverse (v.data());
    for (int i = 0; i < n; ++i)
        ASSERT_NEAR (std::abs (v[(size_t) i] / (double) n - orig[(size_t) i]), 0.0, 1e-12) << i;
}

TEST (Fft, ForwardMatchesTheDefinition)
{
    const int n = 64;
    std::vector<std::complex<double>> v ((size_t) n);
    for (int i = 0; i < n; ++i)
        v[(size_t) i] = { (double) ((i * 37) % 11) - 5.0, 0.0 };
    auto x = v;
    Fft (n).forward (x.data());
    for (int k = 0; k < n; ++k)
    {
        std::complex<double> want;
        for (int i = 0; i < n; ++i)
            want += v[(size_t) i] * std::polar (1.0, -2.0 * pi * k * i / n);
        ASSERT_NEAR (std::abs (x[(size_t) k] - want), 0.0, 1e-9) << k;
    }
}
} // namespace
