/*
 * Tests a synthesiser voice's oscillator for pitch, phase, unison, spread, sync, phase modulation
 * and aliasing. The tests that play it call prepare at 48 kHz, then noteOn, then pull samples one
 * at a time with tick or in stretches with process. Instances given equal contexts and parameters
 * start alike, which lets two of them be compared directly. The earlier tests check samples or
 * spectra against arithmetic done here. The later ones compare bits: process against tick with
 * either form of the kernels, and an instance with a twin against one without, while state carries
 * over from stretch to stretch.
 */
#include "dsp/voice/OscModule.h"
#include "core/Avx2Dispatch.h"
#include "support/SameBits.h"

#include "SourcesTestUtil.h"
#include "support/AllocCounter.h"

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
using test::Params;

Params oscParams()
{
    return test::defaultParams ("osc");
}

// A patch whose output can be written down in advance: one sine starting at phase 0 on each
// retriggered note, at full level and with no detuning, so sample n is the sine of n increments.
// Tests override single entries and work out their expected values from that.
Params resetSine()
{
    Params p = oscParams();
    p[OscParam::wave] = 3.0f;
    p[OscParam::phase] = 1.0f;
    p[OscParam::start_phase] = 0.0f;
    p[OscParam::detune] = 0.0f;
    p[OscParam::level] = 1.0f;
    return p;
}

// The OscParam names index the parameter array directly, so a catalogue entry that is inserted or
// moved without its enumerator would make the other tests here set the wrong parameter.
TEST (OscModule, CatalogueOrderMatchesParameterIndices)
{
    const char* ids[] = { "wave", "pw", "octave", "semi", "fine", "pitch", "level",
                          "unison", "detune", "fm_depth", "track", "phase", "start_phase", "spread" };
    // The bound is written out, so a new parameter needs both its id in the list, at the position
    // of its index, and a higher bound here.
    for (int i = 0; i < 14; ++i)
        EXPECT_EQ (test::paramAt ("osc", ids[i]), i) << ids[i];
}

// Pitch: offsets, tracking, bend and the increment ceiling, on every waveform.
// The octave's rounding is made without the library call: it must give the library's float for every
// value, halfway ones (away from zero), zeros of both signs and what lies outside the whole-number range.
TEST (OscModule, OctaveRoundsAsTheLibraryDoes)
{
    const float inf = std::numeric_limits<float>::infinity();
    // 0.49999997 is the largest float below one half: adding 0.5 to it gives exactly 1.0 in float,
    // so rounding by adding a half and taking the floor would answer 1 instead of 0. 8388607.5 is
    // the largest float that still has a fraction, and 2147483648 is one more than a 32-bit int
    // can hold.
    const float cases[] = { 0.0f, -0.0f, 0.5f, -0.5f, 1.5f, -1.5f, 2.5f, -2.5f, 0.49999997f, -0.49999997f,
                            std::nextafter (0.5f, 1.0f), -std::nextafter (0.5f, 1.0f), 1.0e-40f, -1.0e-40f, -0.3f,
                            3.0f, -4.0f, 4194303.5f, -4194303.5f, 8388607.5f, -8388607.5f, 8388608.0f, -8388609.0f,
                            1.0e30f, -1.0e30f, inf, -inf, 2147483648.0f, -2147483648.0f };
    // Compared as bits because == takes 0.0 and -0.0 as equal, while roundf keeps the sign, as in
    // -0.3 giving -0.0.
    for (const float x : cases)
        EXPECT_TRUE (sameBits (dsp::UnisonVoicing::roundedOctave (x), std::roundf (x))) << x;
    // A NaN can have many bit patterns, so here only its being a NaN is asked for.
    EXPECT_TRUE (std::isnan (dsp::UnisonVoicing::roundedOctave (std::numeric_limits<float>::quiet_NaN())));
    // Every float between -16 and 16 at a step of 1/1024, and their neighbours.
    for (int k = -16384; k <= 16384; ++k)
    {
        // Dividing by 1024 is exact for these whole numbers, so the halfway points such as 1.5 (k
        // = 1536) are hit precisely, and nextafter then tests the floats directly on either side
        // of them.
        const float x = (float) k / 1024.0f;
        for (const float v : { x, std::nextafter (x, -inf), std::nextafter (x, inf) })
            ASSERT_TRUE (sameBits (dsp::UnisonVoicing::roundedOctave (v), std::roundf (v))) << v;
    }
}

// Offsets add up in semitones before becoming a frequency: 7 semitones and 50 cents make 7.5, so
// A4 becomes 440 x 2^(7.5 / 12), about 678.6 Hz. With track at 0 the note and the bend both drop
// out and middle C, 261.6256 Hz, is left.
TEST (OscModule, PlaysTheRequestedPitch)
{
    struct Case
    {
        const char* what;
        double note, bend;
        float octave, semi, fine, pitch, track;
        double expectedHz;
    };
    // The columns are note, bend, octave, semi, fine, pitch, track and the expected frequency, in
    // the order the struct declares them. An octave of -0.5 has to become -1, hence 220 Hz, where
    // rounding towards zero or to even would leave 440.
    const Case cases[] = {
        { "A4", 69, 0, 0, 0, 0, 0, 1, 440.0 },
        { "octave up from C4", 60, 0, 1, 0, 0, 0, 1, 523.2511 },
        { "fifth plus 50 cents", 69, 0, 0, 7, 50, 0, 1, 440.0 * std::pow (2.0, 7.5 / 12.0) },
        { "pitch -12 and bend +2", 69, 2, 0, 0, 0, -12, 1, 220.0 * std::pow (2.0, 2.0 / 12.0) },
        { "track off ignores note and bend", 90, 5, 0, 0, 0, 0, 0, 261.6256 },
        { "octave rounds half away from zero", 69, 0, -0.5f, 0, 0, 0, 1, 220.0 },
    };
    for (int wave : { 0, 1, 2, 3 })
        for (const auto& c : cases)
        {
            OscModule osc;
            osc.prepare (48000.0);
            auto ctx = test::makeContext (48000.0, c.note);
            ctx.bendSemitones = c.bend;
            Params p = oscParams();
            p[OscParam::wave] = (float) wave;
            p[OscParam::octave] = c.octave;
            p[OscParam::semi] = c.semi;
            p[OscParam::fine] = c.fine;
            p[OscParam::pitch] = c.pitch;
            p[OscParam::track] = c.track;
            osc.noteOn (ctx, p.data(), true, true);
            const auto out = test::render (osc, p, ctx, 48000);
            // The bound is relative: one part in ten thousand is 0.044 Hz at 440 Hz, about 0.17
            // cents. One second of sound gives the frequency measurement enough cycles to resolve
            // that.
            EXPECT_NEAR (test::crossingFrequency (out, 48000.0), c.expectedHz, c.expectedHz * 1e-4)
                << c.what << " wave " << wave;
        }
}

