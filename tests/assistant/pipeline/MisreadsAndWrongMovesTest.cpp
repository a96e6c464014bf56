#include "BankConversation.h"

// Requests that were heard as something else, or that moved a setting the player never asked
// about: each case names the lever the words point at on that sound, which way it must go (or
// where it must land), and what must stay as the sound has it.

namespace kt
{
namespace
{
using MisreadsAndWrongMoves = test::BankConversation;

struct Case
{
    const char* sound;
    const char* request;
    std::vector<std::pair<const char*, int>> moved; // +1 up, -1 down
    std::vector<std::pair<const char*, double>> landsOn;
    std::vector<const char*> kept;
};

void playEach (MisreadsAndWrongMoves& t, const std::vector<Case>& cases)
{
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sound) + ": " + c.request);
        const auto before = test::loadedSound (c.sound);
        t.play (c.sound, { c.request });
        ASSERT_TRUE (t.answer.handled) << t.answer.reply;
        const auto after = t.host.patch();
        // None of these asks for a part: a module added is a misreading.
        EXPECT_EQ (test::partCount (after), test::partCount (before)) << t.host.record.title;
        for (const auto& [path, way] : c.moved)
        {
            const double from = test::pathValue (before, path, 0.0);
            const double to = test::pathValue (after, path, 0.0);
            EXPECT_GT ((to - from) * way, 0.0) << path << ": " << from << " -> " << to << " (" << t.host.record.title << ")";
        }
        for (const auto& [path, value] : c.landsOn)
            EXPECT_NEAR (test::pathValue (after, path, 0.0), value, 1e-6) << path << " (" << t.host.record.title << ")";
        for (const auto* path : c.kept)
            EXPECT_EQ (test::pathValue (after, path, 0.0), test::pathValue (before, path, 0.0)) << path << " moved";
    }
}

// "Tune" before what it acts on is the verb that pitches the sound, so a slip in the way it goes
// is corrected like any other word: it is no request for a tune, a line of notes the sound never
// had. Whatever sets the pitch moves, and the envelopes keep their shape.
TEST_F (MisreadsAndWrongMoves, TuningWithASlipPitchesTheSound)
{
    playEach (*this, {
        { "snare_crack", "tune it donw", { { "body.semi", -1 } }, {}, { "aenv.sustain", "benv.sustain" } },
        { "chord_stab", "tune it dwon", { { "saw.semi", -1 }, { "sq.semi", -1 } }, {}, { "aenv.sustain" } },
        { "fm_bass", "tune it donw a bit", { { "car.semi", -1 } }, {}, { "aenv.sustain" } },
        { "acoustic_pluck", "tune it donw", { { "wire.tune", -1 } }, {}, { "aenv.sustain" } },
    });
}

// The formant filter runs through the vowels A, E, I, O, U from 0 to 1: a vowel named by its
// letter is a place on it, and "to" that place goes all the way there.
TEST_F (MisreadsAndWrongMoves, AVowelNamedByItsLetterIsWhereTheVowelGoes)
{
    playEach (*this, {
        { "vocal_lead", "vowel to a", {}, { { "vox.vowel", 0.0 } }, { "vox.cutoff" } },
        { "soft_horn", "vowel to e", {}, { { "vox.vowel", 0.25 } }, {} },
        { "choir_pad", "set the vowel to o", {}, { { "vox.vowel", 0.75 } }, {} },
        { "growl_bass", "change the vowel to u", {}, { { "vox.vowel", 1.0 } }, {} },
    });
}

// "It's distorting" is the complaint of a drive pushed too far: the drive comes down, never up
// (the word is not a slip of "distortion").
TEST_F (MisreadsAndWrongMoves, DistortingIsAComplaintThatCleansTheDrive)
{
    playEach (*this, {
        { "nylon_pluck", "its distorting", { { "pick_comp.drive", -1 } }, {}, {} },
        { "snare_crack", "it's distorting", { { "crack.drive", -1 } }, {}, {} },
        { "reese_bass", "it keeps distorting", { { "grit.drive", -1 } }, {}, {} },
        { "acid_bass", "it is distorting", { { "dist.drive", -1 } }, {}, {} },
    });
}

// More sustain holds the note louder: an envelope that only moves the tone (the FM depth, the
// cutoff) held higher would brighten every held note, so it keeps its own sustain.
TEST_F (MisreadsAndWrongMoves, MoreSustainHoldsTheLevelNotTheTone)
{
    playEach (*this, {
        { "fm_bass", "more sustain", { { "aenv.sustain", +1 } }, {}, { "menv.sustain" } },
        { "fm_bass", "sustain 0.7", {}, { { "aenv.sustain", 0.7 } }, { "menv.sustain" } },
        { "rubber_bass", "more sustain", { { "aenv.sustain", +1 } }, {}, { "fenv.sustain" } },
        { "chord_stab", "raise the sustain", { { "aenv.sustain", +1 } }, {}, { "fenv.sustain" } },
    });
}

