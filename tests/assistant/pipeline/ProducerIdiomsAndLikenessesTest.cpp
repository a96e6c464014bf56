#include "BankConversation.h"

// How producers ask for a change: mix talk and character words, and a clear change said with a
// kind of sound as its comparison. Played on factory sounds of different builds through the whole
// pipeline, with the bank's sounds indexed as in the program.

namespace kt
{
namespace
{
struct ProducerIdioms : public test::BankConversation
{
    ProducerIdioms() { indexWholeBank(); }
};

// A request, the sound it is played on, and a setting that must go up (+1) or down (-1).
struct TurnCase
{
    const char* sound;
    const char* request;
    const char* path;
    int direction;
};

void expectTurns (ProducerIdioms& conversation, std::initializer_list<TurnCase> cases)
{
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sound) + ": " + c.request);
        conversation.play (c.sound, { c.request });
        if (! conversation.answer.handled)
        {
            ADD_FAILURE() << "not made: " << conversation.answer.reply;
            continue;
        }
        const auto before = test::valueAt (test::loadedSound (c.sound), c.path);
        const auto after = test::valueAt (conversation.host.patch(), c.path);
        if (c.direction > 0)
            EXPECT_GT (after, before) << c.path;
        else
            EXPECT_LT (after, before) << c.path;
    }
}

// The change said before a likeness is made on any sound, whether or not the bank holds moves
// toward the kind; the likeness only says which way the musician leans.
TEST_F (ProducerIdioms, ChangeSaidWithAKindOfSoundIsMade)
{
    expectTurns (*this, {
        { "acid_bass", "slower attack like a pad", "aenv.attack", +1 },
        { "fm_bass", "slower attack like a pad", "aenv.attack", +1 },
        { "bowed_cello", "a slow attack, pad style", "aenv.attack", +1 },
        { "tine_keys", "slow attack like strings", "aenv.attack", +1 },
        { "fm_bass", "longer release like a pad", "aenv.release", +1 },
        { "bowed_cello", "longer release like a pad", "aenv.release", +1 },
        { "warm_pad", "brighter, more like a trumpet", "filt.cutoff", +1 },
        { "tine_keys", "brighter, more like a trumpet", "body.fm_depth", +1 },
        { "acid_bass", "punchy like a house kick", "aenv.decay", -1 },
        { "warm_pad", "more punch like a house kick", "aenv.decay", -1 },
    });
}

// Character words and mix talk as producers say them ("needs more fatness", "saturate it", "sit
// back in the mix", "it needs to be wider") move the quality they mean, as its plain word does.
TEST_F (ProducerIdioms, CharacterWordsAndMixTalkMoveTheirQuality)
{
    expectTurns (*this, {
        { "supersaw_lead", "it needs to be wider", "saws.spread", +1 },
        { "warm_pad", "it needs to be wider", "saw.spread", +1 },
        { "warm_pad", "needs to be fatter", "saw.unison", +1 },
        { "supersaw_lead", "needs more fatness", "saws.detune", +1 },
        { "warm_pad", "more beef", "saw.unison", +1 },
        { "punch_kick", "a bit more girth", "lowcut.low_gain", +1 },
        { "acid_bass", "more aggression", "dist.drive", +1 },
        { "punch_kick", "it needs to be more aggressive", "clip.drive", +1 },
        { "acid_bass", "saturate it", "dist.drive", +1 },
        { "punch_kick", "distort it", "clip.drive", +1 },
        { "warm_pad", "make it shine", "filt.cutoff", +1 },
        { "bowed_cello", "make it shine", "body.bright", +1 },
        // Further back in the mix is further away: more of the reverb, as "further back" is.
        { "bowed_cello", "it should sit back in the mix", "room_verb.size", +1 },
        { "warm_pad", "push it back in the mix", "room_verb.mix", +1 },
        { "punch_kick", "more thump", "aenv.decay", -1 },
        { "acid_bass", "more thump", "aenv.decay", -1 },
        // With no change before it to tone down, "gentler" is the softer sound it names.
        { "acid_bass", "gentler", "dist.drive", -1 },
        { "bowed_cello", "gentler", "str.pressure", -1 },
    });
}

// "The X needs to be Y-er", "it has to be ...", "i want it to be ...": what it must become is the
// change, as "the X should be Y-er" says it, for a setting as for a quality.
TEST_F (ProducerIdioms, WhatItNeedsToBeIsTheChange)
{
    expectTurns (*this, {
        { "fm_bass", "attack needs to be slower", "aenv.attack", +1 },
        { "punch_kick", "attack needs to be slower", "aenv.attack", +1 },
        { "fm_bass", "the release needs to be longer", "aenv.release", +1 },
        { "bowed_cello", "the release has to be longer", "aenv.release", +1 },
        { "warm_pad", "the cutoff needs to be higher", "filt.cutoff", +1 },
        { "tine_keys", "it has to be darker", "body.fm_depth", -1 },
        { "warm_pad", "i want it to be wider", "saw.spread", +1 },
        { "acid_bass", "i'd like it to be more aggressive", "dist.drive", +1 },
    });
}

// Wordings that are no change of this sound stay unmade: a likeness and nothing more is still
// answered as a kind of sound, a follow-up with nothing to follow asks what to change, and "back
// in the mix" said to bring a part back is no step further back.
TEST_F (ProducerIdioms, WordingsThatAreNoChangeStayUnmade)
{
    const std::pair<const char*, const char*> cases[] = {
        { "warm_pad", "make it sound like a trumpet" },
        { "acid_bass", "more like a rhodes" },
        { "fm_bass", "like a pad" },
        { "warm_pad", "more" },
        { "acid_bass", "tone it down" },
        { "warm_pad", "bring it back in the mix" },
    };
    for (const auto& [sound, request] : cases)
    {
        SCOPED_TRACE (juce::String (sound) + ": " + request);
        play (sound, { request });
        EXPECT_FALSE (answer.handled) << answer.reply;
        EXPECT_EQ (juce::JSON::toString (host.patch()), juce::JSON::toString (test::loadedSound (sound))) << answer.reply;
    }
}
} // namespace
} // namespace kt