// Note 127 raised by 4 octaves and 24 semitones asks for about 803 kHz, or 16.7 cycles per sample
// at 48 kHz. Held to 0.45, the sine has to step through the phases 0, 0.45, 0.9, 0.35 and so on.
TEST (OscModule, IncrementIsCappedAt045CyclesPerSample)
{
    OscModule osc;
    osc.prepare (48000.0);
    auto ctx = test::makeContext (48000.0, 127.0);
    Params p = resetSine();
    p[OscParam::octave] = 4.0f;
    p[OscParam::semi] = 24.0f;
    osc.noteOn (ctx, p.data(), true, true);
    const auto out = test::render (osc, p, ctx, 64);
    for (int n = 0; n < 64; ++n)
        ASSERT_NEAR (out[(size_t) n], std::sin (6.283185307179586 * std::fmod (0.45 * n, 1.0)), 1e-4) << n;
}

// Values on both sides of the known waves 0 to 3 are tried. The two instances share one context
// and so one seed, which gives them equal starting phases; the samples must then be exactly equal,
// not just close.
TEST (OscModule, UnknownWaveValuesPlayASaw)
{
    for (float wave : { 5.0f, -1.0f, 4.0f })
    {
        OscModule a, b;
        a.prepare (48000.0);
        b.prepare (48000.0);
        auto ctx = test::makeContext();
        Params pa = oscParams(), pb = oscParams();
        pa[OscParam::wave] = wave;
        pb[OscParam::wave] = 0.0f;
        a.noteOn (ctx, pa.data(), true, true);
        b.noteOn (ctx, pb.data(), true, true);
        EXPECT_EQ (test::render (a, pa, ctx, 500), test::render (b, pb, ctx, 500)) << wave;
    }
}

// In reset mode copy i starts at start_phase + offset_i; a sine's first sample then shows the
// copy count and the 1/sqrt(count) normalisation.
TEST (OscModule, UnisonCountRoundsAndNormalises)
{
    // Copy i starts i x 0.137 of a cycle after the first one. These figures mirror the
    // oscillator's own offsets and have to change together with them.
    const double offsets[] = { 0.0, 0.137, 0.274, 0.411, 0.548, 0.685, 0.822 };
    struct Case
    {
        float unison;
        int copies;
    };
    // The count is rounded first and then held to 1 to 7: 1.5 gives 2, 2.49 gives 2, 7.6 rounds to
    // 8 and is cut to 7, and 0 is raised to 1.
    const Case cases[] = { { 0.0f, 1 }, { 1.0f, 1 }, { 1.5f, 2 }, { 2.49f, 2 }, { 5.0f, 5 }, { 7.6f, 7 }, { 40.0f, 7 } };
    for (const auto& c : cases)
    {
        OscModule osc;
        osc.prepare (48000.0);
        auto ctx = test::makeContext();
        Params p = resetSine();
        p[OscParam::unison] = c.unison;
        p[OscParam::start_phase] = 30.0f;
        osc.noteOn (ctx, p.data(), true, true);
        // The two zeros are the phase modulation and sync inputs. The temporary array lives until
        // the end of the full expression, so its pointer is valid for the whole call but must not
        // be kept after it.
        const float first = osc.tick (std::array<float, 2> {}.data(), p.data(), ctx);
        double expected = 0.0;
        for (int i = 0; i < c.copies; ++i)
            expected += std::sin (6.283185307179586 * (30.0 / 360.0 + offsets[i]));
        // With two copies the phases are 0.0833 and 0.2203 of a cycle, the sines 0.5 and 0.983,
        // and the result 1.483 / 1.414 = 1.048. The normalisation evens out power, not peaks, so a
        // sample may exceed 1.
        expected /= std::sqrt ((double) c.copies);
        EXPECT_NEAR (first, expected, 1e-5) << "unison " << c.unison;
    }
}

