/*
 * Checks how a stretch of words is read as a reference to a module, setting, part or value, and
 * how such names are turned back into text. findPartReference works on tokenized words between two
 * indices and fills a ChangeItem from the vocabulary in force, so ScopedLanguageData comes first
 * in those tests. Label and ordinal lookups read the same data. valueParts and kindParamValue need
 * no vocabulary here and work from their arguments alone.
 */
#include "assistant/commands/LanguageData.h"
#include "assistant/commands/PartWords.h"
#include "assistant/commands/Words.h"

#include <gtest/gtest.h>

namespace kt::commands
{
namespace
{
// Some phrases overlap: "low pass" is a part, "pass" a setting and "low pass filter" a module.
// "env amount" is likewise a setting that contains a word for the module "env".
const char* const vocabulary = R"({
    "small_words": ["the", "on"],
    "ordinals": {"first": 1, "second": 2, "third": 3},
    "modules": {"filter": ["filter", "low pass filter"], "lfo": ["lfo"], "env": ["envelope", "env"],
                "arp": ["arp"], "sample": ["sample", "sampler"], "osc": ["osc"], "delay": ["delay"]},
    "settings": {"names": {"rate": ["rate", "speed"], "cutoff": ["cutoff"], "amount": ["amount", "env amount"],
                           "pass": ["pass"], "time": ["time"]}},
    "parts": [{"name": "lowpass", "label": "Low pass", "phrases": ["low pass"]},
              {"name": "eq", "label": "EQ", "phrases": ["eq"]},
              {"name": "bare", "phrases": ["bare"]},
              {"name": "lfo", "label": "LFO"}],
    "values": {"saw": [], "square": []}
})";

TEST (PartWords, FindPartReference)
{
    const ScopedLanguageData data (vocabulary);
    struct Case
    {
        const char* words;
        ChangeItem expected;
    };
    // The expected fields are text, module, ordinal, setting, part, envelopeTarget and value.
    // Words used as the ordinal leave the text, and the last one wins: "second lfo third" gives 3.
    // In "osc 0 20 3" the 0 and the 3 are taken out while 20 is no ordinal and stays, as does a
    // number too long for an int. A digit before the module, as in "3 lfo", is not an ordinal
    // either.
    const Case cases[] = {
        { "the second filter", { "the filter", "filter", 2, "", "", "", "" } },
        { "lfo 2 rate", { "lfo rate", "lfo", 2, "rate", "", "", "" } },
        { "3 lfo", { "3 lfo", "lfo", 0, "", "", "", "" } },
        { "osc 20", { "osc 20", "osc", 0, "", "", "", "" } },
        { "osc 0 20 3", { "osc 20", "osc", 3, "", "", "", "" } },
        { "osc 99999999999999999999 2", { "osc 99999999999999999999", "osc", 2, "", "", "", "" } },
        { "second lfo third", { "lfo", "lfo", 3, "", "", "", "" } },
        { "arp rate", { "arp rate", "arp", 0, "division", "", "", "" } },
        { "sample end", { "sample end", "sample", 0, "end", "", "", "" } },
        { "sampler time end", { "sampler time end", "sample", 0, "time", "", "", "" } },
        // "env amount" overlaps the module's word; "amount" starts before "cutoff"
        { "env amount cutoff", { "env amount cutoff", "env", 0, "amount", "", "filter", "" } },
        { "env pitch volume", { "env pitch volume", "env", 0, "", "", "vca", "" } },
        { "low pass filter", { "low pass filter", "filter", 0, "", "lowpass", "", "" } },
        { "low pass", { "low pass", "", 0, "pass", "lowpass", "", "" } },
        { "saw", { "saw", "", 0, "", "", "", "saw" } },
        { "osc saw", { "osc saw", "osc", 0, "", "", "", "" } },
        { "", { "", "", 0, "", "", "", "" } },
    };
    for (const auto& c : cases)
    {
        const auto words = tokenize (c.words);
        // The end index is one past the last word, so this range covers the whole request.
        const auto item = findPartReference (words, 0, words.size());
        EXPECT_EQ (item.text, c.expected.text) << c.words;
        EXPECT_EQ (item.module, c.expected.module) << c.words;
        EXPECT_EQ (item.ordinal, c.expected.ordinal) << c.words;
        EXPECT_EQ (item.setting, c.expected.setting) << c.words;
        EXPECT_EQ (item.part, c.expected.part) << c.words;
        EXPECT_EQ (item.envelopeTarget, c.expected.envelopeTarget) << c.words;
        EXPECT_EQ (item.value, c.expected.value) << c.words;
    }
}

