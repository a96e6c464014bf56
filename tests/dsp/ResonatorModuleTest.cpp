/*
 * Checks a modal resonator at two levels: the bare coefficient bank and the voice module that runs
 * it sample by sample. The bank tests set its public fields, call updateCoefficients and read back
 * the derived rotations, fades and gains. The module tests fill a parameter array, call noteOn
 * before any tick, then feed silence, clicks or sines. They judge the result from the audio, from
 * the readout of modes(), or from the live state of the bank inside the module. Pitch changes and
 * display levels are picked up on a 16-sample grid, so those tests tick the module before they
 * look.
 */
#include "ProcessorTestTools.h"

#include "dsp/blocks/ModalBank.h"
#include "dsp/voice/ResonatorModule.h"
#include "support/AllocCounter.h"

namespace
{
using kt::test::Params;
using kt::dsp::ModalBank;

// The order is a contract: these values go to setModel and, as a float, into parameter 0, so they
// must match the module's own numbering.
enum Model { bar = 0, bell, plate, membrane, violinBody, guitarBody };

Params resonatorParams (int model)
{
    // The model is written by position, not looked up by id like the other parameters, so it has
    // to stay first in the catalogue entry.
    Params p = kt::test::defaultParams ("resonator");
    p[0] = (float) model;
    return p;
}

const kt::dsp::ModalBank& bankOf (kt::VoiceModule& m)
{
    // The reference cast throws std::bad_cast if the module is of another kind. The result refers
    // to the bank inside the module, so it follows later ticks and must not outlive the module.
    return dynamic_cast<kt::ResonatorModule&> (m).modalBank();
}

TEST (ModalBank, ModesFadeOutNearTheTopOfTheBand)
{
    struct FadeCase
    {
        const char* what;
        double base;
        int mode;
        float fade;
    };
    // No model or rate is set, so the cases rest on the bank's defaults: the bar at 48 kHz. Its
    // second mode at 3.99 x 10 kHz lies above the 24 kHz Nyquist limit and must be off, while 0.42
    // x 48000 = 20160 Hz is partly faded and 19200 Hz not at all.
    const FadeCase cases[] = {
        { "bar at 10 kHz keeps its first mode", 10000.0, 0, 1.0f },
        { "bar at 10 kHz loses the second (39.9 kHz)", 10000.0, 1, 0.0f },
        { "a mode at 0.42 of the rate is at 0.6", 0.42 * 48000.0, 0, 0.6f },
        { "a mode at 0.40 of the rate is whole", 0.40 * 48000.0, 0, 1.0f },
        { "modes past the table's count are off", 100.0, 6, 0.0f },
    };
    for (const auto& c : cases)
    {
        ModalBank bank;
        bank.baseFrequency = c.base;
        bank.updateCoefficients();
        EXPECT_NEAR (bank.fade[c.mode], c.fade, 1e-5f) << c.what;
        // Exact equality: at the default settings the output gain is the fade and nothing else.
        EXPECT_EQ (bank.outGain[c.mode], bank.fade[c.mode]) << c.what;
        EXPECT_FALSE (bank.frequenciesDirty || bank.levelsDirty);
        EXPECT_EQ (bank.updateCounter, 0);
    }
}

TEST (ModalBank, RotationsTurnAtTheModeFrequencies)
{
    ModalBank bank;
    bank.setModel (bell);
    bank.baseFrequency = 440.0;
    bank.updateCoefficients();
    for (int i = 0; i < bank.modeSet->count; ++i)
    {
        // The angle of the rotation is the phase step per sample, and atan2 ignores the decay
        // scaled into both parts. The bell's first mode, 0.5 x 440 = 220 Hz, turns by about 0.0288
        // radians.
        const double w = std::atan2 ((double) bank.rotSin[i], (double) bank.rotCos[i]);
        EXPECT_NEAR (w * 48000.0 / (2.0 * 3.141592653589793), bank.modeSet->modes[i].frequency * 440.0, 0.01) << i;
        // A length below 1 makes the state shrink with each turn; at 1 or more a mode would never
        // die away.
        EXPECT_LT (std::hypot (bank.rotSin[i], bank.rotCos[i]), 1.0f);
    }
}

TEST (ModalBank, BodyGainsAndTunedGainsAreNormalised)
{
    // A tuned set: modeGain = amplitude x 0.45 / sqrt(sqrt(sum a^2) x sum a), with bright 0.5
    // leaving the table's amplitudes as they are.
    ModalBank tuned;
    tuned.updateCoefficients();
    double s1 = 0.0, s2 = 0.0;
    for (int i = 0; i < tuned.modeSet->count; ++i)
    {
        s1 += tuned.modeSet->modes[i].gain;
        s2 += tuned.modeSet->modes[i].gain * tuned.modeSet->modes[i].gain;
    }
    EXPECT_NEAR (tuned.modeGain[0], 0.45 / std::sqrt (std::sqrt (s2) * s1), 1e-6);
    // The shared scale cancels in this ratio, so 0.45 here is the table's second amplitude against
    // its first, not the 0.45 of the formula above.
    EXPECT_NEAR (tuned.modeGain[1] / tuned.modeGain[0], 0.45, 1e-5);

    // Brighter strikes tilt the gains towards the upper modes.
    ModalBank bright;
    bright.bright = 1.0f;
    bright.updateCoefficients();
    EXPECT_GT (bright.modeGain[3] / bright.modeGain[0], tuned.modeGain[3] / tuned.modeGain[0]);

    // Bodies: signed gains survive, damping shortens the upper modes.
    ModalBank body;
    body.setModel (violinBody);
    body.damping = 1.0f;
    body.updateCoefficients();
    EXPECT_LT (body.modeGain[2], 0.0f);
    EXPECT_GT (body.modeGain[3], 0.0f);
    EXPECT_LT (body.radius[15], body.radius[0]);
}

// GoogleTest builds a new fixture for each test, so no ringing carries over between tests. Within
// a test the one module is reused, and note 69 puts the base at 440 Hz.
class ResonatorModuleTest : public ::testing::Test
{
protected:
    static constexpr double rate = 48000.0;
    std::unique_ptr<kt::VoiceModule> res = kt::test::makeModule ("resonator", rate);
    kt::VoiceContext ctx = kt::test::contextFor (rate, 69.0);
};

TEST_F (ResonatorModuleTest, SilentInputStaysExactlySilent)
{
    for (int model = 0; model < 6; ++model)
    {
        Params p = resonatorParams (model);
        res->noteOn (ctx, p.data(), true, true);
        const auto y = kt::test::renderSilentInput (*res, ctx, p, 4800);
        EXPECT_EQ (kt::test::peakAbs (y), 0.0f) << model;
        EXPECT_TRUE (bankOf (*res).silent);
    }
}

TEST_F (ResonatorModuleTest, StruckBarRingsAtItsModesWithItsDecay)
{
    Params p = resonatorParams (bar);
    kt::test::setParam (p, "resonator", "decay", 800.0f);
    res->noteOn (ctx, p.data(), true, true);
    const auto y = kt::test::render (*res, ctx, p, 48000, kt::test::click);
    // Skips the first 50 ms. The longest phase step equals the window, so samples up to 2400 + 2 x
    // 9600 = 21600 are read, well inside the render.
    EXPECT_NEAR (kt::test::cents (kt::test::measurePartial (y, 2400, 9600, rate, 440.0), 440.0), 0.0, 0.5);
    EXPECT_NEAR (kt::test::cents (kt::test::measurePartial (y, 2400, 9600, rate, 3.99 * 440.0), 3.99 * 440.0), 0.0, 0.5);
    // The first mode falls by 60 dB in `decay`: 15 dB over 200 ms.
    const double a = kt::test::toneGain (y, 4800, 4800, 440.0, rate, 1.0);
    // The windows start 9600 samples apart, which is 200 ms, and 60 dB x 200 / 800 gives the 15
    // dB. The amplitude passed to toneGain cancels in b / a.
    const double b = kt::test::toneGain (y, 14400, 4800, 440.0, rate, 1.0);
    EXPECT_NEAR (kt::test::toDb (b / a), -15.0, 0.5);
}

TEST_F (ResonatorModuleTest, BendsRetuneTunedModelsWithin16Samples)
{
    Params p = resonatorParams (bell);
    res->noteOn (ctx, p.data(), true, true);
    kt::test::render (*res, ctx, p, 100, kt::test::click);
    ctx.bendSemitones = 12.0;
    // 100 is not a multiple of 16, so the bend arrives between updates; any 16 ticks in a row
    // still include one.
    kt::test::renderSilentInput (*res, ctx, p, 16);
    float f[16], g[16];
    ASSERT_EQ (res->modes (f, g, 16), 14);
    EXPECT_NEAR (f[0], 0.5f * 880.0f, 0.01f);
    EXPECT_NEAR (f[1], 0.5008f * 880.0f, 0.01f);
    EXPECT_NEAR (f[13], 6.0f * 880.0f, 0.05f);
    // The return value is the number of modes written, capped by the space offered: 14 for the
    // bell with room for 16, but 3 here.
    EXPECT_EQ (res->modes (f, g, 3), 3);
}

TEST_F (ResonatorModuleTest, BodiesIgnoreTheNoteAndScaleWithSize)
{
    struct BodyCase
    {
        int model;
        float size, tune;
        double note;
        float firstHz;
    };
    // Note and tune vary without effect, while size divides the frequency: 275 / 2 = 137.5 Hz, and
    // the guitar's 100 / 0.5 = 200 Hz.
    const BodyCase cases[] = { { violinBody, 1.0f, 0.0f, 69.0, 275.0f }, { violinBody, 1.0f, 12.0f, 30.0, 275.0f },
                               { violinBody, 2.0f, 0.0f, 69.0, 137.5f }, { guitarBody, 0.5f, -5.0f, 90.0, 200.0f } };
    for (const auto& c : cases)
    {
        Params p = resonatorParams (c.model);
        kt::test::setParam (p, "resonator", "size", c.size);
        kt::test::setParam (p, "resonator", "tune", c.tune);
        ctx.pitch = c.note;
        res->noteOn (ctx, p.data(), true, true);
        kt::test::renderSilentInput (*res, ctx, p, 2);
        float f[16], g[16];
        ASSERT_EQ (res->modes (f, g, 16), 16);
        EXPECT_NEAR (f[0], c.firstHz, 0.01f) << c.model << " size " << c.size;
    }
}

TEST_F (ResonatorModuleTest, SustainedInputIsHeldAtTheEnergyLimit)
{
    struct LimitCase
    {
        int model;
        float limit;
    };
    for (const LimitCase c : { LimitCase { bar, 2.0f }, LimitCase { bell, 2.0f }, LimitCase { guitarBody, 64.0f } })
    {
        Params p = resonatorParams (c.model);
        kt::test::setParam (p, "resonator", "decay", 10000.0f);
        kt::test::setParam (p, "resonator", "damping", 0.0f);
        res->noteOn (ctx, p.data(), true, true);
        const auto& bank = bankOf (*res);
        // Driving the first mode at its own frequency, with a long decay and no damping, makes the
        // energy build up until the limit acts. A body has a fixed frequency; a tuned model scales
        // with the note.
        const double hz = c.model == guitarBody ? 100.0 : bank.modeSet->modes[0].frequency * 440.0;
        const double w = 2.0 * 3.141592653589793 * hz / rate;
        float worst = 0.0f;
        for (int i = 0; i < 96000; ++i)
        {
            const float in[1] = { (float) (4.0 * std::sin (w * i)) };
            res->tick (in, p.data(), ctx);
            float e = 0.0f;
            for (int k = 0; k < 16; ++k)
                e += bank.re[k] * bank.re[k] + bank.im[k] * bank.im[k];
            worst = std::max (worst, e);
        }
        EXPECT_LE (worst, c.limit * 1.0001f) << c.model;
        // The lower bound shows that the drive really reached the limit; a bank that stayed quiet
        // would pass the upper one alone.
        EXPECT_GT (worst, c.limit * 0.9f) << c.model;
        EXPECT_GT (bank.clampCount, 0) << c.model;
    }
}

TEST_F (ResonatorModuleTest, LevelDoesNotDependOnTheSampleRate)
{
    auto steadyGainDb = [] (double sampleRate) {
        auto m = kt::test::makeModule ("resonator", sampleRate);
        Params p = resonatorParams (bar);
        kt::test::setParam (p, "resonator", "decay", 200.0f);
        auto c = kt::test::contextFor (sampleRate, 57.0);
        m->noteOn (c, p.data(), true, true);
        // Settling for one second is five times the 200 ms decay, so the onset is gone before
        // measuring. Both spans are given in seconds, so each rate hears the same stretch of
        // sound.
        return kt::test::measureGainDb (*m, c, p, 220.0, sampleRate, 0.001, (int) sampleRate, (int) (sampleRate / 2));
    };
    EXPECT_NEAR (steadyGainDb (48000.0), steadyGainDb (96000.0), 0.5);
    EXPECT_NEAR (steadyGainDb (48000.0), steadyGainDb (44100.0), 0.5);
}

TEST_F (ResonatorModuleTest, MixZeroPassesTheInputAndDisplayLevelsFollowTheModes)
{
    Params p = resonatorParams (plate);
    kt::test::setParam (p, "resonator", "mix", 0.0f);
    res->noteOn (ctx, p.data(), true, true);
    for (int i = 0; i < 200; ++i)
    {
        const float in[1] = { (float) std::sin (i * 0.3) };
        ASSERT_EQ (res->tick (in, p.data(), ctx), in[0]);
    }

    // After a strike each level reads 1 + 20 log10(2 |z| fade) / 48, held to 0..1.
    kt::test::setParam (p, "resonator", "decay", 150.0f);
    // A fresh note clears what the sines left ringing. The mix is still 0, yet the levels must
    // show the strike, as they come from the modes and not from the output.
    res->noteOn (ctx, p.data(), true, true);
    kt::test::render (*res, ctx, p, 4800, kt::test::click);
    const auto& bank = bankOf (*res);
    float f[16], g[16];
    ASSERT_EQ (res->modes (f, g, 16), 16);
    for (int i = 0; i < 16; ++i)
    {
        // Levels were taken on the last multiple of 16 samples; the state has turned since.
        const double z = std::hypot (bank.re[i], bank.im[i]);
        // A level of 0.5 means 2 |z| fade is 24 dB below 1, about 0.063. The tiny addend keeps the
        // logarithm finite when a mode is at zero.
        const double expected = std::clamp (1.0 + 20.0 * std::log10 (2.0 * z * bank.fade[i] + 1e-30) / 48.0, 0.0, 1.0);
        EXPECT_NEAR (g[i], expected, 0.03) << i;
    }
    // Rung out, the bank falls silent again and the levels read 0.
    kt::test::renderSilentInput (*res, ctx, p, 96000);
    EXPECT_TRUE (bank.silent);
    res->modes (f, g, 16);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ (g[i], 0.0f);
}

TEST_F (ResonatorModuleTest, RetriggerRingsOnFreshNoteClearsNoAllocation)
{
    Params p = resonatorParams (membrane);
    kt::test::AllocGuard guard;
    res->noteOn (ctx, p.data(), true, true);
    for (int i = 0; i < 2000; ++i)
    {
        // Switches the model every 300 samples and the pitch on each one, so the allocation count
        // also covers retuning and changes of mode table in mid-note.
        p[0] = (float) ((i / 300) % 6);
        ctx.pitch = 40.0 + (i % 50);
        const float in[1] = { i % 100 == 0 ? 1.0f : 0.0f };
        res->tick (in, p.data(), ctx);
    }
    // With the last flag false the ringing must survive the retrigger. The input that follows is
    // silent, so whatever is heard is the old state; the later call with true must leave exact
    // silence.
    res->noteOn (ctx, p.data(), true, false);
    EXPECT_EQ (guard.count(), 0u); // the module itself; the render helper below returns a vector
    EXPECT_GT (kt::test::peakAbs (kt::test::renderSilentInput (*res, ctx, p, 64)), 1e-4f);
    const auto before = guard.count();
    res->noteOn (ctx, p.data(), true, true);
    EXPECT_EQ (guard.count(), before);
    EXPECT_EQ (kt::test::peakAbs (kt::test::renderSilentInput (*res, ctx, p, 64)), 0.0f);
}
} // namespace