TEST (OscModule, DetuneSpreadsCopiesOverPlusMinusHalfTheCents)
{
    // Two copies detuned by 100 cents beat at the difference of +-50 cents around A4.
    OscModule osc;
    osc.prepare (48000.0);
    auto ctx = test::makeContext();
    Params p = resetSine();
    p[OscParam::unison] = 2.0f;
    p[OscParam::detune] = 100.0f;
    osc.noteOn (ctx, p.data(), true, true);
    const auto out = test::render (osc, p, ctx, 1 << 16);
    const auto power = test::powerSpectrum (out, 1 << 16);
    // Each bin is about 0.73 Hz wide, so the 1.5 Hz allowed below is roughly two bins.
    const double binHz = 48000.0 / 65536.0;
    // Finds the strongest bin within 20 Hz of a frequency. The copies lie near 427.5 and 452.9 Hz,
    // 25.4 Hz apart, so each search window leaves out the other peak. The test for best being 0
    // accepts the first bin of the window whatever bin 0 holds.
    auto peakNear = [&] (double hz) {
        size_t best = 0;
        for (size_t k = (size_t) ((hz - 20) / binHz); k < (size_t) ((hz + 20) / binHz); ++k)
            if (power[k] > power[best] || best == 0)
                best = k;
        return (double) best * binHz;
    };
    EXPECT_NEAR (peakNear (440.0 * std::pow (2.0, -0.5 / 12.0)), 440.0 * std::pow (2.0, -0.5 / 12.0), 1.5);
    EXPECT_NEAR (peakNear (440.0 * std::pow (2.0, 0.5 / 12.0)), 440.0 * std::pow (2.0, 0.5 / 12.0), 1.5);
    // With two copies nothing may remain at the undetuned 440 Hz: both have to move, one down and
    // one up, rather than one staying in place.
    EXPECT_LT (test::bandPower (power, 48000.0, 65536, 436, 441), 1e-3 * test::bandPower (power, 48000.0, 65536, 400, 480));
}

// Spread pans copy 0 to the left pass and the last copy to the right pass; one pass ignores it.
TEST (OscModule, SpreadPlacesCopiesAcrossTheTwoPasses)
{
    // The first sample of copy 1, about 0.758. Copy 0 starts at phase 0 and adds nothing to that
    // sample, so the output shows the gain of copy 1 alone.
    const double second = std::sin (6.283185307179586 * 0.137);
    struct Case
    {
        int channel;
        float spread;
        double expected; // first sample of a 2-copy reset sine starting at 0 degrees
    };
    const Case cases[] = {
        { -1, 1.0f, second / std::sqrt (2.0) },  // single pass: gains 1
        { 0, 1.0f, 0.0 },                        // left: copy 0 (value 0) full, copy 1 silent
        { 1, 1.0f, second },                     // right: copy 1 at gain sqrt2, divided by sqrt2
        { 0, 0.0f, second / std::sqrt (2.0) },   // no spread: both centred at gain 1
        { 1, 0.0f, second / std::sqrt (2.0) },
    };
    for (const auto& c : cases)
    {
        OscModule osc;
        osc.prepare (48000.0);
        // The last argument is the channel: -1 for a single pass, 0 for the left pass and 1 for
        // the right.
        auto ctx = test::makeContext (48000.0, 69.0, 1, c.channel);
        Params p = resetSine();
        p[OscParam::unison] = 2.0f;
        p[OscParam::spread] = c.spread;
        osc.noteOn (ctx, p.data(), true, true);
        EXPECT_NEAR (osc.tick (std::array<float, 2> {}.data(), p.data(), ctx), c.expected, 1e-5)
            << "channel " << c.channel << " spread " << c.spread;
    }
}

// Which note-ons set the phases: compare the first sample after the note with a fresh instance.
TEST (OscModule, NoteOnPhaseRules)
{
    // The two flags go to the second noteOn, made while the oscillator is already running, and
    // restarts says whether its samples must equal those of a first note. Phase mode 1 restarts on
    // a retrigger only, mode 0 only when the voice is fresh.
    struct Case
    {
        const char* what;
        float phaseMode;
        bool retrigger, fresh;
        bool restarts;
    };
    const Case cases[] = {
        { "reset, retriggered", 1.0f, true, false, true },
        { "reset, legato", 1.0f, false, false, false },
        { "free, retriggered", 0.0f, true, false, false },
        { "free, legato", 0.0f, false, false, false },
        { "free, fresh", 0.0f, false, true, true },
    };
    for (const auto& c : cases)
    {
        Params p = oscParams();
        p[OscParam::phase] = c.phaseMode;
        p[OscParam::start_phase] = 45.0f;
        auto ctx = test::makeContext (48000.0, 69.0, 77);

        OscModule reference;
        reference.prepare (48000.0);
        reference.noteOn (ctx, p.data(), true, true);
        // Eight samples are compared rather than one, since a running waveform could pass through
        // the same value once by chance.
        const auto expectedStart = test::render (reference, p, ctx, 8);

        OscModule osc;
        osc.prepare (48000.0);
        osc.noteOn (ctx, p.data(), true, true);
        // At 440 Hz, 1001 samples are about 9.18 cycles, so a phase that runs on is well away from
        // its start. A whole number of cycles would make running on look like a restart.
        test::render (osc, p, ctx, 1001);
        // The context still holds seed 77, which is why a fresh note in free mode finds the
        // starting phases of the reference again.
        osc.noteOn (ctx, p.data(), c.retrigger, c.fresh);
        const auto after = test::render (osc, p, ctx, 8);
        EXPECT_EQ (after == expectedStart, c.restarts) << c.what;
    }
}

// The same seed has to repeat the note exactly and another seed has to change it. Unison 7 brings
// seven starting phases into play instead of one.
TEST (OscModule, FreePhasesFollowTheSeed)
{
    auto firstSamples = [] (uint32_t seed) {
        OscModule osc;
        osc.prepare (48000.0);
        auto ctx = test::makeContext (48000.0, 69.0, seed);
        Params p = oscParams();
        p[OscParam::unison] = 7.0f;
        osc.noteOn (ctx, p.data(), true, true);
        return test::render (osc, p, ctx, 16);
    };
    EXPECT_EQ (firstSamples (5), firstSamples (5));
    EXPECT_NE (firstSamples (5), firstSamples (6));
}

