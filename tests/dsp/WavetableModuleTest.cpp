#include "dsp/voice/WavetableModule.h"

#include "dsp/blocks/Wavetable.h"
#include "SourcesTestUtil.h"
#include "support/AllocCounter.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kt
{
namespace
{
using test::Params;

constexpr int sawToTriangle = 1; // position 0 a saw, position 1 a triangle

const dsp::Wavetable& table (int index)
{
    dsp::buildWavetable (index);
    const auto* t = dsp::builtWavetable (index);
    EXPECT_NE (t, nullptr);
    return *t;
}

// One copy starting at phase 0, fixed pitch (track off) at the given note offset from C4.
Params resetParams (int tableIndex, float position, float semi)
{
    Params p = test::defaultParams ("wavetable");
    p[WavetableParam::table] = (float) tableIndex;
    p[WavetableParam::position] = position;
    p[WavetableParam::warp] = 0.0f;
    p[WavetableParam::track] = 0.0f;
    p[WavetableParam::semi] = semi;
    p[WavetableParam::phase] = 1.0f;
    p[WavetableParam::start_phase] = 0.0f;
    p[WavetableParam::level] = 1.0f;
    p[WavetableParam::unison] = 1.0f;
    return p;
}

std::vector<float> play (const Params& p, int samples, const float* fm = nullptr)
{
    WavetableModule m;
    m.prepare (48000.0);
    auto ctx = test::makeContext();
    m.noteOn (ctx, p.data(), true, true);
    return test::render (m, p, ctx, samples, fm);
}

TEST (WavetableModule, CatalogueOrderMatchesParameterIndices)
{
    const char* ids[] = { "table", "position", "warp", "warp_amount", "octave", "semi", "fine", "pitch",
                          "level", "unison", "detune", "fm_depth", "track", "phase", "start_phase", "spread" };
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ (test::paramAt ("wavetable", ids[i]), i) << ids[i];
}

TEST (WavetableModule, MipLevelFollowsTheIncrement)
{
    struct Case
    {
        double increment, bandFactor;
        int level;
    };
    const Case cases[] = {
        { 0.0, 1.0, 0 },     { 0.0004, 1.0, 0 }, { 0.00049, 1.0, 1 }, { 0.001, 1.0, 2 }, { 0.1, 1.0, 8 },
        { 0.45, 1.0, 10 },   { 0.02, 5.0, 8 },   { 0.02, 1.0, 6 },     { 0.0002, 2.0, 0 }, { 0.26, 1.0, 10 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (WavetableModule::mipLevel (c.increment, c.bandFactor), c.level) << c.increment << " x" << c.bandFactor;
}

TEST (WavetableModule, SilentWithoutAPlayableTable)
{
    for (float index : { 40.0f, -1.0f, 1000.0f, std::nanf ("") })
    {
        Params p = resetParams (0, 0.0f, 0.0f);
        p[WavetableParam::table] = index;
        for (float v : play (p, 200))
            ASSERT_EQ (v, 0.0f) << index;
    }
    // A table nobody has built yet is silent too.
    for (int index = dsp::wavetableCount - 1; index >= 0; --index)
        if (dsp::builtWavetable (index) == nullptr)
        {
            for (float v : play (resetParams (index, 0.5f, 0.0f), 200))
                ASSERT_EQ (v, 0.0f) << index;
            break;
        }
}

// Output against direct reads of the table, per warp (one copy, phase from 0, C4 + 7 semitones).
TEST (WavetableModule, WarpsReshapeTheReading)
{
    const auto& t = table (sawToTriangle);
    const double inc = (double) (float) (440.0 * std::pow (2.0, (67.0 - 69.0) / 12.0)) / 48000.0;
    const int level = WavetableModule::mipLevel (inc, 1.0);
    const auto read = [&] (int lvl, double ph) { return (double) dsp::wavetableFrame (t, lvl, 0.3f, std::min (ph, 0.999999)); };
    struct Case
    {
        const char* what;
        float warp, amount;
        std::function<double (double)> expected; // of the phase
    };
    const Case cases[] = {
        { "off", 0, 0.7f, [&] (double r) { return read (level, r); } },
        { "unknown warp reads like off", 7, 0.7f, [&] (double r) { return read (level, r); } },
        { "bend", 1, 0.5f, [&] (double r) { return read (level, std::pow (r, 2.0)); } },
        { "sync 0 reads like off", 2, 0.0f, [&] (double r) { return read (level, r); } },
        { "sync 1 repeats five times", 2, 1.0f,
          [&] (double r) { return read (WavetableModule::mipLevel (inc, 5.0), std::fmod (r * 5.0, 1.0)); } },
        { "fold 0 reads like off", 3, 0.0f, [&] (double r) { return read (level, r); } },
        { "fold 0.4 replaces the wave", 3, 0.4f, [&] (double r) { return std::sin (3.0 * read (level, r) * 1.5707963); } },
        { "mirror 0 reads like off", 4, 0.0f, [&] (double r) { return read (WavetableModule::mipLevel (inc, 1.0), r); } },
        { "mirror 1 plays there and back", 4, 1.0f,
          [&] (double r) { return read (WavetableModule::mipLevel (inc, 2.0), r < 0.5 ? 2.0 * r : 2.0 - 2.0 * r); } },
    };
    for (const auto& c : cases)
    {
        Params p = resetParams (sawToTriangle, 0.3f, 7.0f);
        p[WavetableParam::warp] = c.warp;
        p[WavetableParam::warp_amount] = c.amount;
        const auto out = play (p, 2000);
        double worst = 0.0;
        for (int n = 0; n < 2000; ++n)
        {
            const double phase = std::fmod ((double) n * inc, 1.0);
            worst = std::max (worst, std::abs (out[(size_t) n] - c.expected (phase)));
        }
        EXPECT_LT (worst, 2e-3) << c.what;
    }
}

TEST (WavetableModule, PositionPicksTheFrame)
{
    // Position 0 of "Analog Saw to Triangle" is a falling saw, position 1 a triangle.
    const auto& t = table (sawToTriangle);
    juce::ignoreUnused (t);
    const auto saw = play (resetParams (sawToTriangle, 0.0f, -24.0f), 1000);
    const auto tri = play (resetParams (sawToTriangle, 1.0f, -24.0f), 1000);
    // 65.4 Hz: a quarter cycle is about 183 samples.
    EXPECT_GT (saw[20], 0.8f);
    EXPECT_NEAR (tri[183], 0.0f, 0.05f);
    EXPECT_GT (tri[367], 0.95f);
}

TEST (WavetableModule, PlaysThePitchWithoutAliasing)
{
    table (sawToTriangle);
    struct Case
    {
        float semi, warp, amount;
    };
    // Off and sync read the wave at a known speed, which the level choice accounts for.
    for (const Case c : { Case { 48.0f, 0, 0 }, Case { 36.0f, 0, 0 }, Case { 40.0f, 2, 1.0f }, Case { 30.0f, 2, 0.5f } })
    {
        Params p = resetParams (sawToTriangle, 0.0f, c.semi);
        p[WavetableParam::warp] = c.warp;
        p[WavetableParam::warp_amount] = c.amount;
        const int size = 1 << 16;
        const auto out = play (p, size);
        const double f0 = 440.0 * std::pow (2.0, (60.0 + c.semi - 69.0) / 12.0);
        const auto power = test::powerSpectrum (out, size);
        const double binHz = 48000.0 / size;
        double total = 0.0, alias = 0.0;
        for (size_t k = 2; k < power.size(); ++k)
        {
            const double f = (double) k * binHz;
            const double nearest = std::max (1.0, std::round (f / f0)) * f0;
            total += power[k];
            if (std::abs (f - nearest) > 10.0 * binHz)
                alias += power[k];
        }
        EXPECT_LT (10.0 * std::log10 (alias / total), -50.0) << "semi " << c.semi << " warp " << c.warp;
        if (c.warp == 0)
        {
            EXPECT_NEAR (test::crossingFrequency (out, 48000.0), f0, f0 * 1e-4);
        }
    }
}

TEST (WavetableModule, UnisonAndPhaseModulation)
{
    const auto& t = table (sawToTriangle);
    // Three reset copies at 0, 0.137, 0.274 of a cycle, summed and divided by sqrt 3.
    Params p = resetParams (sawToTriangle, 1.0f, 0.0f);
    p[WavetableParam::unison] = 3.0f;
    p[WavetableParam::detune] = 0.0f;
    const int level = WavetableModule::mipLevel ((double) (float) 261.62556 / 48000.0, 1.0);
    double expected = 0.0;
    for (double o : { 0.0, 0.137, 0.274 })
        expected += dsp::wavetableFrame (t, level, 1.0f, o);
    EXPECT_NEAR (play (p, 1)[0], expected / std::sqrt (3.0), 1e-5);

    // An fm input of pi at depth 1 moves the triangle by half a cycle, which negates it.
    Params one = resetParams (sawToTriangle, 1.0f, 0.0f);
    one[WavetableParam::fm_depth] = 1.0f;
    const float shifted[1] = { 3.14159265f };
    const auto a = play (one, 500, shifted);
    const auto b = play (one, 500);
    for (size_t n = 0; n < 500; ++n)
        ASSERT_NEAR (a[n], -b[n], 2e-3) << n;
}

TEST (WavetableModule, TickDoesNotAllocate)
{
    table (sawToTriangle);
    WavetableModule m;
    m.prepare (48000.0);
    auto ctx = test::makeContext (48000.0, 72.0, 4, 1);
    Params p = resetParams (sawToTriangle, 0.4f, 0.0f);
    p[WavetableParam::track] = 1.0f;
    p[WavetableParam::unison] = 7.0f;
    p[WavetableParam::spread] = 0.8f;
    const float fm[1] = { 0.2f };
    test::AllocGuard guard;
    float sink = 0.0f;
    for (float warp : { 0.0f, 1.0f, 2.0f, 3.0f, 4.0f })
    {
        p[WavetableParam::warp] = warp;
        m.noteOn (ctx, p.data(), true, true);
        for (int n = 0; n < 2000; ++n)
            sink += m.tick (fm, p.data(), ctx);
    }
    EXPECT_EQ (guard.count(), 0u);
    EXPECT_TRUE (std::isfinite (sink));
}

// Above 48 kHz a table plays the harmonics it plays at 48 kHz, so that a note sounds as bright and
// as loud at 96 kHz: a mip level picked for the higher rate's Nyquist doubled a note's harmonics,
// from an octave under 24 kHz up to 48 kHz, and a pad came out 0.9 LU louder.
TEST (WavetableModule, HigherRatesPlayTheHarmonicsOf48kHz)
{
    table (sawToTriangle);
    const int size = 1 << 15;
    const auto spectrum = [size] (double rate, float semi) {
        WavetableModule m;
        m.prepare (rate);
        auto ctx = test::makeContext (rate);
        const Params p = resetParams (sawToTriangle, 0.0f, semi);
        m.noteOn (ctx, p.data(), true, true);
        return test::powerSpectrum (test::render (m, p, ctx, size), size);
    };
    for (const float semi : { 0.0f, 7.0f, 19.0f, 31.0f, 43.0f })
    {
        const auto at48k = spectrum (48000.0, semi);
        for (const double rate : { 88200.0, 96000.0, 192000.0 })
        {
            const auto high = spectrum (rate, semi);
            // Bins at the higher rate are wider by rate / 48 kHz and as many: the sums compare directly.
            const double audible = test::bandPower (high, rate, size, 20.0, 20000.0);
            EXPECT_NEAR (10.0 * std::log10 (audible / test::bandPower (at48k, 48000.0, size, 20.0, 20000.0)), 0.0, 0.05)
                << rate << " Hz, semitone " << semi;
            // (What lies above 24 kHz is the images of the table's interpolation, some 45 dB down.)
            EXPECT_LT (test::bandPower (high, rate, size, 24000.0, 0.5 * rate), 1.0e-4 * audible) << rate << " Hz, semitone " << semi;
        }
    }
}
} // namespace
} // namespace kt
