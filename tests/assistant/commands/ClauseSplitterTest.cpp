#include "RequestFixture.h"

#include "assistant/commands/ClauseSplitter.h"

#include <gtest/gtest.h>

namespace kt::commands
{
namespace
{
juce::String clausesText (const std::vector<Clause>& clauses)
{
    juce::StringArray parts;
    for (const auto& c : clauses)
        parts.add ("[" + c.joiner + "|" + c.text + "]");
    return parts.joinIntoString (" ");
}

juce::String stepsText (const std::vector<juce::String>& steps)
{
    juce::StringArray parts;
    for (const auto& s : steps)
        parts.add ("<" + s + ">");
    return parts.joinIntoString (" ");
}
} // namespace

TEST (ClauseSplitter, SplitClauses)
{
    const ScopedLanguageData data (testing::requestVocabularyText());
    struct Case
    {
        const char* text;
        const char* clauses;
    };
    const Case cases[] = {
        { "add reverb", "[|add reverb]" },
        { "add reverb and delay", "[|add reverb] [and|delay]" },
        { "Add Reverb AND THEN a Delay!", "[|Add Reverb] [and then|a Delay!]" },
        { "then add reverb", "[then|add reverb]" },
        // pairs keep their "and"
        { "add a drive between the filter and the reverb", "[|add a drive between the filter and the reverb]" },
        { "swap the reverb and the delay", "[|swap the reverb and the delay]" },
        { "entre le filtre et la reverbe", "[|entre le filtre et la reverbe]" },
        // a value name and an idiom of three words that hold "and"
        { "set the lfo to sample and hold", "[|set the lfo to sample and hold]" },
        { "make it nice and warm", "[|make it nice and warm]" },
        // only the pair's own "and" is kept: the next one breaks again
        { "swap the reverb and the delay and add chorus", "[|swap the reverb and the delay] [and|add chorus]" },
        // commas and semicolons end a clause; the next one has no joiner
        { "add reverb, delay", "[|add reverb] [|delay]" },
        { "add reverb; then delay", "[|add reverb] [then|delay]" },
        { "reverb\tet\ndelay", "[|reverb] [et|delay]" },
        // a setting shared across "and"
        { "cutoff and resonance up", "[|cutoff up] [and|resonance up]" },
        { "raise the cutoff and resonance", "[|raise the cutoff] [and|raise the resonance]" },
        // one adjective before "and" shares what the next adjective is said of
        { "faster and deeper vibrato", "[|faster vibrato] [and|deeper vibrato]" },
        { "brighter and more reverb", "[|brighter] [and|more reverb]" },
        { "darker and add reverb", "[|darker] [and|add reverb]" },
        // a clause of filler words only is no step, unless nothing else is left
        { "now, add reverb", "[|add reverb]" },
        { "add reverb and then now", "[|add reverb]" },
        { "now", "[|now]" },
        { "set, make", "[|set] [|make]" },
        // more of one thing, less of another, with nothing between them
        { "more noise less metal", "[|more noise] [and|less metal]" },
        { "less reverb more delay", "[|less reverb] [and|more delay]" },
        { "more or less", "[|more or less]" },
        { "more or less the same", "[|more or less the same]" },
        { "less less", "[|less less]" },
        { "", "" },
        { "and and and", "" },
        { " , ; ", "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (clausesText (splitClauses (juce::String::fromUTF8 (c.text))), c.clauses) << c.text;
}

TEST (ClauseSplitter, SplitSteps)
{
    const ScopedLanguageData data (testing::requestVocabularyText());
    struct Case
    {
        const char* text;
        const char* steps;
    };
    const Case cases[] = {
        // boost or cut at a frequency
        { "boost 2 khz", "<eq mid freq 2000 hz> <more mids>" },
        { "cut 200 hz", "<eq low freq 200 hz> <less lows>" },
        { "boost a bit at 8k", "<eq high freq 8000 hz> <more highs>" },
        { "boost 1.5 k", "<eq mid freq 1500 hz> <more mids>" },
        { "boost 4000 hz", "<eq mid freq 4000 hz> <more mids>" },
        { "boost 250 hz", "<eq mid freq 250 hz> <more mids>" },
        { "boost 20 hz", "<eq low freq 20 hz> <more lows>" },
        { "boost 15 hz", "<boost 15 hz>" },
        { "boost 25000 hz", "<boost 25000 hz>" },
        { "boost -5 hz 500 hz", "<boost -5 hz 500 hz>" },
        { "boost 2 khz on the lead", "<boost 2 khz on the lead>" },
        // an LFO shape on a target
        { "square lfo on the cutoff", "<add lfo on the cutoff> <make {last} square>" },
        { "random lfo to the filter cutoff", "<add lfo on the filter cutoff> <make {last} sample and hold>" },
        { "sample and hold on the cutoff", "<add lfo on the cutoff> <make {last} sample and hold>" },
        { "random on the cutoff", "<random on the cutoff>" },
        { "set a square lfo on the cutoff", "<set a square lfo on the cutoff>" },
        // a shape word in the target names an oscillator: no split (it gave the same addition
        // back as its first step, and the cascade recursed until the stack ran out)
        { "add lfo on saw pitch", "<add lfo on saw pitch>" },
        { "square lfo on the saw pitch", "<add lfo on the saw pitch> <make {last} square>" },
        // plain clauses carry their verb to a bare part
        { "add reverb and delay", "<add reverb> <add delay>" },
        { "add reverb and more cutoff", "<add reverb> <more cutoff>" },
        { "remove the chorus and the delay", "<remove the chorus> <remove the delay>" },
        { "add reverb and cutoff up", "<add reverb> <cutoff up>" },
        // chained clauses: {last} is the module the step before added
        { "add a delay then a reverb", "<add a delay> <add a reverb after {last}>" },
        { "add a filter modulated by an lfo", "<add a filter> <add an lfo on {last}>" },
        { "first add a delay then a chorus please", "<add a delay> <add a chorus after {last}>" },
        { "add a delay with more feedback then a reverb",
          "<add a delay> <more feedback of {last}> <add a reverb after {last}>" },
        { "add an lfo then make it faster", "<add an lfo> <make it faster>" },
        { "", "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (stepsText (splitSteps (c.text)), c.steps) << c.text;
}

TEST (ClauseSplitter, ChainLists)
{
    const ScopedLanguageData data (testing::requestVocabularyText());
    EXPECT_TRUE (chainHas ("and then", "after"));
    EXPECT_FALSE (chainHas ("and", "after"));
    EXPECT_FALSE (chainHas ("then", "nowhere"));
    EXPECT_EQ (longestChainPhrase ("first of all add reverb", "openers", false), "first of all");
    EXPECT_EQ (longestChainPhrase ("firstly add reverb", "openers", false), "");
    EXPECT_EQ (longestChainPhrase ("add reverb thank you", "ends", true), "thank you");
    EXPECT_EQ (longestChainPhrase ("thanks", "ends", true), "thanks");
    EXPECT_EQ (addedPart ("add a reverb").getProperty ("name", {}).toString(), "reverb");
    EXPECT_TRUE (addedPart ("brighter").isVoid());
    EXPECT_TRUE (addedPart ("remove the reverb").isVoid());
}
} // namespace kt::commands