TEST (OscModule, ResetStartPhaseOfASine)
{
    OscModule osc;
    osc.prepare (48000.0);
    auto ctx = test::makeContext();
    Params p = resetSine();
    p[OscParam::start_phase] = 90.0f;
    p[OscParam::level] = 0.5f;
    osc.noteOn (ctx, p.data(), true, true);
    EXPECT_NEAR (osc.tick (std::array<float, 2> {}.data(), p.data(), ctx), 0.5, 1e-6);
}

// Energy that is not at a harmonic of the note (aliases folded back below Nyquist).
double aliasShare (const std::vector<float>& x, double f0)
{
    // The caller has to pass at least 65536 samples that are not silent, since silence would end
    // in zero divided by zero.
    const int size = 1 << 16;
    const auto power = test::powerSpectrum (x, size);
    const double binHz = 48000.0 / size;
    double total = 0.0, alias = 0.0;
    // Bins 0 and 1 are left out so that a constant offset counts neither as signal nor as alias.
    for (size_t k = 2; k < power.size(); ++k)
    {
        const double f = (double) k * binHz;
        // The harmonic number is at least 1, so energy far below the note counts as alias instead
        // of matching a harmonic 0. For f0 = 2093 Hz, a bin at 6300 Hz is nearest to harmonic 3 at
        // 6279 Hz; being 21 Hz away, beyond the 7.3 Hz allowed for the spread of a peak, it is
        // alias.
        const double nearest = std::max (1.0, std::round (f / f0)) * f0;
        total += power[k];
        if (std::abs (f - nearest) > 10.0 * binHz)
            alias += power[k];
    }
    return alias / total;
}

TEST (OscModule, HighNotesStayBandLimited)
{
    struct Case
    {
        int wave;
        double note;
        double maxAliasDb;
        double minGainDb; // how much quieter the aliases are than without the corrections
    };
    // The limits are shares of the total power: -25 dB means at most about 0.3 percent may lie off
    // the harmonics. The triangle, wave 2, has weaker high harmonics to fold back, hence its
    // stricter limits.
    const Case cases[] = { { 0, 96, -25.0, 12.0 }, { 0, 108, -20.0, 12.0 }, { 1, 96, -25.0, 12.0 },
                           { 1, 108, -20.0, 12.0 }, { 2, 84, -55.0, 10.0 }, { 2, 108, -42.0, 10.0 } };
    for (const auto& c : cases)
    {
        OscModule osc;
        osc.prepare (48000.0);
        auto ctx = test::makeContext (48000.0, c.note);
        Params p = oscParams();
        p[OscParam::wave] = (float) c.wave;
        p[OscParam::pw] = 0.3f;
        osc.noteOn (ctx, p.data(), true, true);
        const auto out = test::render (osc, p, ctx, 1 << 16);

        // The same phases without the band-limiting corrections.
        const double f0 = 440.0 * std::pow (2.0, (c.note - 69.0) / 12.0);
        // The uncorrected waveform is rebuilt at the pitch and phase of the rendered one, so that
        // the two alias shares differ by the corrections and not by where the wave happened to
        // start.
        std::vector<float> naive (out.size());
        const double inc = (double) (float) f0 / 48000.0;
        double best = 0.0, bestErr = 1e9;
        // The note's starting phase comes from the seed and is not known here, so it is searched
        // for in steps of a thousandth of a cycle. Each candidate is drawn with the corrected
        // shape, scaled by 0.7 to the level of out, and judged by its summed error over samples
        // 100 to 139.
        for (int s = 0; s < 1000; ++s)
        {
            double ph = s / 1000.0, err = 0.0;
            for (int n = 100; n < 140; ++n)
                err += std::abs (OscModule::shape (c.wave, std::fmod (ph + n * inc, 1.0), inc, 0.3) / std::sqrt (1.0) * 0.7 - out[(size_t) n]);
            if (err < bestErr)
                bestErr = err, best = s / 1000.0;
        }
        // best is the phase at sample 0, because the search also counted n from the start of out,
        // so it can be used here without a shift.
        for (size_t n = 0; n < naive.size(); ++n)
            naive[n] = (float) (OscModule::naive (c.wave, std::fmod (best + (double) n * inc, 1.0), 0.3) * 0.7);

        const double bandLimited = 10.0 * std::log10 (aliasShare (out, f0));
        const double plain = 10.0 * std::log10 (aliasShare (naive, f0));
        EXPECT_LT (bandLimited, c.maxAliasDb) << "wave " << c.wave << " note " << c.note << " naive " << plain;
        // The absolute limit alone could be met by a note whose plain waveform aliases little.
        // This second one requires the corrections themselves to gain the stated number of
        // decibels.
        EXPECT_LT (bandLimited, plain - c.minGainDb) << "wave " << c.wave << " note " << c.note << " naive " << plain;
    }
}

