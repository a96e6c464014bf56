/*
 * Tests the "string" module through the shared helpers: tuning, decay, level against bow position,
 * note starts, mode reporting and stability under random parameters. Most tests build a parameter
 * set and, where they drive the module directly, start it with noteOn, then render or tick it with
 * that same set. Parameters are passed in again on each render, so a test can change one mid-note
 * and hear the effect without a new noteOn.
 */
#include "ProcessorTestTools.h"

#include "support/AllocCounter.h"

#include <random>

namespace
{
using kt::test::Params;

TEST (StringModule, BowedStringIsInTuneAcrossTheKeyboardAndRates)
{
    Params p = kt::test::defaultParams ("string");
    // The top note is the strictest: note 96 (2093 Hz) at 44.1 kHz has a period of about 21
    // samples, so a loop one sample too long would already be some 80 cents flat.
    for (double rate : { 44100.0, 48000.0, 96000.0 })
        for (double note : { 24.0, 36.0, 45.0, 55.0, 60.0, 72.0, 84.0, 96.0 })
            EXPECT_NEAR (kt::test::tuningErrorCents ("string", p, rate, note, 0.4, 0.2, kt::test::silence), 0.0, 6.0)
                << rate << " note " << note;
}

TEST (StringModule, PressureAndPositionKeepTheTuning)
{
    struct BowCase
    {
        float pressure, position, damping;
    };
    const BowCase cases[] = { { 0.1f, 0.0f, 0.25f }, { 0.8f, 0.0f, 0.25f }, { 0.4f, 0.3f, 0.5f }, { 0.4f, 0.5f, 0.9f } };
    for (const auto& c : cases)
    {
        // Starting from the defaults again keeps one case's settings out of the next.
        Params p = kt::test::defaultParams ("string");
        kt::test::setParam (p, "string", "pressure", c.pressure);
        kt::test::setParam (p, "string", "position", c.position);
        kt::test::setParam (p, "string", "damping", c.damping);
        for (double note : { 43.0, 62.0, 79.0 })
            EXPECT_NEAR (kt::test::tuningErrorCents ("string", p, 48000.0, note, 0.4, 0.2, kt::test::silence), 0.0, 8.0)
                << c.pressure << " " << c.position << " " << c.damping << " note " << note;
    }
}

TEST (StringModule, StillBowRingsOutToSilence)
{
    Params p = kt::test::defaultParams ("string");
    kt::test::setParam (p, "string", "decay", 300.0f);
    auto m = kt::test::makeModule ("string", 48000.0);
    auto ctx = kt::test::contextFor (48000.0, 57.0);
    m->noteOn (ctx, p.data(), true, true);
    const auto bowed = kt::test::renderSilentInput (*m, ctx, p, 24000);
    // The first 12000 samples (0.25 s) are skipped so the build-up of the note doesn't pull the
    // level down.
    EXPECT_GT (kt::test::rms (bowed, 12000, 24000), 0.05);
    kt::test::setParam (p, "string", "bow", 0.0f);
    const auto after = kt::test::renderSilentInput (*m, ctx, p, 96000);
    EXPECT_GT (kt::test::rms (after, 0, 2400), 1e-3);         // it rings on at first
    EXPECT_LT (kt::test::peakAbs (after, 72000), 1e-4f);      // and has died out within 1.5 s

    // Bow 0 from a fresh note: nothing at all.
    m->noteOn (ctx, p.data(), true, true);
    // This relies on "bow" still being 0 from above; the fresh noteOn has to clear whatever is
    // left in the string.
    EXPECT_LT (kt::test::peakAbs (kt::test::renderSilentInput (*m, ctx, p, 4800)), 1e-9f);
}

TEST (StringModule, BowNearTheMiddleKeepsItsLevel)
{
    // Each call builds its own module, so no ringing carries over between positions, and measures
    // only the second half of a one-second note.
    auto levelAt = [] (float position) {
        Params p = kt::test::defaultParams ("string");
        kt::test::setParam (p, "string", "position", position);
        auto m = kt::test::makeModule ("string", 48000.0);
        auto ctx = kt::test::contextFor (48000.0, 55.0);
        m->noteOn (ctx, p.data(), true, true);
        return kt::test::rms (kt::test::renderSilentInput (*m, ctx, p, 48000), 24000, 48000);
    };
    // Beyond 0.12 the bow loses level towards the middle and a gain gives it back.
    const double reference = levelAt (0.12f);
    // 2.5 dB either way allows a level ratio of roughly 0.75 to 1.33.
    for (float position : { 0.25f, 0.4f, 0.5f })
        EXPECT_NEAR (kt::test::toDb (levelAt (position) / reference), 0.0, 2.5) << position;
    EXPECT_NEAR (kt::test::toDb (levelAt (0.0f) / reference), 0.0, 6.0);
}

TEST (StringModule, RetriggerKeepsRingingFreshNoteClearsAndModesReportTheNote)
{
    Params p = kt::test::defaultParams ("string");
    auto m = kt::test::makeModule ("string", 48000.0);
    auto ctx = kt::test::contextFor (48000.0, 69.0);
    m->noteOn (ctx, p.data(), true, true);
    kt::test::renderSilentInput (*m, ctx, p, 9600);
    float f[4] = {}, g[4] = {};
    ASSERT_EQ (m->modes (f, g, 4), 1);
    EXPECT_FLOAT_EQ (f[0], 440.0f);
    EXPECT_GT (g[0], 0.1f);
    EXPECT_LE (g[0], 4.0f);
    // With room for no modes, the call must report none.
    EXPECT_EQ (m->modes (f, g, 0), 0);

    kt::test::setParam (p, "string", "bow", 0.0f);
    // The last flag separates the two starts: false retriggers and keeps the string ringing, true
    // clears it.
    m->noteOn (ctx, p.data(), true, false);
    EXPECT_GT (kt::test::peakAbs (kt::test::renderSilentInput (*m, ctx, p, 480)), 1e-2f);
    m->noteOn (ctx, p.data(), true, true);
    EXPECT_LT (kt::test::peakAbs (kt::test::renderSilentInput (*m, ctx, p, 480)), 1e-9f);
    // The reported gain follows the string's state, so it must fall to nearly zero once cleared.
    m->modes (f, g, 1);
    EXPECT_LT (g[0], 1e-6f);
}

TEST (StringModule, ParameterSweepsStayFiniteAndBoundedWithoutAllocating)
{
    // The fixed seed makes a failing sweep repeatable.
    std::mt19937 rng (11);
    std::uniform_real_distribution<float> u (0.0f, 1.0f);
    for (double rate : { 44100.0, 96000.0 })
    {
        Params p = kt::test::defaultParams ("string");
        auto m = kt::test::makeModule ("string", rate);
        auto ctx = kt::test::contextFor (rate, 60.0);
        // Created after the module, so that only noteOn and the ticks are counted, not the setup.
        kt::test::AllocGuard guard;
        m->noteOn (ctx, p.data(), true, true);
        float worst = 0.0f;
        for (int i = 0; i < 200000; ++i)
        {
            if (i % 32 == 0)
            {
                p[0] = -24.0f + 48.0f * u (rng);
                p[1] = 10.0f + 9990.0f * u (rng);
                for (int k : { 2, 3, 4, 5, 7 })
                    p[(size_t) k] = u (rng);
                p[6] = 0.5f * u (rng);
                ctx.pitch = 128.0 * u (rng);
            }
            const float y = m->tick (nullptr, p.data(), ctx);
            // This must come before the maximum: std::max (worst, NaN) returns worst, so a NaN
            // would go unnoticed there.
            ASSERT_TRUE (std::isfinite (y));
            worst = std::max (worst, std::abs (y));
        }
        EXPECT_EQ (guard.count(), 0u);
        EXPECT_LT (worst, 10.0f) << rate;
    }
}
} // namespace
