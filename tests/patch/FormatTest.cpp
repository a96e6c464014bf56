/*
 * Checks how parameter descriptions turn values into text, how they measure and move within their
 * range, what the make functions fill in, and which variants count as numbers. The text tests
 * share two tables, one for each formatter, whose rows pair a parameter with a value and its
 * expected text. Those parameters come either from the real module descriptions or from a plain
 * number made on the spot. A locale test runs both tables again, while the range and variant tests
 * keep their own local tables.
 */
#include "patch/ModuleDesc.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>

namespace
{
// Looks up a real parameter, so the expected texts also depend on the units, ranges and choices in
// the module descriptions. A missing one records a failure and yields a default description; it is
// static so that the returned reference stays valid and the remaining rows still run.
const kt::ParamDesc& param (const char* type, int side, const char* id)
{
    const auto* desc = kt::findModuleDesc (type, side);
    if (desc == nullptr || desc->paramIndex (id) < 0)
    {
        ADD_FAILURE() << "no parameter " << type << "." << id;
        static const kt::ParamDesc none;
        return none;
    }
    return desc->params[(size_t) desc->paramIndex (id)];
}

// The range does not limit the text: displayCases formats 1234.5 with this parameter and expects
// "1235", not the maximum of 1000.
kt::ParamDesc plain (const char* unit)
{
    return kt::makeNumberParam ("x", juce::String::fromUTF8 (unit), "", -1000.0f, 1000.0f, 0.0f);
}

// The parameter is held by value, so rows built from temporaries stay valid after the table is
// returned.
struct FormatCase
{
    kt::ParamDesc param;
    float value;
    const char* text;
};

void expectTexts (const std::vector<FormatCase>& cases, juce::String (*format) (const kt::ParamDesc&, float))
{
    for (const auto& c : cases)
        EXPECT_EQ (format (c.param, c.value), juce::String::fromUTF8 (c.text))
            << c.param.id << " (" << c.param.unit << ") at " << c.value;
}

// Expectations for formatValue. The frequency unit is chosen before rounding, so 999.6 reads "1000
// Hz" and not "1.00 kHz". The singular is chosen on the rounded number, so 1.00004 gives "1
// voice", while -1 keeps the plural. For choices, 1.5 rounds to index 2, -0.5 rounds to -1 and is
// clamped to 0, NaN falls to the first choice, and an empty list gives an empty text.
std::vector<FormatCase> valueCases()
{
    const auto& cutoff = param ("filter", 0, "cutoff");
    const auto& unison = param ("osc", 0, "unison");
    const auto& mode = param ("filter", 0, "mode");
    return {
        // frequencies: kHz with two decimals, below 10 Hz two decimals, else whole Hz (ties to even)
        { cutoff, 2500.0f, "2.50 kHz" },
        { cutoff, 1000.0f, "1.00 kHz" },
        { cutoff, 999.6f, "1000 Hz" },
        { cutoff, 440.0f, "440 Hz" },
        { cutoff, 440.5f, "440 Hz" },
        { cutoff, 441.5f, "442 Hz" },
        { cutoff, 10.0f, "10 Hz" },
        { param ("lfo", 0, "rate"), 0.5f, "0.50 Hz" },
        { param ("lfo", 0, "rate"), 9.994f, "9.99 Hz" },
        // numbers: whole numbers plain, else up to three decimals without trailing zeros
        { plain (""), 0.25f, "0.25" },
        { plain (""), 12.5f, "12.5" },
        { plain (""), 0.1f, "0.1" },
        { plain (""), 1.0f / 3.0f, "0.333" },
        { plain (""), 2.00005f, "2" },
        { plain (""), -2.5f, "-2.5" },
        { plain (""), 0.0f, "0" },
        { plain ("dB"), -6.0f, "-6 dB" },
        { plain (":1"), 4.0f, "4 :1" },
        { plain ("\xc2\xb0"), 90.0f, "90 \xc2\xb0" },
        // a single voice, step or cycle drops the plural
        { unison, 1.0f, "1 voice" },
        { unison, 3.0f, "3 voices" },
        { unison, 1.00004f, "1 voice" },
        { param ("seq", 0, "steps"), 1.0f, "1 step" },
        { param ("seq", 0, "steps"), 2.0f, "2 steps" },
        { param ("scope", 0, "cycles"), 1.0f, "1 cycle" },
        { plain ("ms"), 1.0f, "1 ms" },
        { plain ("voices"), 1.5f, "1.5 voices" },
        { plain ("voices"), -1.0f, "-1 voices" },
        // toggles
        { param ("osc", 0, "track"), 0.5f, "true" },
        { param ("osc", 0, "track"), 0.49f, "false" },
        // choices: rounded half away from zero, then clamped
        { mode, 0.0f, "lp24" },
        { mode, 1.5f, "hp12" },
        { mode, 0.49f, "lp24" },
        { mode, -0.5f, "lp24" },
        { mode, -3.0f, "lp24" },
        { mode, 99.0f, "formant" },
        { mode, std::numeric_limits<float>::quiet_NaN(), "lp24" },
        { kt::makeChoiceParamFirst ("none", {}, ""), 0.0f, "" },
    };
}

// Expectations for formatParamValue, where plain numbers lose decimals as they grow: 0.12345 gives
// "0.12", 12.34 gives "12.3" and 1234.5 gives "1235". Very small values keep a third decimal, so
// 0.0005 does not vanish, and a negative value that rounds to zero loses its sign. Halves go away
// from zero here, unlike the whole Hz texts.
std::vector<FormatCase> displayCases()
{
    const auto& cutoff = param ("filter", 0, "cutoff");
    return {
        { param ("osc", 0, "level"), 0.7f, "0.7" },
        { param ("env", 0, "decay"), 1500.0f, "1500 ms" },
        { plain (""), -0.0004f, "0" },
        { plain ("dB"), -0.0004f, "0 dB" },
        { plain ("dB"), -0.2f, "-0.2 dB" },
        { plain (""), 99.96f, "100" },
        { plain (""), 99.94f, "99.9" },
        { plain (""), 12.34f, "12.3" },
        { plain (""), 9.996f, "10" },
        { plain (""), 0.12345f, "0.12" },
        { plain (""), 0.0995f, "0.1" },
        { plain (""), 0.05f, "0.05" },
        { plain (""), 0.0005f, "0.001" },
        { plain (""), -0.0005f, "-0.001" },
        { plain (""), 1234.5f, "1235" },
        { plain (""), -1234.5f, "-1235" },
        { plain ("st"), -12.06f, "-12.1 st" },
        // other kinds are shown as they are
        { cutoff, 440.4f, "440 Hz" },
        { cutoff, 1234.5f, "1.23 kHz" },
        { param ("filter", 0, "mode"), 2.0f, "hp12" },
        { param ("osc", 0, "track"), 1.0f, "true" },
    };
}
} // namespace

