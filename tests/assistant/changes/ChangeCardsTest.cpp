#include "DispatchFixtures.h"

#include "assistant/changes/ChangeWords.h"
#include "assistant/commands/ChangeParser.h"

#include <gtest/gtest.h>

// What a change card says against what the change did: a quality recipe lists steps for many
// kinds of sound, and the card of a sound that only had one of those levers must name that
// lever, not the recipe's whole list.

namespace kt::changes
{
namespace
{
using dispatch::factorySound;
using dispatch::Shipped;
using fixtures::parse;

struct CardCase
{
    const char* request;
    const char* sound;
    const char* says;   // the explanation holds this
    const char* never;  // and not this (a part the sound lacks, or a setting that did not move)
};

// Sounds of different build: a filtered acid bass and pad, an FM bell and piano without a
// filter, a physical pipe, a kick whose punch comes from its own module.
const CardCase cardCases[] = {
    { "brighter", "fm_bell.json", "FM depth", "filter" },
    { "brighter", "pipe_flute.json", "damping", "filter" },
    { "brighter", "warm_pad.json", "cutoff", "EQ" },
    { "punchier", "punch_kick.json", "decay", "filter" },
    { "softer", "acid_bass.json", "attack", "EQ" },
    { "add chorus", "acid_bass.json", "chorus", "turned up" },
    { "add reverb", "pipe_flute.json", "reverb", "turned up" },
};

TEST (ChangeCards, TheExplanationNamesWhatMoved)
{
    const Shipped shipped;
    for (const auto& c : cardCases)
    {
        SCOPED_TRACE (juce::String (c.request) + " on " + c.sound);
        const auto sound = factorySound (c.sound);
        ASSERT_TRUE (sound.isObject());
        const auto result = dispatch::dispatchTyped (sound, c.request);
        ASSERT_TRUE (result.changed()) << result.message;
        const auto& said = result.explanation;
        EXPECT_TRUE (said.containsIgnoreCase (c.says)) << said;
        EXPECT_FALSE (said.containsIgnoreCase (c.never)) << said;
        EXPECT_EQ (said, said.trim()) << "no space at either end";
    }
}

struct AddedCase
{
    const char* request;
    const char* sound;
    const char* added; // the module the card must name as added (null: none is added)
    const char* moved; // and the setting it must name as moved
};

// Strategies that add a module first and then move it, and a send moved by its level: a card
// built only from settings of modules the sound already had said nothing for these ("Added EQ"
// alone, as a heading).
const AddedCase addedCases[] = {
    { "less energy", "fm_bell.json", "An EQ is added", "its highs at" },
    // (ring bells: an FM bell is made warmer by half its own darker, with no EQ added)
    { "warmer", "ring_bells.json", "An EQ is added", "its high shelf frequency at" },
    { "thinner", "fm_bell.json", "An EQ is added", "its low cut at" },
    { "dirtier", "fm_bell.json", "A drive is added", "drive at" },
    // The added drive and the filter's own drive both move: the second is told apart by its module.
    { "dirtier", "warm_pad.json", "A drive is added with its drive at", "The drive of " },
    { "wetter", "acid_bass.json", nullptr, "send level goes up" },
    { "drier", "warm_pad.json", nullptr, "send level goes down" },
};

TEST (ChangeCards, AnAddedOrSentModuleIsNamedWithWhatItNowDoes)
{
    const Shipped shipped;
    for (const auto& c : addedCases)
    {
        SCOPED_TRACE (juce::String (c.request) + " on " + c.sound);
        const auto result = dispatch::dispatchTyped (factorySound (c.sound), c.request);
        ASSERT_TRUE (result.changed()) << result.message;
        const auto& said = result.explanation;
        EXPECT_TRUE (said.isNotEmpty());
        EXPECT_EQ (said, said.trim()) << "no space at either end";
        if (c.added != nullptr)
        {
            EXPECT_TRUE (said.contains (c.added)) << said;
        }
        EXPECT_TRUE (said.contains (c.moved)) << said;
        EXPECT_FALSE (said.contains ("  ")) << said;
    }
}

struct WordsCase
{
    const char* name;
    const char* after; // the changed document; every case starts from the same one
    std::vector<juce::String> paths;
    const char* expected;
};

TEST (ChangeCards, DescribedFromTheDocumentsNotFromThePaths)
{
    const auto before = parse (R"({"modules": [{"id": "f1", "type": "filter", "params": {"cutoff": 1000, "resonance": 0.5}},
                                               {"id": "lfo1", "type": "lfo"}]})");
    const WordsCase cases[] = {
        { "a listed setting that did not move is left out",
          R"({"modules": [{"id": "f1", "type": "filter", "params": {"cutoff": 2000, "resonance": 0.5}}, {"id": "lfo1", "type": "lfo"}]})",
          { "f1.cutoff", "f1.resonance" }, "The cutoff goes up from 1.00 kHz to 2.00 kHz." },
        { "nothing moved at all gives no sentence",
          R"({"modules": [{"id": "f1", "type": "filter", "params": {"cutoff": 1000, "resonance": 0.5}}, {"id": "lfo1", "type": "lfo"}]})",
          { "f1.cutoff" }, "" },
        { "a module the change added is not a moved setting",
          R"({"modules": [{"id": "f1", "type": "filter", "params": {"cutoff": 1000, "resonance": 0.2}}, {"id": "lfo1", "type": "lfo"},
                          {"id": "eq1", "type": "eq", "params": {"high_gain": 3}}]})",
          { "eq1.high_gain", "f1.resonance" }, "The resonance goes down from 0.5 to 0.2." },
        { "a new route says what moves it",
          R"({"modules": [{"id": "f1", "type": "filter", "params": {"cutoff": 1000, "resonance": 0.5}}, {"id": "lfo1", "type": "lfo"}],
              "modulations": [{"from": "lfo1", "to": "f1.cutoff", "amount": 0.3}]})",
          { "mod.lfo1>f1.cutoff" }, "The cutoff: LFO 1 now moves it." },
        { "a setting and a new route into it both name the module, or the two would read as one",
          R"({"modules": [{"id": "f1", "type": "filter", "params": {"cutoff": 2000, "resonance": 0.5}}, {"id": "lfo1", "type": "lfo"}],
              "modulations": [{"from": "lfo1", "to": "f1.cutoff", "amount": 0.3}]})",
          { "f1.cutoff", "mod.lfo1>f1.cutoff" }, "The cutoff of F 1 goes up from 1.00 kHz to 2.00 kHz and the cutoff of F 1: LFO 1 now moves it." },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::StringArray paths;
        for (const auto& p : c.paths)
            paths.add (p);
        EXPECT_EQ (describeChanges (before, parse (c.after), paths), juce::String (c.expected));
    }
}

