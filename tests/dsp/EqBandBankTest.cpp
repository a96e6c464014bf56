/*
 * Tests an eight-band equalizer at two levels. The EqBandBank tests call setupEqBand on a flat
 * array of 41 values, then read the stage counts and coefficients it leaves in the bank, so no
 * audio is needed to judge a curve. The Eq8ModuleTest tests drive the per-voice module through
 * noteOn and tick and judge the samples that come out. Both levels use the same value layout:
 * index 0 holds the output level, followed by five values for each band.
 */
#include "ProcessorTestTools.h"

#include "support/AllocCounter.h"
#include "dsp/voice/Eq8Module.h"
#include "dsp/blocks/EqBandBank.h"

#include <cmath>
#include <complex>

namespace
{
using kt::dsp::EqBandBank;

// 41 EQ values with every band off and the output at 0 dB.
std::array<float, 41> bandsOff()
{
    // The braces zero the whole array, and that is what puts the output level at index 0 to 0 dB.
    // The loop then fills the rest: band 7 ends at 5 + 5 * 7 = 40, the last index.
    std::array<float, 41> p {};
    for (int b = 0; b < 8; ++b)
    {
        p[(size_t) (1 + 5 * b)] = 0.0f;
        p[(size_t) (2 + 5 * b)] = 3.0f;
        p[(size_t) (3 + 5 * b)] = 1000.0f;
        p[(size_t) (4 + 5 * b)] = 0.0f;
        p[(size_t) (5 + 5 * b)] = 0.7071f;
    }
    return p;
}

// Bands count from 0 here. Band 2 starts at 1 + 5 * 2 = 11 and fills 11 to 15 in the order on,
// type, frequency, gain, q. Callers start from bandsOff, so the other bands stay off.
void setBand (std::array<float, 41>& p, int band, float on, float type, float freq, float gain, float q)
{
    const size_t i = (size_t) (1 + 5 * band);
    p[i] = on;
    p[i + 1] = type;
    p[i + 2] = freq;
    p[i + 3] = gain;
    p[i + 4] = q;
}

// Magnitude in dB of the stages a band uses, from their coefficients.
double bandResponseDb (const EqBandBank& bank, int band, double hz, double rate)
{
    // z1 is a delay of one sample at this frequency, a point on the unit circle. Putting it into
    // each stage's transfer function gives the exact steady-state response, without settling time
    // or measurement noise.
    const std::complex<double> z1 = std::polar (1.0, -2.0 * 3.141592653589793 * hz / rate);
    const std::complex<double> z2 = z1 * z1;
    double db = 0.0;
    // The loop stops at the band's count because stages past it may hold coefficients of an
    // earlier design. A count of 0 gives 0 dB, a band that passes its input unchanged.
    for (int i = 0; i < bank.counts[band]; ++i)
    {
        const auto& s = bank.band (band)[i];
        // The leading 1.0 in the denominator means that the coefficients are stored already
        // divided by a0.
        const auto h = ((double) s.b0 + (double) s.b1 * z1 + (double) s.b2 * z2) / (1.0 + (double) s.a1 * z1 + (double) s.a2 * z2);
        // Stages in series multiply their gains, so their decibels add up.
        db += 20.0 * std::log10 (std::abs (h));
    }
    return db;
}

// One band setting and the number of stages it must produce; frequency plays no part and is fixed
// at 1 kHz in the loop.
struct StageCountCase
{
    const char* what;
    float on, type, gain, q;
    int stages;
};

TEST (EqBandBank, StageCountsByBandType)
{
    // Shelves and bells with a gain within 0.01 dB of zero cost no stage, while cuts and the notch
    // count whatever their gain. The 48 dB cuts take four stages. The type 9 row tells a bell from
    // a clamp to type 7: at 0.005 dB a bell gives 0 stages, a 48 dB high cut would give 4.
    const StageCountCase cases[] = {
        { "off", 0.4f, 3.0f, 6.0f, 1.0f, 0 },
        { "low cut 12", 1, 0, 0, 0.7f, 1 },
        { "low cut 48", 1, 1, 0, 0.7f, 4 },
        { "low shelf", 1, 2, 3, 0.7f, 1 },
        { "low shelf flat", 1, 2, 0.005f, 0.7f, 0 },
        { "bell", 1, 3, -0.02f, 0.7f, 1 },
        { "bell flat", 1, 3, 0.01f, 0.7f, 0 },
        { "notch ignores gain", 1, 4, 0, 0.7f, 1 },
        { "high shelf", 1, 5, -4, 0.7f, 1 },
        { "high shelf flat", 1, 5, -0.005f, 0.7f, 0 },
        { "high cut 12", 1, 6, 0, 0.7f, 1 },
        { "high cut 48", 1, 7, 0, 0.7f, 4 },
        { "2.6 rounds to bell", 1, 2.6f, 5, 0.7f, 1 },
        { "type above 7 is a bell", 1, 9, 0.005f, 0.7f, 0 },
        { "negative type is a bell", 1, -2, 5, 0.7f, 1 },
    };
    for (const auto& c : cases)
    {
        EqBandBank bank;
        bank.counts[2] = 3; // left over from an earlier design
        auto p = bandsOff();
        setBand (p, 2, c.on, c.type, 1000.0f, c.gain, c.q);
        kt::dsp::setupEqBand (bank, 2, p.data(), 48000.0);
        EXPECT_EQ (bank.counts[2], c.stages) << c.what;
        // Designing one band must not write the count of another; these four indices sample both
        // sides of band 2.
        for (int other : { 0, 1, 3, 7 })
            EXPECT_EQ (bank.counts[other], 0) << c.what;
    }
}

TEST (EqBandBank, DesignLeavesStatesAndOtherBandsAlone)
{
    EqBandBank bank;
    // Marks the left state of each stage with a value a design would not produce by chance, so
    // that a design that cleared or moved states would show. Keeping them lets a band be
    // redesigned while it sounds.
    for (auto& s : bank.stages)
        s.z1L = 0.25f;
    auto p = bandsOff();
    setBand (p, 4, 1, 3, 2000, 6, 1);
    kt::dsp::setupEqBand (bank, 4, p.data(), 48000.0);
    for (int i = 0; i < 32; ++i)
    {
        EXPECT_EQ (bank.stages[i].z1L, 0.25f);
        // Each band owns four stages in a row, so band 4 has 16 to 19. Outside that range b0 must
        // still be 1, its value in a fresh bank.
        if (i / 4 != 4)
        {
            EXPECT_EQ (bank.stages[i].b0, 1.0f) << i;
        }
    }
    // A band switched off keeps its stages as they were, only its count drops.
    const float b0 = bank.band (4)[0].b0;
    // The frequency changes from 2000 to 500 along with the switch, so a design that ran in spite
    // of the off state would alter b0 and be caught.
    setBand (p, 4, 0, 3, 500, 6, 1);
    kt::dsp::setupEqBand (bank, 4, p.data(), 48000.0);
    EXPECT_EQ (bank.counts[4], 0);
    EXPECT_EQ (bank.band (4)[0].b0, b0);
}

TEST (EqBandBank, CurvesOfEachBandType)
{
    const double rate = 48000.0;
    struct CurveCase
    {
        const char* what;
        float type, freq, gain, q;
        double atHz, expectedDb, toleranceDb;
    };
    // The expected values follow from the filter formulas. A 12 dB Butterworth cut two octaves out
    // gives 10 * log10 (1 + 4^4) = 24.1 dB of loss, and a 48 dB one an octave out gives 10 * log10
    // (1 + 2^16) = 48.2 dB. At the corner the gain equals q: 0.7071 is -3.01 dB and 4 is +12.04
    // dB, also for the four-stage cut.
    const CurveCase cases[] = {
        { "low cut 12 at its corner", 0, 1000, 0, 0.7071f, 1000, -3.01, 0.05 },
        { "low cut 12 two octaves down", 0, 1000, 0, 0.7071f, 250, -24.1, 0.3 },
        { "low cut 12 passes highs", 0, 1000, 0, 0.7071f, 8000, 0.0, 0.1 },
        { "low cut 48 Butterworth corner", 1, 1000, 0, 0.7071f, 1000, -3.01, 0.05 },
        { "low cut 48 an octave down", 1, 1000, 0, 0.7071f, 500, -48.2, 0.6 },
        { "low cut 48 passes highs", 1, 1000, 0, 0.7071f, 4000, 0.0, 0.05 },
        { "low cut 48 resonant knee", 1, 1000, 0, 4.0f, 1000, 12.04, 0.1 },
        { "low shelf plateau", 2, 200, 6, 0.7071f, 20, 6.0, 0.1 },
        { "low shelf half way at its frequency", 2, 200, 6, 0.7071f, 200, 3.0, 0.1 },
        { "low shelf leaves highs", 2, 200, 6, 0.7071f, 10000, 0.0, 0.05 },
        { "bell peak", 3, 1000, -9, 2.0f, 1000, -9.0, 0.01 },
        { "bell far away", 3, 1000, -9, 2.0f, 12000, 0.0, 0.2 },
        { "notch at Q 1 cuts 60 dB", 4, 1000, 12, 1.0f, 1000, -60.0, 0.01 },
        { "notch an octave up (a -60 dB bell at twice the q)", 4, 1000, 12, 1.0f, 2000, -20.4, 0.5 },
        { "high shelf plateau", 5, 4000, -6, 0.7071f, 20000, -6.0, 0.3 },
        { "high shelf half way", 5, 4000, -6, 0.7071f, 4000, -3.0, 0.1 },
        { "high cut 12 corner", 6, 2000, 0, 0.7071f, 2000, -3.01, 0.05 },
        { "high cut 12 passes lows", 6, 2000, 0, 0.7071f, 100, 0.0, 0.05 },
        { "high cut 48 corner", 7, 2000, 0, 0.7071f, 2000, -3.01, 0.05 },
        { "high cut 48 an octave up", 7, 2000, 0, 0.7071f, 4000, -48.2, 1.5 },
    };
    for (const auto& c : cases)
    {
        EqBandBank bank;
        auto p = bandsOff();
        setBand (p, 0, 1, c.type, c.freq, c.gain, c.q);
        kt::dsp::setupEqBand (bank, 0, p.data(), rate);
        EXPECT_NEAR (bandResponseDb (bank, 0, c.atHz, rate), c.expectedDb, c.toleranceDb) << c.what;
    }
}

// A q of 0 would divide by zero in the usual biquad formulas, so it must be raised to 0.1 first.
// Both banks then start from the same number, which is why the comparison is exact and needs no
// tolerance.
TEST (EqBandBank, QBelowATenthCountsAsATenth)
{
    for (float type : { 0.0f, 1.0f, 3.0f, 4.0f, 7.0f })
    {
        EqBandBank a, b;
        auto p = bandsOff();
        setBand (p, 0, 1, type, 700, 6, 0.0f);
        kt::dsp::setupEqBand (a, 0, p.data(), 48000.0);
        setBand (p, 0, 1, type, 700, 6, 0.1f);
        kt::dsp::setupEqBand (b, 0, p.data(), 48000.0);
        ASSERT_EQ (a.counts[0], b.counts[0]);
        for (int i = 0; i < a.counts[0]; ++i)
        {
            EXPECT_EQ (a.band (0)[i].b0, b.band (0)[i].b0) << type;
            EXPECT_EQ (a.band (0)[i].a1, b.band (0)[i].a1) << type;
        }
    }
}

// At 32 kHz the limit is 0.49 * 32000 = 15680 Hz, just under half the rate. Asking for 20000 Hz
// must give the same bell as asking for 15680 Hz; the comparison allows for rounding in computing
// the limit.
TEST (EqBandBank, FrequencyAboveTheLimitIsDesignedAtTheLimit)
{
    EqBandBank a, b;
    auto p = bandsOff();
    setBand (p, 0, 1, 3, 20000, 6, 1);
    kt::dsp::setupEqBand (a, 0, p.data(), 32000.0);
    setBand (p, 0, 1, 3, 15680, 6, 1);
    kt::dsp::setupEqBand (b, 0, p.data(), 32000.0);
    EXPECT_FLOAT_EQ (a.band (0)[0].b1, b.band (0)[0].b1);
    EXPECT_FLOAT_EQ (a.band (0)[0].a2, b.band (0)[0].a2);
}

// The per-voice EQ, measured with sines through the module.
class Eq8ModuleTest : public ::testing::Test
{
protected:
    kt::test::Params params = kt::test::defaultParams ("peq");
    std::unique_ptr<kt::VoiceModule> eq = kt::test::makeModule ("peq", 48000.0);
    kt::VoiceContext ctx = kt::test::contextFor (48000.0, 60.0);