TEST (Format, ValueTexts)
{
    expectTexts (valueCases(), kt::formatValue);
}

TEST (Format, DisplayValuesRoundToThePrecisionOfTheirSize)
{
    expectTexts (displayCases(), kt::formatParamValue);
}

// German and French locales write a decimal comma, so formatting that followed the C locale would
// give "2,50 kHz" and fail here.
TEST (Format, TextsDoNotFollowTheProcessLocale)
{
    const std::string previous = std::setlocale (LC_ALL, nullptr);
    for (const char* locale : { "C", "de_DE.UTF-8", "fr_FR.UTF-8", "de_DE", "C.UTF-8" })
    {
        // A locale that is not installed is passed over, so how much this covers depends on the
        // machine.
        if (std::setlocale (LC_ALL, locale) == nullptr)
            continue;
        SCOPED_TRACE (locale);
        expectTexts (valueCases(), kt::formatValue);
        expectTexts (displayCases(), kt::formatParamValue);
    }
    std::setlocale (LC_ALL, previous.c_str());
}

// On a logarithmic parameter the span is log2 of (max + offset) / (min + offset); otherwise it is
// max - min. A ratio of 1000 for the cutoff gives about 9.97 octaves, while the linear semi
// parameter spans 48 units.
TEST (ParamRange, SpanInOctavesOnLogarithmicParameters)
{
    struct Case { kt::ParamDesc param; double span; };
    auto linearLog = kt::makeNumberParam ("x", "", "", 0.0f, 5.0f, 0.0f);
    linearLog.scale = 1; // min + offset is 0: no octaves can be taken
    const Case cases[] = {
        { param ("filter", 0, "cutoff"), std::log2 (1000.0) },
        { param ("env", 0, "attack"), std::log2 (1001.0) },
        { param ("comb", 0, "decay"), std::log2 (10010.0 / 20.0) },
        { param ("osc", 0, "level"), 1.0 },
        { param ("osc", 0, "semi"), 48.0 },
        { linearLog, 5.0 },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (c.param.span(), c.span, 1e-9) << c.param.id;
}

// A logarithmic shift computes (value + offset) * 2^amount - offset, then clamps to the range. The
// attack rows imply an offset of 10: 1000 moved by -1 is 1010 / 2 - 10 = 495, and 0 can still move
// up, to 10.
TEST (ParamRange, ShiftMovesByOctavesOrUnitsAndStaysInRange)
{
    const auto& cutoff = param ("filter", 0, "cutoff");
    const auto& attack = param ("env", 0, "attack");
    const auto& level = param ("osc", 0, "level");
    auto linearLog = kt::makeNumberParam ("x", "", "", 0.0f, 5.0f, 0.0f);
    // With no usable octaves the shift falls back to plain units, so 1 moved by 2 gives 3 and not
    // 4.
    linearLog.scale = 1;

    // Rows point at the parameters, which must therefore outlive the table.
    struct Case { const kt::ParamDesc* param; double value, amount, result; };
    const Case cases[] = {
        { &cutoff, 1000.0, 1.0, 2000.0 },
        { &cutoff, 1000.0, -1.0, 500.0 },
        { &cutoff, 1000.0, 30.0, 20000.0 },
        { &cutoff, 1000.0, -30.0, 20.0 },
        { &cutoff, 1000.0, 0.0, 1000.0 },
        { &attack, 0.0, 1.0, 10.0 },
        { &attack, 1000.0, -1.0, 495.0 },
        { &attack, 0.0, -5.0, 0.0 },
        { &level, 0.5, 0.25, 0.75 },
        { &level, 0.5, 0.7, 1.0 },
        { &level, 0.5, -0.7, 0.0 },
        { &linearLog, 1.0, 2.0, 3.0 },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (c.param->shifted (c.value, c.amount), c.result, 1e-9)
            << c.param->id << " " << c.value << " by " << c.amount;

    // The amount is taken as at most 20 octaves before the range clamp: from 20 Hz on a
    // wide range, +30 octaves lands where +20 does.
    auto wide = kt::makeNumberParam ("wide", "Hz", "", 1.0f, 1.0e9f, 1.0f);
    wide.kind = kt::Frequency;
    wide.scale = 1;
    // 2^20 is 1048576, far below the maximum of 1e9, so the octave limit and not the range decides
    // this result.
    EXPECT_NEAR (wide.shifted (1.0, 30.0), std::exp2 (20.0), 1e-6);
    // The downward limit gives about 953.67, still well above the minimum of 1.
    EXPECT_NEAR (wide.shifted (1.0e9, -30.0), 1.0e9 / std::exp2 (20.0), 1e-3);
}

TEST (ParamRange, ConstructorsFillTheirKind)
{
    const auto number = kt::makeNumberParam ("gain", "dB", "Help.", -6.0f, 6.0f, 1.0f);
    EXPECT_EQ (number.kind, kt::Number);
    EXPECT_EQ (number.unit, "dB");
    EXPECT_EQ (number.help, "Help.");
    EXPECT_EQ (number.min, -6.0f);
    EXPECT_EQ (number.max, 6.0f);
    EXPECT_EQ (number.defaultValue, 1.0f);
    EXPECT_EQ (number.scale, 0);
    EXPECT_FALSE (number.whole);

    // A choice is stored as an index: three options give the range 0 to 2, and the default passed
    // in is an index too.
    const auto choice = kt::makeChoiceParam ("shape", { "a", "b", "c" }, 2, "Pick.");
    EXPECT_EQ (choice.kind, kt::Choice);
    EXPECT_EQ (choice.min, 0.0f);
    EXPECT_EQ (choice.max, 2.0f);
    EXPECT_EQ (choice.defaultValue, 2.0f);
    EXPECT_TRUE (choice.unit.isEmpty());
    EXPECT_EQ (kt::makeChoiceParamFirst ("shape", { "a", "b" }, "").defaultValue, 0.0f);

    // Toggles are stored as 0 or 1, which is why the text tables can probe them with values around
    // 0.5.
    const auto on = kt::makeToggleParamOn ("on", "");
    const auto off = kt::makeToggleParamOff ("off", "");
    EXPECT_EQ (on.kind, kt::Toggle);
    EXPECT_EQ (off.kind, kt::Toggle);
    EXPECT_EQ (on.defaultValue, 1.0f);
    EXPECT_EQ (off.defaultValue, 0.0f);
    EXPECT_EQ (on.max, 1.0f);
}

// Booleans and numeric strings are refused although a juce::var could convert them to a number;
// the stored type decides, not the convertibility.
TEST (Values, IsNumberAcceptsOnlyNumericKinds)
{
    struct Case { juce::var value; bool number; };
    // The cast comes before the shift because 1 << 40 would overflow an int. The var takes shared
    // ownership of the new DynamicObject, so nothing has to delete it.
    const Case cases[] = {
        { juce::var (3), true },
        { juce::var ((juce::int64) 1 << 40), true },
        { juce::var (0.5), true },
        { juce::var (true), false },
        { juce::var ("3"), false },
        { juce::var(), false },
        { juce::var (juce::Array<juce::var> { 1, 2 }), false },
        { juce::var (new juce::DynamicObject()), false },
    };
    for (size_t i = 0; i < std::size (cases); ++i)
        EXPECT_EQ (kt::isNumber (cases[i].value), cases[i].number) << "case " << i;
}
