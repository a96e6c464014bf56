/*
 * Checks how numbers with units are found in free text and weighed against the value they explain.
 * The first tests look at the parser alone: the values and units it finds and the text kept before
 * each. The later ones use those values to judge a modulation reason against its amount, and to
 * strip outdated reasons from a whole patch document.
 */
#include "patch/SpokenValues.h"
#include "patch/Patch.h"

#include <gtest/gtest.h>

using namespace kt;

namespace
{
juce::var parseJson (const juce::String& text)
{
    juce::var v;
    EXPECT_TRUE (juce::JSON::parse (text, v).wasOk()) << text;
    return v;
}

const ParamDesc& param (const char* type, const char* id, int side = 0)
{
    const auto* desc = findModuleDesc (type, side);
    EXPECT_NE (desc, nullptr) << type;
    return desc->params[(size_t) desc->paramIndex (id)];
}

// Joins values as "value unit;" in the order found, so one string comparison checks count, order,
// number and unit together. No values give an empty string.
std::string describe (const std::vector<SpokenValue>& values)
{
    std::string out;
    for (auto& v : values)
        out += juce::String (v.value).toStdString() + " " + v.unit.toStdString() + ";";
    return out;
}
} // namespace

TEST (SpokenValues, NumbersWithUnits)
{
    struct Case { const char* text; const char* values; };
    // Units come out in a base form: 2 kHz is 2000 hz and 1.5 s is 1500 ms. A unit has to match as
    // a whole word, so "12 msec" gives nothing rather than 12 ms.
    const Case cases[] = {
        { "cutoff lowered to 2 kHz", "2000 hz;" },
        { "release 1.5 s", "1500 ms;" },
        { "-3 dB cut", "-3 db;" },
        { "12ms attack", "12 ms;" },
        { "12 msec attack", "" },
        { "3 sec", "" },
        { "5 semitones up", "5 st;" },
        { "20 cents, 40 %", "20 ct;40 %;" },
        { "one and a half octaves", "1.5 oct;" },
        { "an octave and a half", "1.5 oct;" },
        { "half a semitone", "0.5 st;" },
        { "Two Octaves", "2 oct;" },
        { "800 Hz and two octaves", "800 hz;2 oct;" },
        { "7 st, then 3 voices", "7 st;3 voices;" },
    };
    for (auto& c : cases)
        EXPECT_EQ (describe (parseSpokenValues (c.text)), c.values) << c.text;

    // The text limit is 2000 characters: 400 times "1 Hz " plus "x" makes 2001 and yields nothing,
    // while the next line is exactly 2000 and is still parsed.
    EXPECT_TRUE (parseSpokenValues (juce::String::repeatedString ("1 Hz ", 400) + "x").empty());
    EXPECT_EQ (parseSpokenValues ("2 Hz" + juce::String::repeatedString (" ", 1996)).size(), 1u);
    // 400 digits are beyond the range of a double, so only the presence of one value is checked,
    // not its size.
    const auto huge = parseSpokenValues (juce::String::repeatedString ("9", 400) + " Hz");
    ASSERT_EQ (huge.size(), 1u);
}

TEST (SpokenValues, BeforeTextAndComparisons)
{
    const auto values = parseSpokenValues ("Opened from about 800 Hz");
    ASSERT_EQ (values.size(), 1u);
    // The kept text is the last 14 bytes before the number, which cuts "Opened" to "ed".
    EXPECT_EQ (values[0].before, "ed from about ");
    EXPECT_FALSE (isComparisonContext (values[0].before));

    // The comparing word has to stand right before the number: "from about " above does not count,
    // although it contains "from".
    for (auto* before : { "between ", "at least ", "went up to ", "= ", "lowered to ", "~", "above " })
        EXPECT_TRUE (isComparisonContext (before)) << before;
    for (auto* before : { "by ", "about ", "" })
        EXPECT_FALSE (isComparisonContext (before)) << before;

    // A character cut by the 14-byte window does not break the text.
    const auto cut = parseSpokenValues (juce::String::fromUTF8 ("ééééééééé 5 dB"));
    ASSERT_EQ (cut.size(), 1u);
    // Nine two-byte letters and a space are 19 bytes, so a 14-byte window starts in the middle of
    // a letter. Only the whole letters near the end are compared.
    EXPECT_TRUE (cut[0].before.endsWith (juce::String::fromUTF8 ("éééé ")));
}

