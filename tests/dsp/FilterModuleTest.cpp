#include "ProcessorTestTools.h"

#include "dsp/voice/FilterModule.h"
#include "patch/VoiceParams.h"
#include "support/AllocCounter.h"

#include <complex>
#include <limits>
#include <random>

namespace
{
using kt::test::Params;
constexpr double pi = 3.141592653589793;
constexpr double rate = 48000.0;

// Mode choices in catalogue order.
enum Mode { lp24 = 0, lp12, hp12, bp12, hp24, bp24, notch, formant };

// The analog ladder: one-pole sections d = 1 / (1 + jx), the response's numerator in d,
// the feedback k' d^4 around them and the make-up 1 + k/2. The ladder is integrated by
// the trapezoidal rule, so x is the prewarped frequency ratio.
double ladderResponseDb (int mode, int character, double cutoff, double resonance, double hz)
{
    const double fc = std::min (0.45 * rate, std::max (cutoff, 10.0));
    const double x = std::tan (pi * hz / rate) / std::tan (pi * fc / rate);
    const std::complex<double> d = 1.0 / std::complex<double> (1.0, x);
    const double k = 4.0 * std::clamp (resonance, 0.0, 1.0);
    const double kLoop = k * (character == 1 ? 0.9 : (character == 2 ? 1.05 : 1.0));
    const std::complex<double> one = 1.0;
    std::complex<double> num;
    switch (mode)
    {
        case lp24: num = d * d * d * d; break;
        case lp12: num = d * d; break;
        case hp12: num = (one - d) * (one - d); break;
        case bp12: num = 2.0 * d * (one - d); break;
        case hp24: num = (one - d) * (one - d) * (one - d) * (one - d); break;
        case bp24: num = 4.0 * d * d * (one - d) * (one - d); break;
        default: num = one - 2.0 * d + 2.0 * d * d; break;
    }
    const auto h = num / (one + kLoop * d * d * d * d) * (1.0 + 0.5 * k);
    return 20.0 * std::log10 (std::max (std::abs (h), 1e-9));
}

// Three band-passes of constant 0 dB peak at the vowel's formants (moved by the cutoff),
// weighted by the vowel's levels and summed, times 2.
double formantResponseDb (const float f[3], const float a[3], double cutoff, double resonance, double hz)
{
    double scale = std::sqrt (cutoff / 1000.0);
    if (cutoff < 100.0)
        scale = std::sqrt (0.1);
    if (cutoff > 10000.0)
        scale = std::sqrt (10.0);
    const double q = 4.0 + 16.0 * std::clamp (resonance, 0.0, 1.0);
    std::complex<double> sum = 0.0;
    for (int i = 0; i < 3; ++i)
    {
        const double y = std::tan (pi * hz / rate) / std::tan (pi * f[i] * scale / rate);
        sum += (double) a[i] / std::complex<double> (1.0, q * (y - 1.0 / y));
    }
    return 20.0 * std::log10 (2.0 * std::abs (sum));
}

class FilterModuleTest : public ::testing::Test
{
protected:
    Params p = kt::test::defaultParams ("filter");
    std::unique_ptr<kt::VoiceModule> filter = kt::test::makeModule ("filter", rate);
    kt::VoiceContext ctx = kt::test::contextFor (rate, 60.0);