    void bandsAllOff()
    {
        // Parameter ids count bands from 1, while the bank counts them from 0: "on1" belongs to
        // band 0.
        for (int b = 1; b <= 8; ++b)
            kt::test::setParam (params, "peq", ("on" + std::to_string (b)).c_str(), 0.0f);
    }
};

TEST_F (Eq8ModuleTest, EveryBandOffLeavesOnlyTheOutputLevel)
{
    bandsAllOff();
    params[0] = -6.0f;
    eq->noteOn (ctx, params.data(), true, true);
    for (double hz : { 50.0, 1000.0, 15000.0 })
        EXPECT_NEAR (kt::test::measureGainDb (*eq, ctx, params, hz, 48000.0), -6.0, 0.02) << hz;
}

TEST_F (Eq8ModuleTest, MeasuredCurveFollowsTheBands)
{
    bandsAllOff();
    // Band 3: a bell of +8 dB at 1 kHz; band 6: a 48 dB high cut at 6 kHz.
    kt::test::setParam (params, "peq", "on3", 1.0f);
    kt::test::setParam (params, "peq", "type3", 3.0f);
    kt::test::setParam (params, "peq", "freq3", 1000.0f);
    kt::test::setParam (params, "peq", "gain3", 8.0f);
    kt::test::setParam (params, "peq", "q3", 2.0f);
    kt::test::setParam (params, "peq", "on6", 1.0f);
    kt::test::setParam (params, "peq", "type6", 7.0f);
    // Band 6 keeps its default q, so the -3 dB expected at 6 kHz also depends on that default
    // being close to 0.7071.
    kt::test::setParam (params, "peq", "freq6", 6000.0f);
    eq->noteOn (ctx, params.data(), true, true);

    EXPECT_NEAR (kt::test::measureGainDb (*eq, ctx, params, 1000.0, 48000.0), 8.0, 0.1);
    EXPECT_NEAR (kt::test::measureGainDb (*eq, ctx, params, 100.0, 48000.0), 0.0, 0.1);
    EXPECT_NEAR (kt::test::measureGainDb (*eq, ctx, params, 6000.0, 48000.0), -3.0, 0.15);
    EXPECT_LT (kt::test::measureGainDb (*eq, ctx, params, 12000.0, 48000.0), -40.0);
}

TEST_F (Eq8ModuleTest, ParameterChangesApplyWithin16Samples)
{
    bandsAllOff();
    kt::test::setParam (params, "peq", "on2", 1.0f);
    kt::test::setParam (params, "peq", "type2", 3.0f);
    kt::test::setParam (params, "peq", "freq2", 500.0f);
    // A bell at 0 dB gets no stages, so the output depends on the level alone and the final value
    // can be predicted exactly.
    kt::test::setParam (params, "peq", "gain2", 0.0f);
    eq->noteOn (ctx, params.data(), true, true);
    // Five ticks move the module off the start of a 16-sample stretch, so the change arrives in
    // the middle of one.
    for (int i = 0; i < 5; ++i)
    {
        const float in[1] = { 1.0f };
        eq->tick (in, params.data(), ctx);
    }
    // Output level moves to -20 dB: a constant input shows the new gain within 16 samples.
    params[0] = -20.0f;
    float last = 0.0f;
    for (int i = 0; i < 16; ++i)
    {
        const float in[1] = { 1.0f };
        last = eq->tick (in, params.data(), ctx);
    }
    // An input of 1 at -20 dB gives 10^(-20 / 20) = 0.1.
    EXPECT_NEAR (last, 0.1f, 1e-4f);
}

TEST_F (Eq8ModuleTest, RetriggerKeepsStateFreshNoteClearsIt)
{
    kt::test::setParam (params, "peq", "on2", 1.0f);
    kt::test::setParam (params, "peq", "type2", 0.0f);
    kt::test::setParam (params, "peq", "freq2", 100.0f);
    eq->noteOn (ctx, params.data(), true, true);
    // A step of 0.01 radians per sample is about 76 Hz at 48 kHz, close to the 100 Hz corner, and
    // leaves the low cut with energy in its states.
    kt::test::render (*eq, ctx, params, 2000, [] (int i) { return (float) std::sin (i * 0.01); });
    const float in[1] = { 0.0f };
    // The last argument marks a fresh note. With false the states survive, so a zero input still
    // gives a tail; with true they are cleared, and zero in gives exactly zero out. The retrigger
    // has to come first, since the fresh note wipes what it needs.
    eq->noteOn (ctx, params.data(), true, false);
    EXPECT_NE (eq->tick (in, params.data(), ctx), 0.0f);
    eq->noteOn (ctx, params.data(), true, true);
    EXPECT_EQ (eq->tick (in, params.data(), ctx), 0.0f);
}

TEST_F (Eq8ModuleTest, AudioPathAllocatesNothing)
{
    for (int b = 1; b <= 8; ++b)
        kt::test::setParam (params, "peq", ("on" + std::to_string (b)).c_str(), 1.0f);
    // Starts after the parameter ids are built, since those strings may allocate. From here noteOn
    // counts as well as tick.
    kt::test::AllocGuard guard;
    eq->noteOn (ctx, params.data(), true, true);
    for (int i = 0; i < 4096; ++i)
    {
        params[3] = 100.0f + (float) i; // a moving frequency redesigns every 16 samples
        const float in[1] = { 0.5f };
        eq->tick (in, params.data(), ctx);
    }
    EXPECT_EQ (guard.count(), 0u);
}
} // namespace
