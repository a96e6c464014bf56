/*
 * Tests the two stereo equalizer effects, the fixed five-stage EqFx and the eight-band Eq8Fx, by
 * running whole signals through them in blocks. Parameters start from the defaults and are changed
 * by id, then run overwrites the signal in place, so tests keep a copy of the input to compare
 * with. Exact comparisons cover bypassed stages, cleared states and the paired processing; sine
 * measurements cover the curves. Allocation counts and the samples handed to the display are
 * checked as well.
 */
#include "FxTestSignals.h"
#include "dsp/effects/Eq8Fx.h"
#include "dsp/effects/EqFx.h"
#include "dsp/effects/FxHelpers.h"
#include "patch/EffectParams.h"
#include "support/AllocCounter.h"

#include <gtest/gtest.h>

using namespace kt;
using namespace kt::fxtest;

namespace
{
constexpr double rate = 48000.0;

// Prepares the effect itself, so callers pass a new one. The level is taken over the second half
// of the half-second signal, after the filters have settled, and divided by the input level over
// the same range, which gives a linear gain.
double sineGainThrough (FxModule& fx, const float* params, double hz)
{
    fx.prepare (256, rate);
    const auto in = sine (24000, hz, rate, 0.25f);
    auto s = in;
    run (fx, s, params);
    return rms (s.left, 12000, 24000) / rms (in.left, 12000, 24000);
}
} // namespace

TEST (EqFx, NeutralStagesAreSkippedExactly)
{
    struct Case
    {
        const char* id;
        float value;
        bool changes;
    };
    // The edges belong to the neutral side: a low cut up to 10.5 Hz, a gain up to 0.01 dB either
    // way and a high cut from 19999 Hz leave the signal alone. Since just one parameter moves per
    // case, the unchanged rows also need every other stage to be neutral at its default.
    const Case cases[] = {
        { "lowcut", 10.0f, false }, { "lowcut", 10.5f, false }, { "lowcut", 10.6f, true },
        { "low_gain", 0.01f, false }, { "low_gain", -0.01f, false }, { "low_gain", 0.02f, true },
        { "mid_gain", 0.01f, false }, { "mid_gain", -0.02f, true },
        { "high_gain", -0.01f, false }, { "high_gain", 0.02f, true },
        { "highcut", 20000.0f, false }, { "highcut", 19999.0f, false }, { "highcut", 19998.0f, true },
    };
    const auto in = noise (2048, 12, 0.5f);
    for (const auto& c : cases)
    {
        auto p = defaultParams ("eq");
        p[(size_t) paramIndex ("eq", c.id)] = c.value;
        EqFx fx;
        fx.prepare (256, rate);
        auto s = in;
        run (fx, s, p.data());
        // Whole channels are compared sample for sample. Even a nearly flat filter would alter
        // some sample by rounding, so equality shows that the stage was skipped.
        EXPECT_EQ (s.left != in.left, c.changes) << c.id << " " << c.value;
        EXPECT_EQ (s.right != in.right, c.changes) << c.id << " " << c.value;
    }
}

TEST (EqFx, MeasuredGains)
{
    struct Case
    {
        const char* id;
        float value;
        double hz;
        double gainDb;
        double tolerance;
    };
    // The shelf and bell rows set just a gain and rely on the default frequencies, such as a bell
    // centred at 1 kHz.
    const Case cases[] = {
        { "mid_gain", 6.0f, 1000.0, 6.0, 0.1 },    // bell centre
        { "mid_gain", -12.0f, 1000.0, -12.0, 0.1 },
        { "mid_gain", 6.0f, 100.0, 0.0, 0.3 },     // far from the bell
        { "low_gain", 12.0f, 30.0, 12.0, 0.3 },    // low shelf below its corner
        { "high_gain", -9.0f, 16000.0, -9.0, 0.5 },
        { "lowcut", 1000.0f, 1000.0, -3.01, 0.1 }, // Butterworth corner
        { "lowcut", 1000.0f, 250.0, -24.1, 0.5 },  // two octaves below: 12 dB/oct
        { "highcut", 1000.0f, 1000.0, -3.01, 0.1 },
    };
    for (const auto& c : cases)
    {
        auto p = defaultParams ("eq");
        p[(size_t) paramIndex ("eq", c.id)] = c.value;
        EqFx fx;
        EXPECT_NEAR (20.0 * std::log10 (sineGainThrough (fx, p.data(), c.hz)), c.gainDb, c.tolerance) << c.id << " " << c.value << " at " << c.hz;
    }
}