    void set (const char* id, float v) { kt::test::setParam (p, "filter", id, v); }
    void fresh() { filter->noteOn (ctx, p.data(), true, true); }
    double gainDb (double hz)
    {
        fresh();
        return kt::test::measureGainDb (*filter, ctx, p, hz, rate, 0.01, 6000, 16384);
    }
};

TEST_F (FilterModuleTest, MeasuredResponsesMatchTheLadderForEveryMode)
{
    const double cutoff = 1000.0;
    const double ratios[] = { 0.125, 0.25, 0.5, 0.8, 1.0, 1.25, 2.0, 4.0, 8.0 };
    set ("cutoff", (float) cutoff);
    set ("drive", 0.0f);
    for (int character : { 0, 1 })
        for (int mode = lp24; mode <= notch; ++mode)
            for (double resonance : { 0.0, 0.5, 0.85 })
            {
                set ("mode", (float) mode);
                set ("character", (float) character);
                set ("resonance", (float) resonance);
                for (double r : ratios)
                {
                    const double hz = cutoff * r;
                    const double expected = ladderResponseDb (mode, character, cutoff, resonance, hz);
                    const double measured = gainDb (hz);
                    if (expected > -50.0)
                        EXPECT_NEAR (measured, expected, 0.2)
                            << "mode " << mode << " character " << character << " resonance " << resonance << " at " << hz;
                    else
                        EXPECT_LT (measured, -45.0) << "mode " << mode << " at " << hz;
                }
            }
}

TEST_F (FilterModuleTest, AcidIsALouderSteeperLowPassThatStillFollowsTheCutoff)
{
    set ("mode", (float) lp24);
    set ("character", 2.0f);
    set ("resonance", 0.0f);
    set ("cutoff", 1000.0f);
    // The asymmetric bend lifts small signals by 1.3 (2.3 dB) in the pass band.
    EXPECT_NEAR (gainDb (100.0), 20.0 * std::log10 (1.3), 0.3);
    EXPECT_LT (gainDb (4000.0), gainDb (100.0) - 40.0);
    // With resonance the peak sits near the cutoff.
    set ("resonance", 0.7f);
    const double atCutoff = gainDb (1000.0);
    EXPECT_GT (atCutoff, gainDb (500.0));
    EXPECT_GT (atCutoff, gainDb (2000.0) + 10.0);
}

TEST_F (FilterModuleTest, ModeTruncatesTowardZeroAndSevenUpIsFormant)
{
    struct ModeCase
    {
        float value, same;
    };
    const ModeCase cases[] = { { -0.7f, 0.0f }, { 0.9f, 0.0f }, { 2.99f, 2.0f }, { 6.5f, 6.0f }, { 7.0f, 7.0f },
                               { 9.0f, 7.0f }, { 40.0f, 7.0f } };
    set ("resonance", 0.6f);
    for (const auto& c : cases)
    {
        auto other = kt::test::makeModule ("filter", rate);
        Params q = p;
        set ("mode", c.value);
        q[0] = c.same;
        fresh();
        other->noteOn (ctx, q.data(), true, true);
        for (int i = 0; i < 2000; ++i)
        {
            const float in[1] = { (float) std::sin (i * 0.37) * 0.5f };
            ASSERT_EQ (filter->tick (in, p.data(), ctx), other->tick (in, q.data(), ctx)) << c.value;
        }
    }
}

TEST_F (FilterModuleTest, KeyTrackingMovesTheCutoffByOctavesWithinLimits)
{
    struct KeyCase
    {
        float cutoff, keytrack, key, equivalentCutoff;
    };
    const KeyCase cases[] = { { 1000, 1.0f, 1.0f, 2000 }, { 1000, 0.5f, -2.0f, 500 }, { 15000, 1.0f, 2.0f, 20000 },
                              { 40, 1.0f, -3.0f, 20 } };
    for (const auto& c : cases)
    {
        auto other = kt::test::makeModule ("filter", rate);
        Params q = p;
        set ("cutoff", c.cutoff);
        set ("keytrack", c.keytrack);
        q[1] = c.equivalentCutoff;
        q[4] = 0.0f;
        kt::VoiceContext keyed = ctx;
        keyed.sources[1] = c.key;
        filter->noteOn (keyed, p.data(), true, true);
        other->noteOn (ctx, q.data(), true, true);
        for (int i = 0; i < 1000; ++i)
        {
            const float in[1] = { (float) std::sin (i * 0.05) };
            ASSERT_NEAR (filter->tick (in, p.data(), keyed), other->tick (in, q.data(), ctx), 1e-6f) << c.cutoff;
        }
    }
}

// The key-tracked factor is kept from sample to sample: a key that glides while keytrack holds, or a
// keytrack that moves on a held key, must still reach the cutoff on the very sample it changes. The
// same ticks with the tracked cutoff worked out here give the same bits, in a ladder mode and in the
// formant mode.
TEST_F (FilterModuleTest, KeyTrackFollowsEveryChangeOfKeyOrKeytrack)
{
    struct Step
    {
        float keytrack, key;
    };
    const Step steps[] = { { 1.0f, 1.0f }, { 1.0f, 2.0f }, { 1.0f, -1.0f }, { 0.5f, -1.0f }, { 0.5f, 2.0f },
                           { 0.0f, 2.0f }, { -1.0f, 2.0f }, { -1.0f, 0.0f }, { 1.0f, 1.0f } };
    for (const float mode : { (float) lp24, (float) formant })
    {
        auto tracked = kt::test::makeModule ("filter", rate);
        auto plain = kt::test::makeModule ("filter", rate);
        set ("mode", mode);
        set ("cutoff", 1000.0f);
        Params q = p;
        tracked->noteOn (ctx, p.data(), true, true);
        plain->noteOn (ctx, q.data(), true, true);
        int i = 0;
        for (const auto& s : steps)
            for (int n = 0; n < 40; ++n, ++i)
            {
                p[4] = s.keytrack;
                q[1] = 1000.0f * std::exp2 (s.keytrack * s.key);
                q[4] = 0.0f;
                kt::VoiceContext keyed = ctx;
                keyed.sources[1] = s.key;
                const float in[1] = { (float) std::sin (i * 0.05) };
                const float a = tracked->tick (in, p.data(), keyed), b = plain->tick (in, q.data(), ctx);
                ASSERT_EQ (a, b) << "mode " << mode << " keytrack " << s.keytrack << " key " << s.key << " sample " << n;
            }
    }
}

TEST_F (FilterModuleTest, DriveKeepsTheLevelAndCompensationStaysForTheNote)
{
    auto* module = dynamic_cast<kt::FilterModule*> (filter.get());
    ASSERT_NE (module, nullptr);
    set ("cutoff", 3000.0f);
    set ("resonance", 0.3f);
    fresh();
    kt::test::render (*filter, ctx, p, 500, [] (int i) { return (float) std::sin (i * 0.02); });
    EXPECT_FALSE (module->isCompensating());

    const double w = 2.0 * pi * 300.0 / rate;
    auto sine = [w] (int i) { return (float) (0.5 * std::sin (w * i)); };
    set ("drive", 0.0f);
    fresh();
    const double clean = kt::test::rms (kt::test::render (*filter, ctx, p, 48000, sine), 24000, 48000);
    set ("drive", 24.0f);
    fresh();
    const double driven = kt::test::rms (kt::test::render (*filter, ctx, p, 48000, sine), 24000, 48000);
    EXPECT_TRUE (module->isCompensating());
    EXPECT_NEAR (kt::test::toDb (driven / clean), 0.0, 1.0);

    // Back at 0 dB the reference still runs until a fresh note.
    set ("drive", 0.0f);
    filter->noteOn (ctx, p.data(), true, false);
    kt::test::render (*filter, ctx, p, 100, sine);
    EXPECT_TRUE (module->isCompensating());
    fresh();
    kt::test::render (*filter, ctx, p, 100, sine);
    EXPECT_FALSE (module->isCompensating());
}

TEST_F (FilterModuleTest, FormantModeFollowsTheVowelAndTheCutoff)
{
    struct VowelCase
    {
        float vowel, cutoff, resonance;
        int rowA, rowB;
        float weight;
    };
    // Vowel table rows A, E, I, O, U.
    const float freq[5][3] = { { 800, 1150, 2900 }, { 400, 1600, 2700 }, { 270, 2290, 3010 }, { 450, 800, 2830 },
                               { 325, 700, 2700 } };
    const float level[5][3] = { { 1, 0.5f, 0.25f }, { 1, 0.35f, 0.25f }, { 1, 0.25f, 0.2f }, { 1, 0.5f, 0.15f },
                                { 1, 0.3f, 0.1f } };
    const VowelCase cases[] = {
        { 0.25f, 1000, 0.2f, 1, 1, 0 },    // E exactly
        { 1.0f, 1000, 0.5f, 4, 4, 0 },     // U
        { 1.7f, 1000, 0.5f, 4, 4, 0 },     // held at U
        { -0.4f, 1000, 0.0f, 0, 0, 0 },    // held at A
        { 0.125f, 1000, 0.3f, 0, 1, 0.5f }, // half way between A and E
        { 0.5f, 4000, 0.3f, 2, 2, 0 },     // I moved up an octave by the cutoff
        { 0.75f, 50, 1.0f, 3, 3, 0 },      // O held at the lowest formant shift
    };
    set ("mode", (float) formant);
    for (const auto& c : cases)
    {
        set ("vowel", c.vowel);
        set ("cutoff", c.cutoff);
        set ("resonance", c.resonance);
        float f[3], a[3];
        for (int i = 0; i < 3; ++i)
        {
            f[i] = freq[c.rowA][i] + (freq[c.rowB][i] - freq[c.rowA][i]) * c.weight;
            a[i] = level[c.rowA][i] + (level[c.rowB][i] - level[c.rowA][i]) * c.weight;
        }
        const double scale = c.cutoff < 100 ? std::sqrt (0.1) : std::sqrt (c.cutoff / 1000.0);
        for (int i = 0; i < 3; ++i)
        {
            const double hz = f[i] * scale;
            EXPECT_NEAR (gainDb (hz), formantResponseDb (f, a, c.cutoff, c.resonance, hz), 0.25)
                << "vowel " << c.vowel << " formant " << i;
        }
        const double between = f[0] * scale * 1.4;
        EXPECT_NEAR (gainDb (between), formantResponseDb (f, a, c.cutoff, c.resonance, between), 0.25) << c.vowel;
    }
}

TEST_F (FilterModuleTest, SelfOscillationAndWildModulationStayFinite)
{
    // Full resonance rings on after a click and stays bounded.
    set ("resonance", 1.0f);
    set ("cutoff", 800.0f);
    for (int character : { 0, 1, 2 })
    {
        set ("character", (float) character);
        fresh();
        auto y = kt::test::render (*filter, ctx, p, 48000, [] (int i) { return i == 0 ? 1.0f : 0.0f; });
        EXPECT_TRUE (kt::test::allFinite (y)) << character;
        EXPECT_LT (kt::test::peakAbs (y), 20.0f) << character;
        if (character != 1)
        {
            EXPECT_GT (kt::test::peakAbs (y, 40000), 1e-3f) << "a full-resonance ladder keeps ringing, " << character;
        }
    }

    // Every parameter jumps at random every sample, with a loud input.
    std::mt19937 rng (7);
    std::uniform_real_distribution<float> u (0.0f, 1.0f);
    fresh();
    float worst = 0.0f;
    for (int i = 0; i < 200000; ++i)
    {
        p[0] = -1.0f + 10.0f * u (rng);
        p[1] = std::exp2 (4.3f + 10.0f * u (rng));
        p[2] = -0.5f + 2.0f * u (rng);
        p[3] = 30.0f * u (rng);
        p[4] = u (rng);
        p[5] = 3.0f * u (rng);
        p[6] = -1.0f + 3.0f * u (rng);
        ctx.sources[1] = -4.0f + 8.0f * u (rng);
        const float in[1] = { 20.0f * (u (rng) - 0.5f) };
        const float y = filter->tick (in, p.data(), ctx);
        ASSERT_TRUE (std::isfinite (y)) << i << " mode " << p[0] << " cutoff " << p[1] << " res " << p[2] << " drive " << p[3]
                                        << " character " << p[5] << " vowel " << p[6] << " in " << in[0];
        worst = std::max (worst, std::abs (y));
    }
    EXPECT_LT (worst, 100.0f); // the level at which the engine would silence the voice
}

TEST_F (FilterModuleTest, AudioPathAllocatesNothingAndRetriggerKeepsRinging)
{
    set ("resonance", 0.9f);
    kt::test::AllocGuard guard;
    fresh();
    for (int i = 0; i < 4000; ++i)
    {
        p[0] = (float) ((i / 500) % 8);
        p[3] = (float) (i % 24);
        const float in[1] = { i < 10 ? 1.0f : 0.0f };
        filter->tick (in, p.data(), ctx);
    }
    EXPECT_EQ (guard.count(), 0u);

    p[0] = lp24;
    fresh();
    kt::test::render (*filter, ctx, p, 200, [] (int i) { return i < 20 ? 1.0f : 0.0f; });
    filter->noteOn (ctx, p.data(), true, false);
    const float in[1] = { 0.0f };
    EXPECT_NE (filter->tick (in, p.data(), ctx), 0.0f);
    fresh();
    EXPECT_EQ (filter->tick (in, p.data(), ctx), 0.0f);
}
// Hosts at 88.2 and 96 kHz hear the filter of 44.1 and 48 kHz: every response, at cutoffs up to the
// top of the band, within 0.05 dB of the lower rate's up to 0.8 of its Nyquist (the half-band pair is
// flat to 1e-6 dB there; the rest is the measurement's own leakage), and nothing from above a quarter
// of the host's rate, neither where it was played nor folded down below.
TEST (FilterRates, TwiceTheRateHasTheResponseOfTheRateBelow)
{
    const double pairs[][2] = { { 48000.0, 96000.0 }, { 44100.0, 88200.0 } };
    const struct
    {
        int mode, character;
    } modes[] = { { lp24, 0 }, { lp12, 1 }, { hp12, 0 }, { bp12, 0 }, { hp24, 1 }, { bp24, 2 }, { notch, 0 } };
    const double cutoffs[] = { 2000.0, 8000.0, 12000.0, 16000.0 };
    const double resonances[] = { 0.0, 0.5, 0.85 };
    const double shares[] = { 0.05, 0.3, 0.6, 0.7, 0.8 }; // of the lower rate's Nyquist
    const auto gainAt = [] (double sampleRate, int mode, int character, double cutoff, double resonance, double hz)
    {
        auto p = kt::test::defaultParams ("filter");
        kt::test::setParam (p, "filter", "mode", (float) mode);
        kt::test::setParam (p, "filter", "character", (float) character);
        kt::test::setParam (p, "filter", "cutoff", (float) cutoff);
        kt::test::setParam (p, "filter", "resonance", (float) resonance);
        auto filter = kt::test::makeModule ("filter", sampleRate);
        auto ctx = kt::test::contextFor (sampleRate, 60.0);
        filter->noteOn (ctx, p.data(), true, true);
        return kt::test::measureGainDb (*filter, ctx, p, hz, sampleRate, 0.01, 4096, 16384);
    };
    for (const auto& rates : pairs)
        for (const auto& m : modes)
            for (const double cutoff : cutoffs)
                for (const double resonance : resonances)
                    for (const double share : shares)
                    {
                        const double hz = share * 0.5 * rates[0];
                        const double below = gainAt (rates[0], m.mode, m.character, cutoff, resonance, hz);
                        const double above = gainAt (rates[1], m.mode, m.character, cutoff, resonance, hz);
                        if (below > -60.0)
                            EXPECT_NEAR (above, below, 0.05) << "mode " << m.mode << " at " << rates[1] << " Hz, cutoff "
                                                             << cutoff << " resonance " << resonance << " tone " << hz;
                        else
                            EXPECT_LT (above, -55.0) << "mode " << m.mode << " at " << rates[1] << " tone " << hz;
                    }

    // A high-pass open from 2 kHz: a tone at 0.65 of the host's Nyquist stays out, and out of the band below.
    const double rate = 96000.0, tone = 0.65 * 0.5 * rate;
    auto p = kt::test::defaultParams ("filter");
    kt::test::setParam (p, "filter", "mode", (float) hp24);
    kt::test::setParam (p, "filter", "cutoff", 2000.0f);
    auto filter = kt::test::makeModule ("filter", rate);
    auto ctx = kt::test::contextFor (rate, 60.0);
    filter->noteOn (ctx, p.data(), true, true);
    const auto y = kt::test::render (*filter, ctx, p, 4096 + 16384,
                                     [&] (int i) { return (float) (0.5 * std::sin (2.0 * pi * tone / rate * i)); });
    EXPECT_LT (kt::test::toDb (kt::test::toneGain (y, 4096, 16384, tone, rate, 0.5)), -60.0);
    EXPECT_LT (kt::test::toDb (kt::test::toneGain (y, 4096, 16384, rate / 2.0 - tone, rate, 0.5)), -60.0);
}

// At half the rate, blocks of any length (odd ones leave a sample waiting for the next), with
// per-sample rows that sweep the cutoff, move the drive and step into the formant modes, give the
// samples of one tick at a time, bit for bit.
TEST (FilterRates, BlocksAtHalfTheRateRunAsTicks)
{
    const double rate = 96000.0;
    auto base = kt::test::defaultParams ("filter");
    kt::test::setParam (base, "filter", "resonance", 0.7f);
    constexpr int total = 2400;
    const size_t stride = base.size();
    std::vector<float> rows (stride * total), input (total);
    std::vector<double> pitchAt (total, 60.0), beatAt (total, 0.0);
    std::mt19937 rng (11);
    std::uniform_real_distribution<float> u (-1.0f, 1.0f);
    for (int i = 0; i < total; ++i)
    {
        float* r = rows.data() + (size_t) i * stride;
        std::copy (base.begin(), base.end(), r);
        r[kt::FilterParam::cutoff] = 200.0f * std::exp2 (6.5f * (float) i / total);
        r[kt::FilterParam::drive] = i < 1200 ? 0.0f : 12.0f;
        r[kt::FilterParam::mode] = i / 800 == 1 ? (float) formant : (float) bp12;
        input[(size_t) i] = 0.4f * u (rng);
    }
    auto ticked = kt::test::makeModule ("filter", rate), blocked = kt::test::makeModule ("filter", rate);
    auto tickCtx = kt::test::contextFor (rate, 60.0), blockCtx = tickCtx;
    ticked->noteOn (tickCtx, rows.data(), true, true);
    blocked->noteOn (blockCtx, rows.data(), true, true);
    std::vector<float> expected (total), got (total);
    for (int i = 0; i < total; ++i)
        expected[(size_t) i] = ticked->tick (&input[(size_t) i], rows.data() + (size_t) i * stride, tickCtx);
    const int lengths[] = { 1, 7, 128, 3, 200, 64, 2, 127 };
    for (int at = 0, n = 0; at < total; ++n)
    {
        const int count = std::min (lengths[n % 8], total - at);
        const float* in[1] = { input.data() + at };
        blocked->process (got.data() + at, in, 1, rows.data() + (size_t) at * stride, (int) stride, count,
                          pitchAt.data() + at, beatAt.data() + at, blockCtx);
        at += count;
    }
    for (int i = 0; i < total; ++i)
        ASSERT_EQ (got[(size_t) i], expected[(size_t) i]) << i;
    EXPECT_GT (kt::test::peakAbs (got), 0.01f);
}

// The ladder's one-pole gain against the exact g = t / (1 + t), t = tan (pi f / rate), across its whole
// range at the rates hosts run, in units in the last place of the float g: the design may be off the
// exactly rounded value by the rounding itself and a hair more (the approximation's own error), never
// by a whole unit. Cutoffs past the ends design for the ends.
TEST (LadderGain, FollowsTheExactPrewarpWithinHalfAUnitInTheLastPlace)
{
    const auto exact = [] (double hz, double sampleRate)
    {
        const double f = std::min (0.45 * sampleRate, std::max (hz, 10.0));
        const double t = std::tan (pi * f / sampleRate);
        return t / (1.0 + t);
    };
    const auto ulpsOff = [&] (float g, double hz, double sampleRate)
    {
        const double e = exact (hz, sampleRate);
        const float rounded = (float) e;
        const double ulp = (double) std::nextafter (rounded, 2.0f) - (double) rounded;
        return std::abs ((double) g - e) / ulp;
    };
    for (const double sampleRate : { 22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 192000.0 })
    {
        kt::dsp::LadderFilter ladder;
        ladder.setSampleRate (sampleRate);
        double worst = 0.0;
        constexpr int steps = 20000;
        for (int i = 0; i <= steps; ++i)
        {
            const float hz = (float) (10.0 * std::pow (0.045 * sampleRate, (double) i / steps));
            worst = std::max (worst, ulpsOff (ladder.gainOf (hz), (double) hz, sampleRate));
        }
        EXPECT_LT (worst, 0.52) << sampleRate;

        const struct
        {
            float cutoff;
            double designedHz;
        } ends[] { { 0.0f, 10.0 },
                   { -500.0f, 10.0 },
                   { 9.99f, 10.0 },
                   { 1.0e6f, 0.45 * sampleRate },
                   { std::numeric_limits<float>::infinity(), 0.45 * sampleRate },
                   { std::numeric_limits<float>::quiet_NaN(), 0.45 * sampleRate } };
        for (const auto& c : ends)
            EXPECT_LT (ulpsOff (ladder.gainOf (c.cutoff), c.designedHz, sampleRate), 0.52) << sampleRate << " " << c.cutoff;
    }
}
} // namespace