TEST (SpokenValues, ModulationReasons)
{
    const auto& cutoff = param ("filter", "cutoff");
    const auto& attack = param ("env", "attack");
    const auto& semi = param ("osc", "semi");
    const auto& level = param ("osc", "level");

    struct Case { const char* reason; const ParamDesc* p; double amount; bool agrees; };
    // For cutoff the amount is in octaves: 500 Hz to 2 kHz is a factor of 4, so 2 agrees. The
    // falling range is rejected with 2 and with -2 alike. "above 1 octave" is a comparison and
    // does not contradict 3. For semi an octave counts as 12.
    const Case cases[] = {
        { "sweeps by 20 % brighter", &cutoff, 2, false },
        { "opens by 20 %", &cutoff, 1, false },
        { "sweeps two octaves", &cutoff, 2, true },
        { "sweeps two octaves", &cutoff, 1, false },
        { "from 500 Hz to 2 kHz", &cutoff, 2, true },
        { "from 2 kHz to 500 Hz", &cutoff, 2, false },
        { "from 2 kHz to 500 Hz", &cutoff, -2, false },
        { "opens above 1 octave", &cutoff, 3, true },
        { "longer by 100 ms", &attack, 1, false },
        { "one octave longer", &attack, 1, true },
        { "5 ms to 20 ms", &attack, 1, true },
        { "5 ms to 45 ms", &attack, 1, false },
        { "up a fifth, 7 st", &semi, 7, true },
        { "up an octave", &semi, 12, true },
        { "up an octave", &semi, 7, false },
        { "louder by 0.5", &level, 0.5, true },
        { "to 0.9", &level, 0.1, true },
    };
    for (auto& c : cases)
        EXPECT_EQ (reasonAgreesWithAmount (c.reason, *c.p, c.amount), c.agrees) << c.reason << " " << c.amount;

    // With the 2001 letters the text is over the parser's limit, so no value is found to disagree
    // with; a short "by 20 %" is rejected for this amount.
    EXPECT_TRUE (reasonAgreesWithAmount (juce::String::repeatedString ("x", 2001) + " by 20 %", cutoff, 1));
}

TEST (SpokenValues, ResolveDropsReasonsThatNoLongerHold)
{
    auto doc = parseJson (R"({"modules": [
        {"id": "f1", "type": "filter", "params": {"cutoff": {"value": 2000, "why": "opened to 2 kHz"},
                                                 "resonance": {"value": 0.3, "why": "30 % resonance"},
                                                 "mode": {"value": "lp12", "why": "3 dB"}}},
        {"id": "f2", "type": "filter", "params": {"cutoff": {"value": 500, "why": "about 2 kHz"}, "resonance": {"value": 0.5, "why": "30 %"}}},
        {"id": "o1", "type": "osc", "params": {"semi": {"value": -7, "why": "7 st"}, "level": {"why": "0.2 and 12 dB"}, "spread": {"why": "about 30 %"}}}],
      "fx": [{"id": "rv", "type": "reverb", "params": {"mix": {"value": 0.5, "why": "about 10 %"}}}],
      "sends": [{"id": "s", "fx": [{"id": "dl", "type": "delay", "params": {"time": {"value": 375, "why": "375 ms"}}}]}],
      "modulations": [{"from": "lfo", "to": "f1.cutoff", "amount": 1, "why": "by 20 %"},
                      {"from": "lfo", "to": "zz.cutoff", "amount": 1, "why": "by 20 %"},
                      {"from": "lfo", "to": "f1.cutoff", "amount": 2, "why": "from 500 Hz to 2 kHz"}]})");
    // The document is changed in place. A parameter whose reason fails shrinks from an object to
    // its bare value, and a modulation loses just its "why".
    resolveSpokenValues (doc);

    const auto params1 = doc["modules"][0]["params"];
    EXPECT_TRUE (params1["cutoff"].isObject()) << "a target said with \"to\" is never compared";
    EXPECT_TRUE (params1["resonance"].isObject());
    EXPECT_TRUE (params1["mode"].isObject());
    const auto params2 = doc["modules"][1]["params"];
    // "about" is no comparison, so 2 kHz is held against 500 and the reason goes. Likewise 30 %
    // means 0.3, which is not the stored 0.5.
    EXPECT_EQ (static_cast<int> (params2["cutoff"]), 500);
    EXPECT_DOUBLE_EQ (static_cast<double> (params2["resonance"]), 0.5);
    // The sign is not compared: "7 st" still explains -7.
    EXPECT_TRUE (doc["modules"][2]["params"]["semi"].isObject());
    EXPECT_TRUE (doc["modules"][2]["params"]["level"].isObject());
    EXPECT_FALSE (doc["modules"][2]["params"].hasProperty ("spread")) << "no value: the entry goes, the default stays";
    EXPECT_TRUE (doc["fx"][0]["params"]["mix"].isDouble());
    EXPECT_TRUE (doc["sends"][0]["fx"][0]["params"]["time"].isObject());

    EXPECT_FALSE (doc["modulations"][0].hasProperty ("why"));
    // The target module zz does not exist, so there is no parameter to judge the reason by and it
    // stays.
    EXPECT_TRUE (doc["modulations"][1].hasProperty ("why"));
    EXPECT_TRUE (doc["modulations"][2].hasProperty ("why"));
}