// A master sine on the sync input: the slave's output repeats with the master's period.
TEST (OscModule, HardSyncLocksToTheSyncInput)
{
    auto run = [] (bool withSync, float fm) {
        OscModule osc;
        osc.prepare (48000.0);
        // The slave plays at about 532.4 Hz and so makes 5.32 cycles in the master's 480 samples.
        // As that is not a whole number, its output can repeat every 480 samples only if sync
        // restarts it.
        auto ctx = test::makeContext (48000.0, 69.0 + 3.3);
        Params p = oscParams();
        p[OscParam::fm_depth] = 1.0f;
        osc.noteOn (ctx, p.data(), true, true);
        std::vector<float> out (9600);
        for (size_t n = 0; n < out.size(); ++n)
        {
            // The shift of 0.3 puts the master's rising zero crossing between two samples, so the
            // slave has to restart at a fractional position.
            const float in[2] = { fm, withSync ? (float) std::sin (6.283185307179586 * ((double) n + 0.3) / 480.0) : 0.0f };
            out[n] = osc.tick (in, p.data(), ctx);
        }
        return out;
    };
    auto periodicError = [] (const std::vector<float>& out) {
        double err = 0.0;
        // Takes the largest difference between samples one master period apart, after skipping the
        // first five periods so that the start of the note does not count.
        for (size_t n = 2400; n + 480 < out.size(); ++n)
            err = std::max (err, (double) std::abs (out[n] - out[n + 480]));
        return err;
    };
    EXPECT_LT (periodicError (run (true, 0.0f)), 1e-3);
    EXPECT_GT (periodicError (run (false, 0.0f)), 0.1);
    // While phase modulation is applied, sync edges are ignored.
    EXPECT_GT (periodicError (run (true, 0.25f)), 0.1);
}

// The instances differ in the sync input alone, so exact equality shows that a positive value on a
// note's very first sample is not taken as a rising edge.
TEST (OscModule, FirstSampleAfterNoteOnCannotSync)
{
    Params p = oscParams();
    p[OscParam::phase] = 1.0f;
    auto ctx = test::makeContext();
    OscModule a, b;
    a.prepare (48000.0);
    b.prepare (48000.0);
    a.noteOn (ctx, p.data(), true, true);
    b.noteOn (ctx, p.data(), true, true);
    const float rising[2] = { 0.0f, 0.5f };
    const float none[2] = { 0.0f, 0.0f };
    EXPECT_EQ (a.tick (rising, p.data(), ctx), b.tick (none, p.data(), ctx));
}

TEST (OscModule, PhaseModulationShiftsThePhase)
{
    // fm input x depth = pi shifts a reset sine by half a cycle.
    Params p = resetSine();
    p[OscParam::fm_depth] = 1.0f;
    auto ctx = test::makeContext();
    OscModule a, b;
    a.prepare (48000.0);
    b.prepare (48000.0);
    a.noteOn (ctx, p.data(), true, true);
    b.noteOn (ctx, p.data(), true, true);
    const float shifted[2] = { 3.14159265f, 0.0f };
    const float plain[2] = { 0.0f, 0.0f };
    for (int n = 0; n < 100; ++n)
        ASSERT_NEAR (a.tick (shifted, p.data(), ctx), -b.tick (plain, p.data(), ctx), 1e-5) << n;
}

// Drives one oscillator through stretches of its process and another through the same samples one
// tick at a time; a case describes the patch and what moves over the stretches.
struct StretchCase
{
    // Used only in failure messages; the sound is set by wave, where 0 is saw, 1 square, 2
    // triangle and 3 sine.
    const char* what;
    float wave, unison, spread, fmDepth;
    // fm and sync choose between a moving input and zeros, pitchRows gives process one parameter
    // row per sample instead of one for the stretch, and glide lets the pitch move from sample to
    // sample.
    bool fm, sync, pitchRows, glide;
    int channel;
    bool fmGaps = false; // the phase modulation stops and starts again (sync edges fall on either side)
    double syncRate = 0.021; // radians a sample of the sync input
    bool syncAtEnds = false; // instead, one edge on the last sample of every other stretch
    // With pitchRows: which parameters the rows move (the others hold their values in every row).
    enum Rows { pitchPulseLevel, pitchOnly, semitonesAndLevel, none } rowsMove = pitchPulseLevel;
    bool untracked = false; // the note does not follow the key (nor the glide)
};

// The entries are filled by position, so one that sets a late field has to spell out the defaults
// before it, such as false and 0.021. New fields belong at the end of the struct, or existing
// entries would shift.
const StretchCase stretchCases[] = {
    { "plain saw", 0, 1, 0, 0, false, false, false, false, -1 },
    { "saw unison 7 left", 0, 7, 0.8f, 0, false, false, false, false, 0 },
    { "square unison 5 right", 1, 5, 0.6f, 0, false, false, false, false, 1 },
    { "triangle unison 3", 2, 3, 0, 0, false, false, false, false, -1 },
    { "sine unison 2", 3, 2, 0.5f, 0, false, false, false, false, 0 },
    { "saw with phase modulation", 0, 3, 0, 1.5f, true, false, false, false, -1 },
    { "square with sync", 1, 4, 0, 0, false, true, false, false, -1 },
    { "triangle, sync and fm", 2, 2, 0, 0.7f, true, true, false, false, 0 },
    { "saw with pitch and pulse rows", 1, 7, 0.3f, 0, false, false, true, false, 0 },
    { "saw gliding", 0, 6, 0.4f, 0, false, false, false, true, 1 },
    { "square with pitch rows while gliding", 1, 5, 0.5f, 0, false, false, true, true, 1 },
    { "sine, rows, sync and glide", 3, 3, 0, 0.2f, true, true, true, true, -1 },
    { "sine with phase modulation", 3, 1, 0, 2.5f, true, false, false, false, -1 },
    { "sine with phase modulation and rows", 3, 2, 0.4f, 1.1f, true, false, true, false, 0 },
    { "saw unison 7, phase modulation in bursts, sync", 0, 7, 0.7f, 0.9f, true, true, false, false, 0, true },
    { "square, phase modulation in bursts, sync, rows", 1, 3, 0.2f, 0.6f, true, true, true, true, 1, true },
    { "triangle, phase modulation in bursts", 2, 5, 0, 3.0f, true, false, false, false, -1, true },
    { "saw, rows, fast sync, phase modulation in bursts", 0, 3, 0.5f, 0.8f, true, true, true, false, 0, true, 1.3 },
    { "square, rows, sync residues into phase modulation", 1, 3, 0.3f, 0.8f, true, true, true, false, 0, true, 0.0, true },
    { "saw, sync residues into phase modulation", 0, 2, 0, 0.5f, true, true, false, false, -1, true, 0.0, true },
    { "square, rows moving only the pitch", 1, 4, 0.3f, 0, false, false, true, false, 0, false, 0.021, false, StretchCase::pitchOnly },
    { "saw, rows held while gliding", 0, 5, 0.6f, 0, false, false, true, true, 1, false, 0.021, false, StretchCase::none },
    { "triangle, rows moving semitones and level", 2, 3, 0, 0, false, false, true, false, -1, false, 0.021, false,
      StretchCase::semitonesAndLevel },
    { "square, held rows, untracked, glide ignored", 1, 2, 0.2f, 0, false, false, true, true, 0, false, 0.021, false, StretchCase::none,
      true },
};