// A word that is one of the patch's own names is that module, whatever kind the word names
// elsewhere: the nylon's comb is called String, so its strings get brighter or darker and no
// second string model is added.
TEST_F (MisreadsAndWrongMoves, AQualityOfAPartCalledByItsNameMovesThatPart)
{
    playEach (*this, {
        { "nylon_pluck", "brigher strings", { { "string.damping", -1 } }, {}, {} },
        { "nylon_pluck", "darker string", { { "string.damping", +1 } }, {}, {} },
        { "nylon_pluck", "make the string brighter", { { "string.damping", -1 } }, {}, {} },
        { "bowed_cello", "brighter strings", { { "str.damping", -1 } }, {}, {} },
    });
}

// "Slow down" is the way the part goes; the part is the one the rest of the words name by a word
// of its name's family ("wandering" for an LFO called Wander), not a phaser that happens to be
// called Slow.
TEST_F (MisreadsAndWrongMoves, SlowingAPartSaidByItsFamilyWordSlowsThatPart)
{
    playEach (*this, {
        { "evolving_pad", "slow down the wandering", { { "wander.rate", -1 } }, {}, { "slow.depth", "slow.feedback" } },
        { "evolving_pad", "slow the wandering down", { { "wander.rate", -1 } }, {}, { "slow.depth", "slow.feedback" } },
        { "choir_pad", "slow down the drifting", { { "drift.rate", -1 } }, {}, {} },
        { "warm_pad", "slow down the drifting", { { "drift.rate", -1 } }, {}, {} },
    });
}

// A sweep that takes too long to open is made faster: the ramp that opens it rises in less time,
// its depth (how far it opens) stays.
TEST_F (MisreadsAndWrongMoves, ASweepThatOpensTooSlowlyIsMadeFaster)
{
    playEach (*this, {
        { "evolving_pad", "the filter sweep takes forever to open", { { "open.time", -1 } }, {}, { "route.open>filt.cutoff" } },
        { "evolving_pad", "the filter opens too slowly", { { "open.time", -1 } }, {}, { "route.open>filt.cutoff" } },
        { "evolving_pad", "the sweep takes too long to open", { { "open.time", -1 } }, {}, { "route.open>filt.cutoff" } },
    });
}

// "80s gated verb": the decade names the era of the style, no time in seconds for the mix, so
// the words ask for a gated reverb as "gated verb" alone does.
TEST_F (MisreadsAndWrongMoves, ADecadeBeforeAStyleIsNoTime)
{
    for (const char* sound : { "snare_crack", "hand_clap", "chord_stab", "punch_kick" })
        for (const char* request : { "80s gated verb", "an 80s gated reverb" })
        {
            SCOPED_TRACE (juce::String (sound) + ": " + request);
            play (sound, { request });
            EXPECT_TRUE (answer.handled) << answer.reply;
            EXPECT_TRUE (host.record.title.containsIgnoreCase ("gated reverb")) << host.record.title;
        }
}

// A stop pushed in (or taken out) is silent: the Pedal knob, which draws nothing but the 16', goes
// down with it (as a registration turns it), or the 16' would still sound through the knob. The
// Stops knob draws stops that stay, so it keeps its place.
TEST_F (MisreadsAndWrongMoves, AStopPushedInTakesTheKnobThatDrawsOnlyIt)
{
    playEach (*this, {
        { "church_organ", "remove the 16ft", {}, { { "p16.level", 0.0 }, { "macro.macro2", 0.0 } }, { "macro.macro1", "p8.level" } },
        { "church_organ", "push in the 16 foot", {}, { { "p16.level", 0.0 }, { "macro.macro2", 0.0 } }, { "macro.macro1" } },
        { "church_organ", "no 16' please", {}, { { "p16.level", 0.0 }, { "macro.macro2", 0.0 } }, { "macro.macro1" } },
        { "church_organ", "take out the 16 foot stop", {}, { { "p16.level", 0.0 }, { "macro.macro2", 0.0 } }, { "macro.macro1" } },
        { "church_organ", "take out the 2'", {}, { { "p2.level", 0.0 } }, { "macro.macro1", "macro.macro2" } },
    });
}

// "No glide" under a Slide knob that adds some: the card's title says what still plays, and
// through which knob, not that there is none.
TEST_F (MisreadsAndWrongMoves, ACardTitleSaysWhatAKnobStillAdds)
{
    const std::tuple<const char*, const char*, const char*> cases[] = {
        { "berlin_seq", "no glide", "Slide knob" },
        { "berlin_seq", "no slide", "Slide knob" },
        { "acid_bass", "no resonance", "Squelch knob" },
        { "reese_bass", "no detune", "Detune knob" },
    };
    for (const auto& [sound, request, knob] : cases)
    {
        SCOPED_TRACE (juce::String (sound) + ": " + request);
        play (sound, { request });
        ASSERT_TRUE (answer.handled) << answer.reply;
        const auto title = host.lastCommand().title;
        EXPECT_FALSE (title.startsWith ("No ")) << title;
        EXPECT_TRUE (title.endsWith ("from the " + juce::String (knob))) << title;
    }
}
} // namespace
} // namespace kt