TEST (PartWords, ReferenceReadsOnlyItsRange)
{
    const ScopedLanguageData data (vocabulary);
    const auto words = tokenize ("delay after the second lfo");
    // Index 2 is "the", so "delay" at index 0 is not seen and cannot become the module.
    const auto item = findPartReference (words, 2, words.size());
    EXPECT_EQ (item.module, "lfo");
    EXPECT_EQ (item.ordinal, 2);
    EXPECT_EQ (item.text, "the lfo");
    // A start beyond the end is an empty range, not an error.
    EXPECT_TRUE (findPartReference (words, 4, 2).isEmpty());
}

TEST (PartWords, ItemIsEmptyIgnoresTextOrdinalAndEnvelope)
{
    // Text, an ordinal and an envelope target do not name anything to change by themselves, so an
    // item holding just these counts as empty.
    ChangeItem item { "some words", "", 3, "", "", "filter", "" };
    EXPECT_TRUE (item.isEmpty());
    // Each pass fills one field of a fresh copy, which shows that any of the four is enough alone.
    for (auto field : { &ChangeItem::module, &ChangeItem::setting, &ChangeItem::part, &ChangeItem::value })
    {
        auto named = item;
        named.*field = "x";
        EXPECT_FALSE (named.isEmpty());
    }
}

TEST (PartWords, LabelsAndOrdinals)
{
    const ScopedLanguageData data (vocabulary);
    // The label is lowered for use inside a sentence unless it is an abbreviation: "Low pass"
    // becomes "low pass", "EQ" stays, and a single capital such as "X" is lowered. A name with no
    // part is treated as its own label.
    const std::pair<const char*, const char*> labels[] = {
        { "lowpass", "low pass" }, { "eq", "EQ" }, { "lfo", "LFO" }, { "bare", "" },
        { "Reverb", "reverb" },    { "ECHO", "ECHO" }, { "X", "x" },  { "", "" },
    };
    for (const auto& [name, expected] : labels)
        EXPECT_EQ (labelInSentence (name), expected) << name;
    EXPECT_EQ (partLabel ("lowpass"), "Low pass");
    // A part without a label gives an empty string, while an unknown name on the next line comes
    // back unchanged.
    EXPECT_EQ (partLabel ("bare"), "");
    EXPECT_EQ (partLabel ("nothing"), "nothing");
    EXPECT_EQ (findPart ("eq")["label"].toString(), "EQ");
    // Part names are matched with their case.
    EXPECT_TRUE (findPart ("Eq").isVoid());

    // Values come from the "ordinals" section, so "fourth", which is not listed there, gives 0.
    const std::pair<const char*, int> ordinals[] = { { "second", 2 }, { "third", 3 }, { "fourth", 0 }, { "", 0 } };
    for (const auto& [word, expected] : ordinals)
        EXPECT_EQ (ordinalValue (word), expected) << word;
}

TEST (PartWords, ValueParts)
{
    EXPECT_EQ (valueParts (1, "step"), "1 step");
    EXPECT_EQ (valueParts (3, "step"), "3 steps");
    // Zero takes the singular form here, unlike ordinary English.
    EXPECT_EQ (valueParts (0, "step"), "0 step");
}

TEST (PartWords, KindParamValue)
{
    const auto table = juce::JSON::parse (R"({"osc.pitch": "not a number", "pitch": 7, "filter.cutoff": 2.5,
                                              "cutoff": 1, "lfo.rate": 3, "rate": "fallback"})");
    struct Case
    {
        const char* kind;
        const char* setting;
        juce::var expected;
    };
    // "kind.setting" is tried first and the bare setting second. "osc.pitch" holds text, so it is
    // passed over and "pitch" gives 7; "tune" is read as "pitch" and ends at the same 7. The bare
    // entry is returned whatever its type, which is why "env" with "rate" gives the text
    // "fallback". With neither entry the result is void.
    const Case cases[] = {
        { "osc", "tune", 7 },         { "osc", "pitch", 7 },         { "filter", "cutoff", 2.5 },
        { "drive", "cutoff", 1 },     { "lfo", "rate", 3 },          { "env", "rate", "fallback" },
        { "osc", "level", juce::var() }, { "osc", "", juce::var() },
    };
    for (const auto& c : cases)
        EXPECT_EQ (kindParamValue (table, c.kind, c.setting), c.expected) << c.kind << "." << c.setting;
    EXPECT_TRUE (kindParamValue (juce::var(), "osc", "pitch").isVoid());
}
} // namespace
} // namespace kt::commands