// The inputs, parameter rows and pitches of stretch number s of a case.
struct Stretch
{
    // All vectors cover count samples; rows holds count parameter sets end to end, each
    // maxModuleParams floats long.
    int count = 0;
    std::vector<float> fm, sync, rows;
    std::vector<double> pitch, beat;
};

// pitch and t are updated in place and passed on to the next call, so glide and inputs run on
// smoothly over the stretch boundaries. Starting them anew would hide errors in the state carried
// across.
Stretch makeStretch (const StretchCase& c, const Params& base, int s, double& pitch, double& t)
{
    Stretch st;
    // Lengths run 1, 38, 11, 48 and so on. As 37 and 64 share no factor, 64 successive stretches
    // would take each length from 1 to 64 once, so the 40 or 48 used differ from one another and
    // leave varied remainders after groups of four or eight.
    st.count = 1 + (s * 37) % 64;
    const auto n = (size_t) st.count;
    st.fm.resize (n);
    st.sync.resize (n);
    st.rows.resize (n * (size_t) maxModuleParams);
    st.pitch.resize (n);
    st.beat.assign (n, 0.0);
    for (size_t j = 0; j < n; ++j, t += 1.0)
    {
        // In bursts: off on every third sample, and for a while now and then.
        const bool gap = c.fmGaps && (std::fmod (t, 3.0) < 1.0 || std::sin (t * 0.031) > 0.6);
        // The gaps are exact zeros, which is what lets sync edges act again. The slow sine keeps
        // the modulation off for about 60 samples in every 203, the other condition for single
        // samples.
        st.fm[j] = c.fm && ! gap ? (float) std::sin (t * 0.013) : 0.0f;
        // An even stretch ends on a rise from -1 to 1, so whatever the edge still has to correct
        // falls into the following stretch.
        if (c.syncAtEnds)
            st.sync[j] = s % 2 == 0 && j + 1 == n ? 1.0f : -1.0f;
        else
            st.sync[j] = c.sync ? (float) std::sin (t * c.syncRate) : 0.0f;
        // Each sample covers a hundredth of the way left to note 48: from 57 the first value is
        // 56.91. The move comes before the store, so a stretch never begins with the pitch the
        // last one ended on.
        if (c.glide)
            pitch += 0.01 * (48.0 - pitch);
        st.pitch[j] = pitch;
        float* row = st.rows.data() + j * (size_t) maxModuleParams;
        std::copy (base.begin(), base.end(), row);
        // Moves the pitch by up to a semitone either way. Each kind of row changes its own set of
        // parameters, so that the others being constant over the rows is tested too.
        if (c.pitchRows && (c.rowsMove == StretchCase::pitchPulseLevel || c.rowsMove == StretchCase::pitchOnly))
            row[OscParam::pitch] = (float) std::sin (t * 0.002);
        if (c.pitchRows && c.rowsMove == StretchCase::pitchPulseLevel)
            row[OscParam::pw] = 0.5f + 0.3f * (float) std::sin (t * 0.005);
        if (c.pitchRows && (c.rowsMove == StretchCase::pitchPulseLevel || c.rowsMove == StretchCase::semitonesAndLevel))
            row[OscParam::level] = 0.5f + 0.2f * (float) std::sin (t * 0.003);
        // The floor makes semi jump between whole semitones and hold in between, unlike the smooth
        // movements above.
        if (c.pitchRows && c.rowsMove == StretchCase::semitonesAndLevel)
            row[OscParam::semi] = (float) std::floor (3.0 * std::sin (t * 0.004));

    }
    return st;
}

// Detuning by 21 cents gives the unison copies different increments, so copies mixed up or
// advanced wrongly would show in the samples.
Params stretchParams (const StretchCase& c)
{
    Params p = oscParams();
    p[OscParam::wave] = c.wave;
    p[OscParam::unison] = c.unison;
    p[OscParam::detune] = 21.0f;
    p[OscParam::spread] = c.spread;
    p[OscParam::fm_depth] = c.fmDepth;
    if (c.untracked)
        p[OscParam::track] = 0.0f;
    return p;
}


