#include "BankConversation.h"

#include <cmath>
#include <utility>
#include <vector>

// Words that name a style or a character instead of a setting ("more trancey", "like skrillex",
// "a boys choir", "more like a real singer"), and effects asked for by a name the patch answers in
// its own way. Each runs through the whole pipeline on factory sounds: the request is made on this
// patch with the moves a sound designer would make, and the card names them.

namespace kt
{
namespace
{
using test::loadedSound;
using test::sendLevel;
using test::valueAt;

using StylesAndNamedEffects = test::BankConversation;

// Any route from a module added by the request to the target ("wt.pitch").
bool addedRouteTo (const juce::var& before, const juce::var& after, const juce::String& target)
{
    const auto* routes = after.getProperty ("modulations", {}).getArray();
    if (routes == nullptr)
        return false;
    for (const auto& r : *routes)
        if (r.getProperty ("to", {}).toString() == target
            && ! changes::dispatch::moduleById (before, r.getProperty ("from", {}).toString()).isObject())
            return true;
    return false;
}

struct StyleCase
{
    const char* sound;
    const char* request;
    const char* title;                             // contained in the card's title
    std::vector<std::pair<const char*, int>> ways; // "module.param" and +1 up / -1 down
    const char* addedRoute = "";                   // a route from an added module to this target
};

TEST_F (StylesAndNamedEffects, StyleWordsMakeTheirMovesOnThisPatch)
{
    const StyleCase cases[] = {
        // Trance: brighter, wider, more of the echoes.
        { "gated_pad", "make it more trancey", "More trance", { { "filt.cutoff", +1 }, { "saw.spread", +1 } } },
        { "warm_pad", "more trance", "More trance", { { "filt.cutoff", +1 }, { "saw.spread", +1 } } },
        // A name that stands for a harder, dirtier bass is the aggressive moves.
        { "wobble_bass", "make it more like skrillex", "More aggressive", { { "crush.drive", +1 }, { "filt.resonance", +1 } } },
        // A real singer: the movement slower, a softer start and a late gentle vibrato.
        { "vocal_lead", "more natural, more like a real singer", "More natural",
          { { "talk.rate", -1 }, { "aenv.attack", +1 } }, "wt.pitch" },
        // Voices by who sings them: lower and darker, higher and brighter.
        { "choir_pad", "deep monk choir", "Lower voices", { { "wt.octave", -1 }, { "vox.cutoff", -1 } } },
        { "choir_pad", "make it sound like a boys choir", "Higher voices", { { "wt.octave", +1 }, { "vox.cutoff", +1 } } },
        { "warm_pad", "like a boys choir", "Higher voices", { { "saw.octave", +1 }, { "filt.cutoff", +1 } } },
        // A ring modulator is this patch's bell: a word no part can be ("a bell") is the quality.
        { "ring_lead", "make it sound more like a bell", "More bell", { { "ring.mix", +1 }, { "aenv.sustain", -1 } } },
        { "ring_lead", "bellier", "More bell", { { "ring.mix", +1 } } },
        // "More" of a quality said in several words, or past "like", is that quality.
        { "choir_pad", "more male choir", "Lower voices", { { "wt.octave", -1 } } },
        { "choir_pad", "more like monks", "Lower voices", { { "wt.octave", -1 } } },
        { "wobble_bass", "more like aggressive", "More aggressive", { { "filt.resonance", +1 } } },
        // Neuro is a harder, dirtier tone that keeps moving.
        { "reese_bass", "make it more neuro", "More neuro", { { "grit.drive", +1 }, { "filt.resonance", +1 } } },
        // A small chapel is a smaller, drier room, said of an organ or not.
        { "church_organ", "make it sound like a small chapel organ", "Smaller room", { { "cathedral.size", -1 }, { "cathedral.mix", -1 } } },
        { "church_organ", "like a small chapel", "Smaller room", { { "cathedral.size", -1 }, { "cathedral.mix", -1 } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sound) + ": " + c.request);
        play (c.sound, { c.request });
        ASSERT_NE (answer.outcome, Outcome::refused) << answer.reply;
        EXPECT_TRUE (host.record.title.contains (c.title)) << host.record.title;
        const auto before = loadedSound (c.sound);
        for (const auto& [path, way] : c.ways)
            EXPECT_GT ((valueAt (host.patch(), path) - valueAt (before, path)) * way, 0.0) << path;
        if (juce::String (c.addedRoute).isNotEmpty())
            EXPECT_TRUE (addedRouteTo (before, host.patch(), c.addedRoute)) << c.addedRoute;
    }
    // The movement of neuro: the sweep the patch has moves the filter further.
    play ("reese_bass", { "make it more neuro" });
    EXPECT_GT (test::routeAmount (host.patch(), "sweep", "filt.cutoff"), test::routeAmount (loadedSound ("reese_bass"), "sweep", "filt.cutoff"));
}

// A speed asked of a modulator the patch calls by a word that also names a kind of part: the card
// names the patch's own module, not the kind.
TEST_F (StylesAndNamedEffects, ASpeedCardNamesThePatchsOwnModulator)
{
    struct Case
    {
        const char* sound;
        const char* request;
        const char* title;
        const char* moved;
    };
    const Case cases[] = {
        { "choir_pad", "vowels move faster", "Faster Drift", "drift.rate" },
        { "choir_pad", "faster drift", "Faster Drift", "drift.rate" },
        // A kind said of a module named otherwise keeps the kind's name.
        { "screamer_lead", "faster lfo", "Faster LFO", "vib.rate" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sound) + ": " + c.request);
        play (c.sound, { c.request });
        ASSERT_TRUE (answer.handled) << answer.reply;
        EXPECT_EQ (host.record.title, c.title);
        EXPECT_GT (valueAt (host.patch(), c.moved), valueAt (loadedSound (c.sound), c.moved));
    }
}

// A part MARLIN lacks, asked of a patch that already does what the part would, or a kind of sound
// the patch already is: the reply says what does it here and how to take it further, instead of
// telling to add what is there or to look for another sound.
TEST_F (StylesAndNamedEffects, AMissingPartSaysWhatThePatchAlreadyDoes)
{
    struct Case
    {
        const char* sound;
        const char* request;
        std::vector<const char*> said;
    };
    const Case cases[] = {
        { "vocal_lead", "make it sound like a talkbox", { "already talks", "Talk moves the vowel of Vox", "\"faster talk\"" } },
        { "choir_pad", "add a vocoder", { "already talks", "Drift moves the vowel of Vox" } },
        // With no vowel moving, the way to build one.
        { "warm_pad", "make it sound like a talkbox", { "add a formant filter" } },
        // No pitch-shifting reverb: what comes closest here.
        { "choir_pad", "add shimmer", { "no shimmer reverb", "\"bigger hall\"" } },
        // A kind of sound this one is tagged as: no other sound to look for, this one's moves.
        { "metal_cowbell", "more like the classic 808 cowbell", { "\"808\" is what this sound already is", "\"shorter\"" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sound) + ": " + c.request);
        play (c.sound, { c.request });
        EXPECT_EQ (juce::JSON::toString (host.patch()), juce::JSON::toString (loadedSound (c.sound)));
        for (const auto* words : c.said)
            EXPECT_TRUE (answer.reply.contains (words)) << words << " not in: " << answer.reply;
    }
}

// An effect asked for by name where the patch has one: a bigger hall is the hall's size, the
// echoes left alone; a delay or reverb added beside one on a send goes in as asked, and the card
// says the one on the send is there to turn up.
TEST_F (StylesAndNamedEffects, AnEffectAskedByNameIsTheOneThePatchHas)
{
    struct Case
    {
        const char* sound;
        juce::StringArray steps;
        const char* type;     // the effect kind
        int added;            // effects of the kind added
        const char* grown;    // "module.param" that must go up; empty: none
        const char* sendKept; // the send whose level must stay; empty: none
        const char* note;     // words of one of the card's notes; empty: none of them names a send
    };
    const Case cases[] = {
        { "gated_pad", { "bigger hall" }, "reverb", 0, "verb.size", "echo", "" },
        { "choir_pad", { "bigger hall" }, "reverb", 0, "room_verb.size", "room", "" },
        { "gated_pad", { "more reverb", "undo that", "add delay instead" }, "delay", 1, "", "echo",
          "already has a delay on a send (Echo Delay): say \"more delay\"" },
        { "choir_pad", { "add reverb" }, "reverb", 1, "", "room", "already has a reverb on a send (Room Verb)" },
        // Another one asked for is another one, and said to be.
        { "gated_pad", { "add another delay" }, "delay", 1, "", "echo", "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sound) + ": " + c.steps.joinIntoString (" / "));
        play (c.sound, c.steps);
        ASSERT_TRUE (answer.handled) << answer.reply;
        const auto before = loadedSound (c.sound);
        const auto after = host.patch();
        EXPECT_EQ (changes::dispatch::countOfType (after, c.type), changes::dispatch::countOfType (before, c.type) + c.added);
        if (juce::String (c.grown).isNotEmpty())
            EXPECT_GT (valueAt (after, c.grown), valueAt (before, c.grown)) << c.grown;
        if (juce::String (c.sendKept).isNotEmpty())
            EXPECT_EQ (sendLevel (after, c.sendKept), sendLevel (before, c.sendKept)) << c.sendKept;
        const auto notes = host.record.notes.joinIntoString (" | ");
        if (juce::String (c.note).isNotEmpty())
            EXPECT_TRUE (notes.contains (c.note)) << notes;
        else
            EXPECT_FALSE (notes.contains ("on a send")) << notes;
    }
}
} // namespace
} // namespace kt