TEST (EqFx, ResetClearsTheFiltersAndProcessAllocatesNothing)
{
    auto p = defaultParams ("eq");
    // A low cut and a bell are switched on so that there are filter states for reset to clear.
    p[(size_t) paramIndex ("eq", "lowcut")] = 200.0f;
    p[(size_t) paramIndex ("eq", "mid_gain")] = 9.0f;
    EqFx fx;
    fx.prepare (256, rate);
    auto s = noise (4096, 13, 0.5f);
    // Signals and parameter sets are built before the guard starts, so that the count covers the
    // runs and the reset alone.
    Stereo silence (256);
    auto moved = p;
    moved[(size_t) paramIndex ("eq", "mid_freq")] = 2000.0f;
    {
        test::AllocGuard guard;
        run (fx, s, p.data());
        run (fx, s, moved.data()); // a change recomputes in place
        // Reset has to stand between the noise and the silence. A state left over from the noise
        // would ring into the silent block and break the exact zeros checked below.
        fx.reset();
        run (fx, silence, p.data());
        EXPECT_EQ (guard.count(), 0u);
    }
    for (float v : silence.left)
        ASSERT_EQ (v, 0.0f);
}

// ---------------------------------------------------------------------------------------------

namespace
{
// Switches the eight bands off whatever their defaults are, so a measured curve comes from the
// band a test sets.
std::vector<float> eq8Params()
{
    auto p = defaultParams ("peq");
    for (int band = 1; band <= 8; ++band)
        p[(size_t) paramIndex ("peq", ("on" + std::to_string (band)).c_str())] = 0.0f;
    return p;
}

// Takes bands from 1 to 8, as the parameter ids do, and switches the band on along with setting
// its values.
void setBand (std::vector<float>& p, int band, float type, float hz, float gainDb, float q)
{
    const auto b = std::to_string (band);
    p[(size_t) paramIndex ("peq", ("on" + b).c_str())] = 1.0f;
    p[(size_t) paramIndex ("peq", ("type" + b).c_str())] = type;
    p[(size_t) paramIndex ("peq", ("freq" + b).c_str())] = hz;
    p[(size_t) paramIndex ("peq", ("gain" + b).c_str())] = gainDb;
    p[(size_t) paramIndex ("peq", ("q" + b).c_str())] = q;
}
} // namespace