TEST (OscModule, ProcessGivesTheSamplesOfTick)
{
    // Both forms of the kernels: AVX2 where the processor has it, then the baseline ones.
    for (const bool wide : { true, false })
    {
        // Holds for one pass of the loop; passing false leaves the processor's own path in use. It
        // has to stay in scope while both oscillators run.
        const kt::simd::BaselineOnly baseline (! wide);
        SCOPED_TRACE (wide ? "AVX2 where available" : "baseline");
        for (const auto& c : stretchCases)
        {
            const Params base = stretchParams (c);
            OscModule byStretch, byTick;
            byStretch.prepare (48000.0);
            byTick.prepare (48000.0);
            auto ctxA = test::makeContext (48000.0, 57.0, 11, c.channel);
            // Copied before either noteOn, so both notes start from the same seed and phases.
            auto ctxB = ctxA;
            byStretch.noteOn (ctxA, base.data(), false, true);
            byTick.noteOn (ctxB, base.data(), false, true);
            double pitch = 57.0, t = 0.0;
            int mismatches = 0;
            for (int s = 0; s < 40; ++s)
            {
                const Stretch st = makeStretch (c, base, s, pitch, t);
                const float* inputs[2] = { st.fm.data(), st.sync.data() };
                // A stride of 0 makes process read the first row for each sample; the tick loop
                // below steps by the same stride and so sees the same parameters.
                const int stride = c.pitchRows ? maxModuleParams : 0;
                std::vector<float> out ((size_t) st.count);
                byStretch.process (out.data(), inputs, 2, st.rows.data(), stride, st.count, st.pitch.data(), st.beat.data(), ctxA);
                // process has to leave the context at the pitch of its last sample, just as the
                // tick loop does by setting it sample by sample.
                EXPECT_EQ (ctxA.pitch, st.pitch.back()) << c.what;
                for (int j = 0; j < st.count; ++j)
                {
                    ctxB.pitch = st.pitch[(size_t) j];
                    const float in[2] = { st.fm[(size_t) j], st.sync[(size_t) j] };
                    const float expected = byTick.tick (in, st.rows.data() + (size_t) j * (size_t) stride, ctxB);
                    // Counted rather than asserted, so a failure reports how many samples differ.
                    // Phases are not reset between stretches, so a state that ends one stretch
                    // wrongly also shows in the next.
                    mismatches += sameBits (out[(size_t) j], expected) ? 0 : 1;
                }
            }
            EXPECT_EQ (mismatches, 0) << c.what;
        }
    }
}

// Phase modulation of any size, and inputs that are not numbers, give in a stretch the bits they give
// one sample at a time: a phase moved far from 0..1, one just below a whole cycle, an infinite or
// NaN offset (which the wide kernels hand back to the scalar form), and signed zeros.
TEST (OscModule, ProcessGivesTheSamplesOfTickForExtremePhaseModulation)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Adding one cycle to a phase of -1.0e-30 gives exactly 1.0 in floating point, not a value
    // below it, so wrapping can land on the end of the range. 6.2831855 is the float nearest to a
    // whole cycle in radians and lies slightly above it.
    struct Case
    {
        const char* what;
        float fm[4]; // repeated over the stretch
    } const cases[] = {
        { "large", { 1.0e6f, -3.0e7f, 12345.678f, -0.5f } },
        { "just below a whole cycle", { -1.0e-30f, 6.2831855f, -6.2831855f, 1.0e-30f } },
        { "infinite", { inf, 0.3f, -inf, 0.0f } },
        { "NaN", { nan, 0.25f, 0.0f, nan } },
        { "signed zeros", { -0.0f, 0.0f, -0.0f, 1.0f } },
    };
    for (const bool wide : { true, false })
    {
        const kt::simd::BaselineOnly baseline (! wide);
        for (const auto& c : cases)
            for (const float wave : { 0.0f, 1.0f, 2.0f, 3.0f })
                for (const bool rows : { false, true })
            {
                Params p = oscParams();
                p[OscParam::wave] = wave;
                p[OscParam::unison] = 3.0f;
                p[OscParam::fm_depth] = 1.0f;
                OscModule byStretch, byTick;
                byStretch.prepare (48000.0);
                byTick.prepare (48000.0);
                auto ctxA = test::makeContext (48000.0, 60.0, 3, -1);
                auto ctxB = ctxA;
                byStretch.noteOn (ctxA, p.data(), false, true);
                byTick.noteOn (ctxB, p.data(), false, true);
                std::vector<float> fm (64), sync (64, 0.0f), out (64);
                // Each value is held for five samples, so groups of four contain changes at
                // varying places: samples 4 to 7 hold one of the first value and three of the
                // second.
                for (size_t j = 0; j < fm.size(); ++j)
                    fm[j] = c.fm[(j / 5) % 4];
                const std::vector<double> pitch (64, 60.0), beat (64, 0.0);
                const float* inputs[2] = { fm.data(), sync.data() };
                // As rows: one set of parameters per sample, the depth moving.
                std::vector<float> table (64 * (size_t) maxModuleParams);
                for (size_t j = 0; j < 64; ++j)
                {
                    std::copy (p.begin(), p.end(), table.begin() + (std::ptrdiff_t) (j * (size_t) maxModuleParams));
                    // The depth climbs from 1.00 to 1.63 over the stretch, so a kernel that used
                    // one row's depth for its neighbours would be caught.
                    table[j * (size_t) maxModuleParams + OscParam::fm_depth] = 1.0f + 0.01f * (float) j;
                }
                int mismatches = 0;
                // The same stretch is played four times without a new note, so phases left behind
                // by the extreme values are carried on and compared as well.
                for (int s = 0; s < 4; ++s)
                {
                    if (rows)
                        byStretch.process (out.data(), inputs, 2, table.data(), maxModuleParams, 64, pitch.data(), beat.data(), ctxA);
                    else
                        byStretch.process (out.data(), inputs, 2, p.data(), 0, 64, pitch.data(), beat.data(), ctxA);
                    for (size_t j = 0; j < out.size(); ++j)
                    {
                        const float in[2] = { fm[j], 0.0f };
                        const float* row = rows ? table.data() + j * (size_t) maxModuleParams : p.data();
                        // ctxB needs no pitch update here because the pitch stays at note 60
                        // throughout. Comparing with == would count a NaN as a mismatch even where
                        // both forms give the same one.
                        mismatches += sameBits (out[j], byTick.tick (in, row, ctxB)) ? 0 : 1;
                    }
                }
                EXPECT_EQ (mismatches, 0) << c.what << ", wave " << wave << (rows ? ", rows" : "")
                                          << (wide ? ", AVX2 where available" : ", baseline");
            }
    }
}

