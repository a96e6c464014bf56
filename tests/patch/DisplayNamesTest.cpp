/*
 * Checks the helpers that turn identifiers into labels, using tables of input and expected text.
 * One routine runs a table against a function, another holds the tables for the five functions,
 * and two tests call the latter: once in the locale the process already has, then again under
 * several named locales.
 */
#include "patch/DisplayNames.h"

#include <gtest/gtest.h>

#include <clocale>

namespace
{
struct Case
{
    const char* in;
    const char* out;
};

// Both sides are decoded as UTF-8, so the byte escapes in the tables compare as characters. A
// mismatch is not fatal, so one run reports every failing row.
void expectAll (juce::String (*fn) (const juce::String&), std::initializer_list<Case> cases, const char* what)
{
    for (const auto& c : cases)
        EXPECT_EQ (fn (juce::String::fromUTF8 (c.in)), juce::String::fromUTF8 (c.out)) << what << "(" << c.in << ")";
}

void checkEverything()
{
    expectAll (kt::capitaliseWord, {
        { "lfo", "LFO" }, { "LFO", "LFO" }, { "Db", "DB" }, { "cutoff", "Cutoff" }, { "", "" },
        { "adsr", "ADSR" }, { "mS", "MS" }, { "oSC", "OSC" }, { "9th", "9th" },
        { "\xc3\xa9t\xc3\xa9", "\xc3\x89t\xc3\xa9" },          // été -> Été
        { "\xd0\xb1\xd0\xb0\xd1\x81", "\xd0\x91\xd0\xb0\xd1\x81" }, // бас -> Бас
    }, "capitaliseWord");

    // Separators and a letter followed by a digit start a new word, but a digit followed by a
    // letter does not: "a1b2" gives "A 1b 2". Empty words vanish, so "_" gives "". The last
    // literal is split because "\xa92" would be read as one hex escape.
    expectAll (kt::displayName, {
        { "fm_depth", "FM Depth" }, { "lfo_2", "LFO 2" }, { "lfo2", "LFO 2" }, { "env-amp", "Env Amp" },
        { "osc", "Osc" }, { "bpm", "BPM" }, { "a1b2", "A 1b 2" }, { "__lfo", "LFO" },
        { "quantize", "Quantize" }, { "osc_10", "Osc 10" }, { "osc10", "Osc 10" }, { "x__y", "X Y" },
        { "", "" }, { "_", "" }, { "2osc", "2osc" }, { "lfo 2", "LFO 2" }, { "low_cut_12", "Low Cut 12" },
        { "\xc3\xa9t\xc3\xa9" "2", "\xc3\x89t\xc3\xa9 2" }, // a non-ASCII letter before a digit
    }, "displayName");

    // Unlike displayName, digits stay attached ("step12") and later words stay lower case unless
    // they are abbreviations such as "DB". The "Values" entry matches exact case only.
    expectAll (kt::paramLabel, {
        { "quantize", "Values" }, { "fm_depth", "FM depth" }, { "start_phase", "Start phase" },
        { "low_below_ratio", "Low below ratio" }, { "mid_q", "Mid q" }, { "pw", "PW" },
        { "step12", "Step12" }, { "freq3", "Freq3" }, { "warp-amount", "Warp amount" },
        { "mix_db", "Mix DB" }, { "_fade__in_", "Fade in" }, { "", "" }, { "Quantize", "Quantize" },
    }, "paramLabel");

    expectAll (kt::choiceLabel, {
        { "sample_hold", "S&H" }, { "1/8 D", "1/8 D" }, { "0.5x", "0.5x" }, { "", "" },
        { "lp24", "LP24" }, { "low cut 12", "LOW CUT 12" }, { "1 bar", "1 BAR" }, { "12", "12" },
        { "ramp_up", "Ramp up" }, { "violin_body", "Violin body" }, { "one-shot", "One-shot" },
        { "s-curve", "S-curve" }, { "updown", "Updown" }, { "fm", "FM" }, { "harmonic minor", "Harmonic minor" },
        { "C#", "C#" }, { "Eb", "Eb" },
    }, "choiceLabel");

    // Fixed titles need the exact lower-case id; "Osc" misses and gets the ordinary word
    // treatment.
    expectAll (kt::moduleTitle, {
        { "osc", "Oscillator" }, { "shapes", "Shape Seq" }, { "peq", "Parametric EQ" }, { "ring", "Ring Mod" },
        { "stereo", "Stereo View" }, { "lfo", "LFO" }, { "vca", "VCA" }, { "eq", "EQ" },
        { "scope", "Scope" }, { "OSC", "OSC" }, { "Osc", "Osc" }, { "my_thing2", "My Thing 2" },
    }, "moduleTitle");
}
} // namespace

TEST (DisplayNames, ExamplesReadAsExpected)
{
    checkEverything();
}

TEST (DisplayNames, CaseMappingIgnoresTheProcessLocale)
{
    // The result is copied because later setlocale calls may overwrite the string it points to.
    const std::string previous = std::setlocale (LC_ALL, nullptr);
    for (const char* locale : { "C", "POSIX", "C.UTF-8", "tr_TR.UTF-8", "de_DE.UTF-8" })
    {
        // Null means the locale is not installed and the current one stays, so the row is skipped.
        if (std::setlocale (LC_ALL, locale) == nullptr)
            continue;
        SCOPED_TRACE (locale);
        checkEverything();
        // Turkish rules would give a dotted capital I here.
        EXPECT_EQ (kt::choiceLabel ("mix1"), "MIX1");
        EXPECT_EQ (kt::capitaliseWord ("input"), "Input");
    }
    std::setlocale (LC_ALL, previous.c_str());
}
