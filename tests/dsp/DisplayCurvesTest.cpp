#include "dsp/blocks/DisplayCurves.h"
#include "core/DisplaySnapshot.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <chrono>
#include <thread>

namespace
{
using namespace kt::dsp;

TEST (FilterResponse, LadderModelsAtKnownPoints)
{
    struct Case
    {
        const char* name;
        int model, character;
        float cutoff, resonance;
        double frequency, db;
    };
    const double quarter = 20.0 * std::log10 (0.25);
    const Case cases[] = {
        { "lp24 at the cutoff, no resonance", 1, 0, 1000.0f, 0.0f, 1000.0, quarter },
        { "lp24 at the cutoff, ladder at half resonance", 1, 0, 1000.0f, 0.5f, 1000.0, 0.0 },
        { "lp12 at the cutoff is 3 dB down per pole", 0, 0, 1000.0f, 0.0f, 1000.0, 20.0 * std::log10 (0.5) },
        { "lp24 far below the cutoff is flat", 1, 0, 1000.0f, 0.0f, 1.0, 0.0 },
        { "hp24 far above the cutoff is flat", 4, 0, 100.0f, 0.0f, 1.0e6, 0.0 },
        { "notch at the cutoff is silent, down to the floor", 6, 0, 1000.0f, 0.0f, 1000.0, -100.0 },
        { "an unknown model gives the floor", 9, 0, 1000.0f, 0.0f, 1000.0, -100.0 },
        // Past full resonance the character's own make-up holds: acid k = 4.2, g = 3.1.
        { "acid beyond full resonance, far below", 1, 2, 1000.0f, 3.0f, 1.0e-3, 20.0 * std::log10 (3.1 / 5.2) },
        // Below zero there is no feedback and no make-up.
        { "negative resonance is plain", 1, 1, 1000.0f, -1.0f, 1000.0, quarter },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (filterResponseDb (c.model, c.character, c.cutoff, c.resonance, c.frequency), c.db, 0.01) << c.name;
}

TEST (FilterResponse, TypeIndexReachesItsModel)
{
    const int expected[] = { 1, 0, 2, 3, 4, 5, 6, -1, -1 };
    for (int type = 0; type < 9; ++type)
        EXPECT_EQ (ladderModelOfType (type), expected[type]) << type;
    EXPECT_EQ (ladderModelOfType (-1), -1);
}

TEST (FormantResponse, VowelRowsAndInterpolation)
{
    // With the cutoff at 1 kHz the formants sit at the table's own frequencies, and at F1 of the
    // row the first formant passes at full level while the others add their skirt.
    auto skirtAt = [] (double f, const double (&formants)[3], const double (&levels)[3], double q2) {
        double h = 0.0;
        for (int n = 0; n < 3; ++n)
        {
            const double y = f / formants[n];
            h += levels[n] / std::sqrt (1.0 + q2 * (y - 1.0 / y) * (y - 1.0 / y));
        }
        return 20.0 * std::log10 (h);
    };
    struct Case
    {
        const char* name;
        float vowel;
        double formants[3], levels[3];
    };
    const Case cases[] = {
        { "vowel 0.5 is row I exactly", 0.5f, { 270, 2290, 3010 }, { 1.0, 0.25, 0.2 } },
        { "vowel 0.125 is halfway between A and E", 0.125f, { 600, 1375, 2800 }, { 1.0, 0.425, 0.25 } },
        { "below 0 holds at A", -0.3f, { 800, 1150, 2900 }, { 1.0, 0.5, 0.25 } },
        { "above 1 holds at U", 1.7f, { 325, 700, 2700 }, { 1.0, 0.3, 0.1 } },
    };
    for (const auto& c : cases)
        for (double f : { c.formants[0], 1500.0, 5000.0 })
            EXPECT_NEAR (formantResponseDb (c.vowel, 1000.0f, 0.5f, f), skirtAt (f, c.formants, c.levels, 144.0), 1.0e-3)
                << c.name << " at " << f;

    // The formants move with the cutoff: at 4 kHz they sit twice as high.
    EXPECT_NEAR (formantResponseDb (0.5f, 4000.0f, 0.5f, 540.0), formantResponseDb (0.5f, 1000.0f, 0.5f, 270.0), 1.0e-3);
    // Resonance past its range is held at its ends.
    EXPECT_FLOAT_EQ (formantResponseDb (0.5f, 1000.0f, 7.0f, 900.0), formantResponseDb (0.5f, 1000.0f, 1.0f, 900.0));
    EXPECT_FLOAT_EQ (formantResponseDb (0.5f, 1000.0f, -2.0f, 900.0), formantResponseDb (0.5f, 1000.0f, 0.0f, 900.0));
}

TEST (LfoShapeValue, ShapesAtTheirCorners)
{
    struct Case
    {
        int shape;
        double phase;
        float held, previous, expected;
    };
    const Case cases[] = {
        { 0, 0.25, 0, 0, 1.0f },      { 0, 0.75, 0, 0, -1.0f },     { 1, 0.125, 0, 0, 0.5f },
        { 1, 0.5, 0, 0, 0.0f },       { 1, 0.875, 0, 0, -0.5f },    { 2, 0.0, 0, 0, -1.0f },
        { 2, 0.75, 0, 0, 0.5f },      { 3, 0.25, 0, 0, 0.5f },      { 4, 0.49, 0, 0, 1.0f },
        { 4, 0.5, 0, 0, -1.0f },      { 5, 0.9, 0.3f, -0.8f, 0.3f }, { 6, 0.0, 0.6f, -0.2f, -0.2f },
        { 6, 0.5, 0.6f, -0.2f, 0.2f }, { 6, 1.0, 0.6f, -0.2f, 0.6f }, { 7, 0.3, 1, 1, 0.0f },
        { -1, 0.3, 1, 1, 0.0f },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (lfoShapeValue ({ c.phase, c.held, c.previous }, c.shape), c.expected, 1.0e-5)
            << "shape " << c.shape << " at " << c.phase;
}

TEST (EnvelopeCurve, SegmentsAndGuards)
{
    const EnvelopeCurve linear { 10.0f, 20.0f, 0.5f, 30.0f, 40.0f, 0.0f };
    const EnvelopeCurve bent { 10.0f, 20.0f, 0.5f, 30.0f, 40.0f, 0.5f };
    const EnvelopeCurve instant { 0.0f, 20.0f, 0.5f, 30.0f, 40.0f, 0.0f };
    const double k = 3.0, n = 1.0 / (1.0 - std::exp (-k));
    struct Case
    {
        const char* name;
        const EnvelopeCurve* env;
        float t, level;
    };
    const Case cases[] = {
        { "attack midway", &linear, 5.0f, 0.5f },
        { "attack peak", &linear, 10.0f, 1.0f },
        { "decay midway", &linear, 20.0f, 0.75f },
        { "sustain hold", &linear, 45.0f, 0.5f },
        { "release midway", &linear, 80.0f, 0.25f },
        { "after the release", &linear, 500.0f, 0.0f },
        { "bent attack", &bent, 5.0f, (float) ((1.0 - std::exp (-k * 0.5)) * n) },
        { "bent release", &bent, 80.0f, (float) (0.5 * (1.0 - (1.0 - std::exp (-k * 0.5)) * n)) },
        { "no attack starts at the peak", &instant, 0.0f, 1.0f },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (envelopeCurveAt (*c.env, c.t), c.level, 1.0e-5) << c.name;
}

TEST (Spectrum, FallsWithoutAudioAndStopsAtTheFloor)
{
    std::vector<float> spectrum;
    updateSpectrum (nullptr, true, spectrum, 10.0f);
    ASSERT_EQ (spectrum.size(), 2048u);
    EXPECT_EQ (spectrum[5], -120.0f);
    spectrum.assign (2048, -100.0f);
    spectrum[7] = -5.0f;
    ScopeWindow stale;
    stale.valid = true;
    stale.samples.assign (4096, 0.5f);
    updateSpectrum (&stale, false, spectrum, 15.0f); // a ring that is not fresh is not analysed
    EXPECT_EQ (spectrum[7], -20.0f);
    EXPECT_EQ (spectrum[8], -115.0f);
    updateSpectrum (nullptr, false, spectrum, 15.0f);
    EXPECT_EQ (spectrum[8], -120.0f);
}

TEST (Spectrum, SinePeaksAtItsBin)
{
    // A full-scale sine on bin 256 of 4096 points: the Hann window halves the amplitude, so
    // |X| = N/4 and the level is 20 log10 (1) = 0 dB at the bin; far bins stay near the floor.
    ScopeWindow window;
    window.valid = true;
    for (int n = 0; n < 4096; ++n)
        window.samples.push_back ((float) std::sin (2.0 * 3.141592653589793 * 256.0 * n / 4096.0));
    std::vector<float> spectrum;
    updateSpectrum (&window, true, spectrum, 0.0f);
    EXPECT_NEAR (spectrum[256], 0.0f, 0.1f);
    EXPECT_LT (spectrum[1000], -60.0f);
    // A later silent frame keeps the peak minus the fall.
    ScopeWindow silent;
    silent.valid = true;
    silent.samples.assign (4096, 0.0f);
    updateSpectrum (&silent, true, spectrum, 6.0f);
    EXPECT_NEAR (spectrum[256], -6.0f, 0.1f);
}

TEST (ScopeWindowCopy, NewestSamplesOldestFirstAcrossTheWrap)
{
    auto snapshot = std::make_unique<kt::DisplaySnapshot>();
    auto& scope = snapshot->scopes[3];
    scope.owner.store (1002);
    for (int i = 0; i < 8192 + 100; ++i)
        scope.push ((float) i);
    const auto w = copyScopeWindow (*snapshot, 1002, 300);
    ASSERT_TRUE (w.valid);
    ASSERT_EQ (w.samples.size(), 300u);
    EXPECT_EQ (w.samples.front(), (float) (8192 + 100 - 300));
    EXPECT_EQ (w.samples.back(), (float) (8192 + 99));
    EXPECT_FALSE (copyScopeWindow (*snapshot, 77, 10).valid);
    // The slow ring holds every 16th sample.
    const auto slow = copyScopeWindow (*snapshot, 1002, 4, true);
    ASSERT_EQ (slow.samples.size(), 4u);
    EXPECT_EQ (slow.samples[3] - slow.samples[2], 16.0f);
}

TEST (ScopeWindowCopy, ConcurrentWriterNeverMixesLaps)
{
    // The writer pushes a counting ramp; any copy must be strictly consecutive values, which
    // fails as soon as an entry of a newer lap sits among older ones.
    auto snapshot = std::make_unique<kt::DisplaySnapshot>();
    auto& scope = snapshot->scopes[0];
    scope.owner.store (5);
    std::atomic<bool> stop { false }, full { false };
    std::atomic<long> written { 0 };
    std::thread writer ([&] {
        // Blocks of 64 samples with a pause between, like an audio callback running fast.
        float v = 1.0f;
        while (! stop.load (std::memory_order_relaxed))
        {
            for (int i = 0; i < 64; ++i)
            {
                scope.push (v);
                v = v >= 1.0e7f ? 1.0f : v + 1.0f;
            }
            written.fetch_add (64);
            if (v > 8192.0f)
                full = true;
            std::this_thread::sleep_for (std::chrono::microseconds (20));
        }
    });
    while (! full.load())
        std::this_thread::yield();
    int broken = 0, checked = 0;
    for (int round = 0; round < 400; ++round)
    {
        const long before = written.load();
        const auto w = copyScopeWindow (*snapshot, 5, 8192);
        // A reader held up for a whole lap of the ring cannot tell (the position wraps): such a
        // round says nothing and is left out.
        if (written.load() - before + 64 >= 8192)
            continue;
        ++checked;
        for (size_t j = 1; j < w.samples.size(); ++j)
            if (w.samples[j] != w.samples[j - 1] + 1.0f && w.samples[j] != 1.0f)
                ++broken;
    }
    stop = true;
    writer.join();
    EXPECT_GT (checked, 0);
    EXPECT_EQ (broken, 0);
}
} // namespace