// The EQ runs its active stages two at a time in vector lanes, the second a sample behind the first:
// bit for bit what the stages give one after the other, sample by sample, for every count of active
// stages (odd counts leave one stage alone), in blocks that end inside the chunks and on them.
TEST (EqFx, StagesInLanesMatchTheStagesOneByOne)
{
    struct Case
    {
        const char* name;
        float lowcut, lowGain, midGain, highGain, highcut;
        int block;
    };
    const Case cases[] = {
        { "one stage", 10.0f, 4.0f, 0.0f, 0.0f, 20000.0f, 512 },
        { "two stages", 80.0f, 0.0f, 0.0f, 0.0f, 9000.0f, 100 },
        { "three stages", 10.0f, -6.0f, 5.0f, 3.0f, 20000.0f, 37 },
        { "four stages", 40.0f, 2.0f, -9.0f, 0.0f, 12000.0f, 64 },
        { "all five", 30.0f, 3.0f, 6.0f, -4.0f, 15000.0f, 513 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto p = defaultParams ("eq");
        p[(size_t) paramIndex ("eq", "lowcut")] = c.lowcut;
        p[(size_t) paramIndex ("eq", "low_gain")] = c.lowGain;
        p[(size_t) paramIndex ("eq", "mid_gain")] = c.midGain;
        p[(size_t) paramIndex ("eq", "high_gain")] = c.highGain;
        p[(size_t) paramIndex ("eq", "highcut")] = c.highcut;

        // The reference chain: low cut, low shelf, bell, high shelf, high cut. The order matters
        // even though linear filters commute in theory, because float rounding differs with order
        // and the results are compared bit for bit.
        dsp::BiquadStage stages[5];
        dsp::highPassCoefficients (stages[0], rate, p[EqParam::lowcut], 0.7071);
        dsp::biquadCoefficients (stages[1], dsp::biquadLowShelf, rate, p[EqParam::low_freq], 0.7071, p[EqParam::low_gain]);
        dsp::biquadCoefficients (stages[2], dsp::biquadBell, rate, p[EqParam::mid_freq], p[EqParam::mid_q], p[EqParam::mid_gain]);
        dsp::biquadCoefficients (stages[3], dsp::biquadHighShelf, rate, p[EqParam::high_freq], 0.7071, p[EqParam::high_gain]);
        dsp::lowPassCoefficients (stages[4], rate, p[EqParam::highcut], 0.7071);
        // Mirrors the effect's rule for skipping stages. The gains can be compared with 0 because
        // the cases use either exactly 0 or at least 2 dB, never a value near the 0.01 dB edge.
        const bool on[5] = { c.lowcut > 10.5f, c.lowGain != 0.0f, c.midGain != 0.0f, c.highGain != 0.0f, c.highcut < 19999.0f };

        EqFx fx;
        fx.prepare (512, rate);
        Stereo s = noise (6000, 4, 0.5f);
        // Both signals start as the same noise; the copy must be taken before run overwrites s.
        Stereo expected = s;
        run (fx, s, p.data(), c.block);
        // The reference walks the same blocks as the effect because states are flushed at each
        // block end, and a flush at another sample could change the bits. With blocks of 37 the
        // last one holds 6000 - 162 * 37 = 6 samples, which the min below takes care of.
        for (size_t from = 0; from < expected.size(); from += (size_t) c.block)
        {
            const size_t to = std::min (expected.size(), from + (size_t) c.block);
            for (size_t i = from; i < to; ++i)
                for (int k = 0; k < 5; ++k)
                    if (on[k])
                    {
                        expected.left[i] = stages[k].processLeft (expected.left[i]);
                        expected.right[i] = stages[k].processRight (expected.right[i]);
                    }
            dsp::flushStageStates (stages, 5); // as the EQ does after each block
        }
        // Two silent outputs would also be equal, so the result must carry a signal before
        // equality means anything.
        ASSERT_GT (rms (s.left, 3000, 6000), 1.0e-3);
        EXPECT_EQ (s.left, expected.left);
        EXPECT_EQ (s.right, expected.right);
    }
}

TEST (Eq8Fx, BandsOffLeaveOnlyTheOutputGain)
{
    struct Case
    {
        float outputDb;
        float gain;
    };
    // 6 dB is 10^(6 / 20) = 1.9952623. The bottom of the range counts as silence: -59.9 dB would
    // be a factor of about 0.001 by the formula, yet the gain must be exactly 0.
    const Case cases[] = { { 0.0f, 1.0f }, { 6.0f, 1.9952623f }, { -60.0f, 0.0f }, { -59.9f, 0.0f } };
    const auto in = noise (1024, 14, 0.5f);
    for (const auto& c : cases)
    {
        auto p = eq8Params();
        p[(size_t) paramIndex ("peq", "output")] = c.outputDb;
        Eq8Fx fx;
        fx.prepare (256, rate);
        auto s = in;
        run (fx, s, p.data());
        for (size_t i = 0; i < s.size(); ++i)
        {
            ASSERT_FLOAT_EQ (s.left[i], in.left[i] * c.gain) << c.outputDb;
            ASSERT_FLOAT_EQ (s.right[i], in.right[i] * c.gain) << c.outputDb;
        }
    }
}

TEST (Eq8Fx, MeasuredBandShapes)
{
    struct Case
    {
        float type;
        float hz;
        float gainDb;
        double probeHz;
        double expectDb;
        double tolerance;
    };
    // The 12 dB low cut an octave down loses 10 * log10 (1 + 2^4) = 12.3 dB, a little more than
    // its nominal slope because the corner itself is already 3 dB down.
    const Case cases[] = {
        { 3.0f, 1000.0f, 9.0f, 1000.0, 9.0, 0.1 },     // bell
        { 4.0f, 1000.0f, 9.0f, 1000.0, -60.0, 3.0 },   // notch ignores the gain
        { 1.0f, 1000.0f, 0.0f, 500.0, -48.0, 3.0 },    // 48 dB/oct low cut, one octave down
        { 0.0f, 1000.0f, 0.0f, 500.0, -12.3, 0.6 },    // 12 dB/oct low cut
        { 7.0f, 1000.0f, 0.0f, 4000.0, -96.0, 6.0 },   // 48 dB/oct high cut, two octaves up
        { 2.6f, 1000.0f, 6.0f, 1000.0, 6.0, 0.1 },     // rounds to a bell
    };
    for (const auto& c : cases)
    {
        auto p = eq8Params();
        setBand (p, 5, c.type, c.hz, c.gainDb, 0.7071f);
        Eq8Fx fx;
        // The 1e-9 keeps the logarithm finite if the output is silent, with a floor of -180 dB
        // that none of the expected values come near.
        EXPECT_NEAR (20.0 * std::log10 (sineGainThrough (fx, p.data(), c.probeHz) + 1e-9), c.expectDb, c.tolerance) << "type " << c.type;
    }
}

TEST (Eq8Fx, PushesTheMonoSumIntoItsRing)
{
    auto snapshot = std::make_unique<DisplaySnapshot>();
    auto& scope = snapshot->scopes[3];
    auto p = eq8Params();
    // With the bands off and the output at 0 dB, input and output would be equal. At -6 dB the
    // ring matches only if it is filled after the output gain.
    p[(size_t) paramIndex ("peq", "output")] = -6.0f;
    Eq8Fx fx;
    // A plain pointer into the snapshot, which is declared before the effect and so outlives it.
    fx.display = &scope;
    fx.prepare (256, rate);
    auto s = noise (100, 15, 0.5f);
    test::AllocGuard guard;
    run (fx, s, p.data());
    EXPECT_EQ (guard.count(), 0u);
    // The position counts samples, one for each stereo pair. The ring is filled from index 0, so
    // the first 100 entries line up with the processed signal.
    EXPECT_EQ (scope.writePos.load(), 100);
    for (int i = 0; i < 100; ++i)
        ASSERT_FLOAT_EQ (scope.ring()[i].load(), (s.left[(size_t) i] + s.right[(size_t) i]) * 0.5f);
}