// A right-graph instance pointed at its left twin gives exactly what it gives on its own, whether
// it can take the twin's work or not: a right graph whose pitch or input differs from the left one,
// a stretch where the left instance does not run, a new note on both, and the per-sample path.
TEST (OscModule, RightTwinGivesWhatItWouldComputeItself)
{
    for (const auto& c : stretchCases)
    {
        const Params base = stretchParams (c);
        OscModule left, right, alone;
        for (auto* m : { &left, &right, &alone })
            m->prepare (48000.0);
        // A plain pointer to another instance, which has to outlive its use; left is declared
        // first and so is destroyed last.
        right.twin = &left;
        auto ctx = test::makeContext (48000.0, 62.0, 5, 0);
        for (auto* m : { &left, &right, &alone })
            m->noteOn (ctx, base.data(), false, true);
        double pitch = 62.0, t = 0.0;
        int mismatches = 0;
        for (int s = 0; s < 48; ++s)
        {
            const Stretch st = makeStretch (c, base, s, pitch, t);
            const int stride = c.pitchRows ? maxModuleParams : 0;
            std::vector<float> rightRows = st.rows;
            std::vector<float> rightFm = st.fm;
            // The index falls in the first row. With a stride of 0 that row serves the whole
            // stretch, so fine is then a cent higher for all its samples.
            if (s % 7 == 3)
                rightRows[OscParam::fine] += 1.0f; // the right graph's first sample differs
            // Only the last input sample differs, so comparing just the start of the two inputs
            // would wrongly find them equal.
            if (s % 11 == 5)
                rightFm.back() += 0.5f;
            const float* leftInputs[2] = { st.fm.data(), st.sync.data() };
            const float* rightInputs[2] = { rightFm.data(), st.sync.data() };
            // The moduli 7, 11, 13, 5 and 9 put the disturbances on different stretches at first,
            // such as 3, 5, 6, 2 and 4, and let some of them coincide later.
            if (s % 13 == 6)
                for (auto* m : { &left, &right, &alone })
                    m->noteOn (ctx, base.data(), true, false);
            std::vector<float> l ((size_t) st.count), r ((size_t) st.count), a ((size_t) st.count);
            const bool perSample = s % 5 == 2;
            // The left instance has to run before the right one, as its work for the stretch must
            // exist before it can be taken. The third, without a twin, computes the right graph's
            // input by itself and is the reference.
            for (int k = 0; k < 3; ++k)
            {
                // The left instance then stays a stretch behind in phase, and the right one must
                // not take over its older results.
                if (k == 0 && s % 9 == 4)
                    continue; // only the right graph runs
                OscModule& m = k == 0 ? left : k == 1 ? right : alone;
                float* out = (k == 0 ? l : k == 1 ? r : a).data();
                const float* const* inputs = k == 0 ? leftInputs : rightInputs;
                const float* rows = k == 0 ? st.rows.data() : rightRows.data();
                // The context is shared by all three instances, so the channel has to be set
                // before each run; right and alone both play channel 1.
                ctx.channel = k == 0 ? 0 : 1;
                if (perSample)
                    for (int j = 0; j < st.count; ++j)
                    {
                        ctx.pitch = st.pitch[(size_t) j];
                        const float in[2] = { inputs[0][j], inputs[1][j] };
                        out[j] = m.tick (in, rows + (size_t) j * (size_t) stride, ctx);
                    }
                else
                    m.process (out, inputs, 2, rows, stride, st.count, st.pitch.data(), st.beat.data(), ctx);
            }
            for (size_t j = 0; j < r.size(); ++j)
                mismatches += sameBits (r[j], a[j]) ? 0 : 1;
        }
        EXPECT_EQ (mismatches, 0) << c.what;
    }
}

TEST (OscModule, TickAndNoteOnDoNotAllocate)
{
    OscModule osc;
    osc.prepare (48000.0);
    auto ctx = test::makeContext (48000.0, 69.0, 3, 0);
    Params p = oscParams();
    p[OscParam::unison] = 7.0f;
    p[OscParam::spread] = 1.0f;
    const float in[2] = { 0.1f, -0.2f };
    // Created after prepare and the parameter array, whose allocations are allowed, so the count
    // covers only noteOn, tick and process.
    test::AllocGuard guard;
    osc.noteOn (ctx, p.data(), true, true);
    float sink = 0.0f;
    for (int n = 0; n < 4800; ++n)
    {
        // Changing the pitch on each sample, from 0 to 6 semitones, forces the work for a new
        // pitch to be done inside the guarded stretch.
        p[OscParam::pitch] = (float) (n % 7);
        sink += osc.tick (in, p.data(), ctx);
    }
    // Plain arrays on the stack, because vectors made here would be counted by the guard
    // themselves.
    float out[64];
    const float fm[64] {}, sync[64] {};
    const float* inputs[2] = { fm, sync };
    const double pitchAt[64] {}, beatAt[64] {};
    for (int n = 0; n < 100; ++n)
    {
        osc.process (out, inputs, 2, p.data(), 0, 64, pitchAt, beatAt, ctx);
        sink += out[63];
    }
    EXPECT_EQ (guard.count(), 0u);
    // Reading sink keeps the rendered samples in use, and a NaN or infinity among those added
    // would carry through the sum to this check.
    EXPECT_TRUE (std::isfinite (sink));
}
} // namespace
} // namespace kt