TEST (ChangeCards, OneModulatorOnTwoModulesNamesEachOfThem)
{
    const auto before = parse (R"({"modules": [{"id": "saw", "type": "osc"}, {"id": "saw2", "type": "osc"}, {"id": "lfo1", "type": "lfo"}]})");
    const WordsCase cases[] = {
        { "new routes",
          R"({"modules": [{"id": "saw", "type": "osc"}, {"id": "saw2", "type": "osc"}, {"id": "lfo1", "type": "lfo"}],
              "modulations": [{"from": "lfo1", "to": "saw.pitch", "amount": 0.2}, {"from": "lfo1", "to": "saw2.pitch", "amount": 0.2}]})",
          { "mod.lfo1>saw.pitch", "mod.lfo1>saw2.pitch" }, "The pitch of Saw: LFO 1 now moves it and the pitch of Saw 2: LFO 1 now moves it." },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::StringArray paths;
        for (const auto& p : c.paths)
            paths.add (p);
        EXPECT_EQ (describeChanges (before, parse (c.after), paths), juce::String (c.expected));
    }
}

TEST (ChangeCards, AnAddedModuleIsNamedWithWhatWasMovedOnItOnceAdded)
{
    const auto before = parse (R"({"modules": [{"id": "f1", "type": "filter", "params": {"cutoff": 1000}}]})");
    const auto asAdded = parse (R"({"modules": [{"id": "f1", "type": "filter", "params": {"cutoff": 1000}}],
                                   "fx": [{"id": "eq1", "type": "eq", "params": {"high_gain": 0, "low_gain": 2}}]})");
    const WordsCase cases[] = {
        { "added, then moved: named with where it now stands, not with what it was added with",
          R"({"modules": [{"id": "f1", "type": "filter", "params": {"cutoff": 1000}}],
                   "fx": [{"id": "eq1", "type": "eq", "params": {"high_gain": -3, "low_gain": 2}}]})",
          { "eq1.low_gain", "eq1.high_gain" }, "An EQ is added with its highs at -3 dB." },
        { "added and not moved afterwards: still named",
          R"({"modules": [{"id": "f1", "type": "filter", "params": {"cutoff": 1000}}],
                   "fx": [{"id": "eq1", "type": "eq", "params": {"high_gain": 0, "low_gain": 2}}]})",
          { "eq1.low_gain" }, "An EQ is added." },
        { "added, with a setting of a module already there moved too",
          R"({"modules": [{"id": "f1", "type": "filter", "params": {"cutoff": 2000}}],
                   "fx": [{"id": "eq1", "type": "eq", "params": {"high_gain": -3, "low_gain": 2}}]})",
          { "eq1.high_gain", "f1.cutoff" },
          "An EQ is added with its highs at -3 dB. The cutoff goes up from 1.00 kHz to 2.00 kHz." },
        { "nothing added and nothing moved: no sentence",
          R"({"modules": [{"id": "f1", "type": "filter", "params": {"cutoff": 1000}}]})", { "f1.cutoff" }, "" },
    };
    const Shipped shipped;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::StringArray paths;
        for (const auto& p : c.paths)
            paths.add (p);
        EXPECT_EQ (describeAddedAndMoved (before, asAdded, parse (c.after), paths), juce::String (c.expected));
    }
}

TEST (ChangeCards, SentencesJoinWithOneSpace)
{
    EXPECT_EQ (joinSentences ("", " Resonance rings."), "Resonance rings.");
    EXPECT_EQ (joinSentences ("Added. ", ""), "Added.");
    EXPECT_EQ (joinSentences ("Added.", "It rings."), "Added. It rings.");
}
} // namespace
} // namespace kt::changes
