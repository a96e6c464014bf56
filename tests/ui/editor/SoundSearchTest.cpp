// The "New sound" search on a small fixture index: keyword scores alone, then meaning vectors
// injected for the query and the sounds, the kind bonus, the "close to that" floor, at most four
// sounds and equal scores in the bank's order; and where a request splits into a sound and a
// change asked after it.

#include "ui/panels/SoundSearch.h"

#include "assistant/TempHome.h"
#include "plugin/MarlinProcessor.h"

#include <gtest/gtest.h>

namespace kt::test
{
namespace
{
// Sounds named s0, s1, ... with the given document words, kind tags and meaning vectors.
struct FixtureSound
{
    juce::String words, tags;
    std::vector<float> vector;
};

void fill (SearchIndex& index, const std::vector<FixtureSound>& sounds, bool model)
{
    index.sounds.clear();
    index.soundWords.clear();
    index.soundEmbeddings.clear();
    index.wordIdf.clear();
    float total = 0.0f;
    for (size_t i = 0; i < sounds.size(); ++i)
    {
        SoundEntry e;
        e.resource = "s" + juce::String ((int) i);
        e.name = "Sound " + juce::String ((int) i);
        e.tags = juce::StringArray::fromTokens (sounds[i].tags, " ", "");
        index.sounds.push_back (e);
        const auto words = juce::StringArray::fromTokens (sounds[i].words, " ", "");
        index.soundWords.push_back (words);
        index.soundEmbeddings.push_back (sounds[i].vector);
        for (const auto& w : words)
            index.wordIdf[w] = 1.0f;
        total += (float) words.size();
    }
    index.averageWords = sounds.empty() ? 1.0f : total / (float) sounds.size();
    index.ready = model;
}

std::vector<juce::String> names (const SearchIndex& index, const SoundMatches& m)
{
    std::vector<juce::String> out;
    for (const int i : m.matches)
        out.push_back (index.sounds[(size_t) i].resource);
    return out;
}
} // namespace

TEST (SoundSearch, RanksKeepAtMostFourAndBreakTiesInBankOrder)
{
    const std::vector<float> none;
    struct Case
    {
        const char* what;
        std::vector<FixtureSound> sounds;
        bool model;
        juce::String query;
        std::vector<float> queryVector;
        std::vector<juce::String> expected;
        bool notClose;
    };
    const std::vector<FixtureSound> fivePads = { { "pad warm", "pad", none }, { "pad warm", "pad", none }, { "pad warm", "pad", none },
                                                 { "pad warm", "pad", none }, { "pad warm", "pad", none } };
    const Case cases[] = {
        { "words only: five equal pads, the first four in bank order", fivePads, false, "warm pad", none, { "s0", "s1", "s2", "s3" }, false },
        { "words only: a weaker hit below 0.8 of the best is left out",
          { { "bass lead lead lead lead lead lead lead", "", none }, { "bass bass bass bass", "", none }, { "lead", "", none } },
          false, "bass bass", none, { "s1" }, false },
        { "words only: a close second stays",
          { { "bass", "", none }, { "bass bass bass", "", none }, { "lead", "", none } }, false, "bass bass", none, { "s1", "s0" }, false },
        { "words only: no word in the bank", fivePads, false, "kazoo", none, {}, false },
        { "meaning: runners-up within 0.06 of the best", 
          { { "a", "", { 0.90f, 0.0f } }, { "b", "", { 0.86f, 0.0f } }, { "c", "", { 0.80f, 0.0f } }, { "d", "", { 0.88f, 0.0f } } },
          true, "zzz", { 1.0f, 0.0f }, { "s0", "s3", "s1" }, false },
        { "meaning: best at 0.49 is not close",
          { { "a", "", { 0.49f, 0.0f } }, { "b", "", { 0.3f, 0.0f } } }, true, "zzz", { 1.0f, 0.0f }, {}, true },
        { "meaning: the longest kind word in the query earns 0.25",
          { { "a", "bass", { 0.5f, 0.0f } }, { "b", "pad", { 0.72f, 0.0f } }, { "c", "bass", { 0.3f, 0.0f } } },
          true, "deep bass", { 1.0f, 0.0f }, { "s0", "s1" }, false },
    };
    for (const auto& c : cases)
    {
        SearchIndex index;
        fill (index, c.sounds, c.model);
        const auto q = c.queryVector;
        const auto found = findSounds (index, c.query, [q] (const juce::String&) { return q; });
        EXPECT_EQ (names (index, found), c.expected) << c.what;
        EXPECT_EQ (found.notClose, c.notClose) << c.what;
    }
}

TEST (SoundSearch, AJoinWordSplitsASoundFromAChangeAskedAfterIt)
{
    // The processor installs the vocabulary the join words come from.
    TempHome home;
    MarlinProcessor processor;
    struct Case
    {
        const char* request;
        juce::String sound, change;
    };
    const Case cases[] = {
        { "warm pad", "warm pad", "" },
        { "dubstep bass without the reverb", "dubstep bass", "remove reverb" },
        { "dubstep bass with reverb", "dubstep bass", "add reverb" },
        // A sound part that is a change by itself (a quality word) is searched whole.
        { "warm pad without the reverb", "warm pad without the reverb", "" },
        { "warm pad with", "warm pad with", "" },
        { "darker with reverb", "darker with reverb", "" },
    };
    for (const auto& c : cases)
    {
        const auto split = splitSoundFromChange (c.request);
        EXPECT_EQ (split.sound, c.sound) << c.request;
        EXPECT_EQ (split.change, c.change) << c.request;
    }
}
} // namespace kt::test
