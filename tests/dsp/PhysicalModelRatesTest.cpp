#include "ProcessorTestTools.h"

#include <cstdio>
#include <utility>
#include <vector>

// The physical models at the rates hosts run: the same note at 44.1 and 96 kHz has the pitch, the
// decay and (for a model that sounds by itself) the level it has at 48 kHz.
namespace
{
using kt::test::Params;

constexpr double referenceRate = 48000.0;
constexpr double otherRates[] = { 44100.0, 96000.0 };
constexpr double maxCents = 1.0;
constexpr double maxDecayShare = 0.03;
constexpr double maxLevelDb = 0.2;

struct RateCase
{
    const char* name;
    const char* type;
    std::vector<std::pair<const char*, float>> settings;
    // sounding: played by its own excitation (a bow, a breath), measured on its held tone; plucked:
    // fed a click, measured on the fundamental's decay; struck: the same, on the mode at the note (a
    // modal body's partials are not harmonics of one fundamental).
    enum Kind
    {
        sounding,
        plucked,
        struck
    } kind;
    std::vector<double> notes;
    // The partial whose pitch a struck note is measured on (a stiff string's upper partials go sharp).
    double partial = 1.0;
};

struct Measured
{
    double cents = 0.0, t60 = 0.0, levelDb = 0.0;
};

// Amplitude of the partial at hz over [from, from + length) seconds, in dB.
double partialDb (const std::vector<float>& y, double rate, double from, double length, double hz)
{
    return kt::test::toDb (kt::test::toneGain (y, (size_t) (from * rate), (size_t) (length * rate), hz, rate, 1.0));
}

Measured play (const RateCase& c, double rate, double note)
{
    Params p = kt::test::defaultParams (c.type);
    for (const auto& [id, value] : c.settings)
        kt::test::setParam (p, c.type, id, value);
    auto m = kt::test::makeModule (c.type, rate);
    auto ctx = kt::test::contextFor (rate, note);
    m->noteOn (ctx, p.data(), true, true);
    const double expected = 440.0 * std::exp2 ((note - 69.0) / 12.0);
    const bool sounding = c.kind == RateCase::sounding;
    const auto y = kt::test::render (*m, ctx, p, (int) (0.9 * rate), sounding ? kt::test::silence : kt::test::click);

    Measured r;
    const double from = sounding ? 0.4 : 0.05, length = 0.3;
    const size_t at = (size_t) (from * rate), span = (size_t) (length * rate);
    const double target = c.partial * expected;
    const double hz = c.kind == RateCase::struck ? kt::test::measurePartial (y, at, span / 2, rate, target)
                                                 : kt::test::measurePitch (y, at, span, rate, target);
    r.cents = kt::test::cents (hz, target);
    r.levelDb = kt::test::toDb (kt::test::rms (y, (size_t) (from * rate), (size_t) ((from + length) * rate)));
    if (! sounding)
    {
        // The decay is the fundamental's.
        const double f0 = c.partial == 1.0 ? hz : kt::test::measurePartial (y, at, span / 2, rate, expected);
        // The fundamental's fall between two windows 0.3 s apart, or closer for a short note, so that
        // the second one stays far above the floor.
        double span = 0.3;
        double fall = partialDb (y, rate, 0.05, 0.2, f0) - partialDb (y, rate, 0.05 + span, 0.2, f0);
        if (fall > 40.0)
        {
            span *= 30.0 / fall;
            fall = partialDb (y, rate, 0.05, span, f0) - partialDb (y, rate, 0.05 + span, span, f0);
        }
        r.t60 = 60.0 * span / fall;
    }
    return r;
}

class PhysicalModelAtEveryRate : public ::testing::TestWithParam<RateCase>
{
};

TEST_P (PhysicalModelAtEveryRate, PitchDecayAndLevelMatch48kHz)
{
    const RateCase& c = GetParam();
    for (double note : c.notes)
    {
        const Measured ref = play (c, referenceRate, note);
        std::printf ("[rates] %-16s note %3.0f  48k %+6.2f c  T60 %6.3f s  %6.2f dB", c.name, note, ref.cents, ref.t60, ref.levelDb);
        for (double rate : otherRates)
        {
            const Measured got = play (c, rate, note);
            std::printf ("  | %5.1fk %+6.2f c  T60 %6.3f s  %6.2f dB", rate / 1000.0, got.cents, got.t60, got.levelDb);
            EXPECT_NEAR (got.cents, ref.cents, maxCents) << c.name << " note " << note << " at " << rate;
            if (c.kind == RateCase::sounding)
                EXPECT_NEAR (got.levelDb, ref.levelDb, maxLevelDb) << c.name << " note " << note << " at " << rate;
            else
                EXPECT_NEAR (got.t60 / ref.t60, 1.0, maxDecayShare) << c.name << " note " << note << " at " << rate;
        }
        std::printf ("\n");
    }
}

const std::vector<double> keyboard = { 36.0, 48.0, 60.0, 72.0, 84.0, 96.0 };

INSTANTIATE_TEST_SUITE_P (
    Models, PhysicalModelAtEveryRate,
    ::testing::Values (
        // The violin's and the cello's bow: the bow's stick and slip set the tone's level and pitch.
        RateCase { "bowed_violin", "string",
                   { { "decay", 1500.0f }, { "damping", 0.2f }, { "pressure", 0.55f }, { "position", 0.13f },
                     { "stiffness", 0.05f }, { "level", 0.8f }, { "bow", 0.6f } },
                   RateCase::sounding, keyboard },
        RateCase { "bowed_soft", "string", { { "pressure", 0.2f }, { "position", 0.3f }, { "damping", 0.5f }, { "bow", 0.8f } },
                   RateCase::sounding, keyboard },
        RateCase { "plucked_comb", "comb", { { "decay", 2500.0f }, { "damping", 0.2f }, { "stiffness", 0.04f }, { "position", 0.12f } },
                   RateCase::plucked, keyboard },
        RateCase { "damped_comb", "comb", { { "decay", 1800.0f }, { "damping", 0.45f }, { "position", 0.12f } }, RateCase::plucked, keyboard },
        // A stiff string's stretched partials. (From C5 up the stiffness allpasses' design still follows
        // the rate: C6's 4th partial is 12.6 cents sharp at 48 kHz, 14.4 at 96 kHz.)
        RateCase { "stiff_comb_4th", "comb", { { "decay", 2500.0f }, { "damping", 0.0f }, { "stiffness", 0.4f } }, RateCase::struck,
                   { 36.0, 48.0, 60.0 }, 4.0 },
        RateCase { "stiff_comb_8th", "comb", { { "decay", 2500.0f }, { "damping", 0.0f }, { "stiffness", 0.15f } }, RateCase::struck,
                   { 36.0, 48.0, 60.0 }, 8.0 },
        RateCase { "reed_pipe", "pipe", { { "mode", 0.0f }, { "breath", 0.7f }, { "reed", 0.55f }, { "noise", 0.0f }, { "damping", 0.35f } },
                   RateCase::sounding, { 48.0, 60.0, 72.0, 84.0 } },
        RateCase { "blown_pipe", "pipe", { { "mode", 1.0f }, { "breath", 0.7f }, { "reed", 0.45f }, { "noise", 0.0f }, { "damping", 0.3f } },
                   RateCase::sounding, { 48.0, 60.0, 72.0, 84.0 } },
        RateCase { "bar", "resonator", { { "model", 0.0f }, { "decay", 528.0f }, { "damping", 0.4f }, { "bright", 0.35f } }, RateCase::struck,
                   { 48.0, 60.0, 72.0, 84.0 } },
        RateCase { "bell", "resonator", { { "model", 1.0f }, { "decay", 2500.0f }, { "damping", 0.2f }, { "bright", 0.7f } }, RateCase::struck,
                   { 48.0, 60.0, 72.0 } },
        RateCase { "membrane", "resonator", { { "model", 3.0f }, { "decay", 800.0f }, { "damping", 0.4f }, { "bright", 0.4f } }, RateCase::struck,
                   { 36.0, 48.0, 60.0 } }),
    [] (const ::testing::TestParamInfo<RateCase>& info) { return std::string (info.param.name); });
} // namespace
