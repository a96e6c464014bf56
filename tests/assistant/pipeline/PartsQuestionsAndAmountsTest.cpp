#include "BankConversation.h"

// Parts the player names by what they do or what they are, questions about how far something
// goes, and the amounts a request arrives at: a movement named for the setting it moves is the
// route into that setting; a body's resonance is the body; a word the sound's designer gave to a
// knob is that knob; a reason after a change is no second request; a layer added to double the
// sound sits under it; an articulation sets the values it is played with; and a question about a
// movement or a module is answered from the patch. Run through the whole pipeline on factory sounds.

namespace kt
{
namespace
{
using test::loadedSound;
using test::pathValue;
using PartsQuestionsAndAmounts = test::BankConversation;

// "The duty cycle wobble" is the LFO on the pulse width, whatever the word "wobble" usually moves:
// it is found and taken down or out, never said to be missing.
TEST_F (PartsQuestionsAndAmounts, AMovementNamedByWhatItMovesIsTheRouteIntoIt)
{
    const test::Lever cases[] = {
        { "chip_lead", "stop the duty cycle wobble", "", "route.flick>pulse.pw", -1 },
        { "chip_lead", "less duty cycle wobble", "", "route.flick>pulse.pw", -1 },
        { "chip_lead", "less pulse width modulation", "", "route.flick>pulse.pw", -1 },
        { "chip_lead", "more pulse width wobble", "", "route.flick>pulse.pw", +1 },
        { "square_lead", "stop the pulse width wobble", "", "route.pwm>sq.pw", -1 },
        { "evolving_pad", "stop the position wobble", "", "route.wander>wt.position", -1 },
        { "evolving_pad", "less wavetable position lfo", "", "route.wander>wt.position", -1 },
    };
    for (const auto& c : cases)
    {
        test::expectLever (*this, c);
        EXPECT_FALSE (answer.reply.contains ("There is no")) << answer.reply;
        // The setting the movement moves stays where it was.
        const juce::String route (c.path);
        const auto moved = route.fromFirstOccurrenceOf (">", false, false);
        EXPECT_EQ (test::valueAt (host.patch(), moved), test::valueAt (loadedSound (c.sound), moved)) << c.request;
    }
}

// The body of a bowed or plucked instrument is its resonator: more of its resonance is more of it.
TEST_F (PartsQuestionsAndAmounts, ABodysResonanceIsHowMuchOfTheBodyIsHeard)
{
    const test::Lever cases[] = {
        { "bowed_cello", "more body resonance", "", "body.mix", +1 },
        { "bowed_cello", "less body resonance", "", "body.mix", -1 },
        { "solo_violin", "more body resonance", "", "body.mix", +1 },
        { "acoustic_pluck", "more body resonance", "", "body.mix", +1 },
    };
    for (const auto& c : cases)
    {
        test::expectLever (*this, c);
        EXPECT_EQ (test::modulesOfType (host.patch(), "filter"), test::modulesOfType (loadedSound (c.sound), "filter")) << c.request;
    }
}

// Where the designer called a knob by a setting's word and set it to move another setting of the
// same part ("Breath" moving a pipe's noise), the word said with more or less is that knob; the
// blowing, which nobody asked for, stays.
TEST_F (PartsQuestionsAndAmounts, AWordTheDesignerGaveAKnobTurnsThatKnob)
{
    struct Case
    {
        const char* sound;
        const char* request;
        const char* knob; // "macro.<id>"
        int way;
    };
    const Case cases[] = {
        { "pipe_flute", "more breath", "macro.macro1", +1 },
        { "pipe_flute", "less breath", "macro.macro1", -1 },
        { "reed_clarinet", "more breath", "macro.macro2", +1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sound) + ": " + c.request);
        play (c.sound, { c.request });
        ASSERT_NE (answer.outcome, Outcome::refused) << answer.reply;
        const auto loaded = loadedSound (c.sound);
        EXPECT_GT ((pathValue (host.patch(), c.knob) - pathValue (loaded, c.knob)) * c.way, 0.0) << host.record.title;
        EXPECT_EQ (pathValue (host.patch(), "pipe.breath"), pathValue (loaded, "pipe.breath"));
        EXPECT_FALSE (host.record.text.contains ("blows")) << host.record.text;
    }
}

// "Too wide, falls apart in mono": what goes wrong with the sound as it is, said after the change,
// is why the change is asked, not a second request that was not understood.
TEST_F (PartsQuestionsAndAmounts, WhatGoesWrongAfterAChangeIsItsReason)
{
    const test::Lever cases[] = {
        { "shimmer_pad", "too wide, falls apart in mono", "Narrower", "tri.spread", -1 },
        { "supersaw_lead", "narrower, disappears in mono", "Narrower", "saws.spread", -1 },
        { "string_ensemble", "too wide, it collapses in mono", "Narrower", "saw.spread", -1 },
        { "supersaw_lead", "too wide, falls apart in mono", "Narrower", "saws.spread", -1 },
    };
    for (const auto& c : cases)
    {
        test::expectLever (*this, c);
        EXPECT_EQ (answer.reply, "") << c.request;
    }
}

// An octave or a sub added beside the sound's own oscillators doubles them: it comes in under the
// loudest of them, never level with it or above.
TEST_F (PartsQuestionsAndAmounts, AnAddedLayerSitsUnderThePartItDoubles)
{
    struct Case
    {
        const char* sound;
        const char* request;
        const char* main; // the loudest source as loaded, "<id>.level"
    };
    const Case cases[] = {
        { "string_ensemble", "add an octave below", "saw.level" },
        { "string_ensemble", "double it an octave up", "saw.level" },
        { "string_ensemble", "add a sub", "saw.level" },
        { "shimmer_pad", "add an octave below", "tri.level" },
        { "supersaw_lead", "add a sub", "saws.level" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sound) + ": " + c.request);
        play (c.sound, { c.request });
        ASSERT_NE (answer.outcome, Outcome::refused) << answer.reply;
        ASSERT_EQ (test::modulesOfType (host.patch(), "osc"), test::modulesOfType (loadedSound (c.sound), "osc") + 1);
        const double added = pathValue (host.patch(), "osc1.level");
        EXPECT_LT (added, pathValue (loadedSound (c.sound), c.main)) << host.record.text;
        EXPECT_GT (added, 0.0);
    }
}

// "Faster attack for staccato": the articulation named is played with a few milliseconds of
// attack and a short release, not half of a slow swell.
TEST_F (PartsQuestionsAndAmounts, AnArticulationSetsTheValuesItIsPlayedWith)
{
    struct Case
    {
        const char* sound;
        const char* request;
    };
    const Case cases[] = {
        { "string_ensemble", "faster attack for stacato" },
        { "string_ensemble", "faster attack for staccato" },
        { "choir_pad", "faster attack for staccato" },
        { "brass_section", "shorter release for staccato" },
        { "solo_violin", "faster attack for staccato" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sound) + ": " + c.request);
        play (c.sound, { c.request });
        ASSERT_NE (answer.outcome, Outcome::refused) << answer.reply;
        const auto loaded = loadedSound (c.sound);
        EXPECT_LE (test::valueAt (host.patch(), "aenv.attack"), 10.0);
        EXPECT_LT (test::valueAt (host.patch(), "aenv.release"), test::valueAt (loaded, "aenv.release"));
        EXPECT_LE (test::valueAt (host.patch(), "aenv.release"), 200.0);
    }
}

// A question about how deep a movement goes reads the route that makes it; one about a module
// called by its kind reads the setting a bare value would set on it. Nothing changes.
TEST_F (PartsQuestionsAndAmounts, AQuestionAboutAMovementOrAModuleIsAnswered)
{
    struct Case
    {
        const char* sound;
        const char* question;
        const char* says;
    };
    const Case cases[] = {
        { "tine_keys", "how deep is the tremolo?", "-40 %" },
        { "tine_keys", "how much tremolo is there", "Trem" },
        { "square_lead", "how deep is the vibrato", "Vib" },
        { "tine_keys", "how deep is the vibrato?", "add vibrato" },
        { "punch_kick", "whats the multiband doing", "0.4" },
        { "punch_kick", "what is the compressor doing", "-16 dB" },
        { "tine_keys", "whats the phaser doing", "0.25" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sound) + ": " + c.question);
        play (c.sound, { c.question });
        EXPECT_EQ (answer.outcome, Outcome::notice) << answer.reply;
        EXPECT_TRUE (answer.reply.contains (c.says)) << answer.reply;
        EXPECT_EQ (juce::JSON::toString (host.patch()), juce::JSON::toString (loadedSound (c.sound)));
    }
}

// "The octave sine", "the bell tine ping": a part said by what it is (its wave, "layer", words of
// the sound around its name) is that part; a complaint of it brings it down, more of it brings it
// up, and the octave word is never read as a transposition.
TEST_F (PartsQuestionsAndAmounts, APartSaidByWhatItIsIsThatPart)
{
    const test::Lever cases[] = {
        { "shimmer_pad", "the octave sine is too piercing", "", "oct.level", -1 },
        { "shimmer_pad", "the octave layer is too loud", "", "oct.level", -1 },
        { "shimmer_pad", "less of the octave sine", "", "oct.level", -1 },
        { "shimmer_pad", "the oct is too bright", "", "oct.level", -1 },
        { "string_ensemble", "less of the octave layer", "", "oct.level", -1 },
        { "tine_keys", "more of the bell tine ping", "", "ping.level", +1 },
        { "tine_keys", "more of the tine ping", "", "ping.level", +1 },
        { "tine_keys", "the ping is too piercing", "", "ping.level", -1 },
    };
    for (const auto& c : cases)
    {
        test::expectLever (*this, c);
        for (const char* octave : { "oct.octave", "tri.octave", "saw.octave", "tine.octave" })
            EXPECT_EQ (pathValue (host.patch(), octave, 0.0), pathValue (loadedSound (c.sound), octave, 0.0)) << c.request << ": " << octave;
        EXPECT_EQ (test::partCount (host.patch()), test::partCount (loadedSound (c.sound))) << c.request;
    }
}

// Notes that die or fade too soon on a sound that fades by itself ring longer.
TEST_F (PartsQuestionsAndAmounts, NotesThatDieTooSoonRingLonger)
{
    const test::Lever cases[] = {
        { "tine_keys", "notes die too quick", "Longer", "aenv.decay", +1 },
        { "tine_keys", "the notes fade out too fast", "Longer", "aenv.decay", +1 },
        { "marimba", "notes die too quickly", "Longer", "aenv.decay", +1 },
        { "vibraphone", "the notes die away too fast", "Longer", "aenv.decay", +1 },
    };
    for (const auto& c : cases)
        test::expectLever (*this, c);
}

// "More of a tubular bell kind of sound", asked plainly or as a question ("can i get ..."), names
// another sound: the answer points to the bank's nearest one, as "more like a tubular bell" does.
// "More of a" without the words that make it a sound stays what it says.
TEST_F (PartsQuestionsAndAmounts, AnotherKindOfSoundAskedForPointsToTheBank)
{
    indexWholeBank();
    struct Case
    {
        const char* sound;
        const char* request;
        const char* says;
    };
    const Case cases[] = {
        { "church_bell", "can i get more of a tubular bell kind of sound", "FM Bell" },
        { "church_bell", "more of a tubular bell kind of sound", "FM Bell" },
        { "vibraphone", "can i get more of a music box kind of sound", "Music Box" },
        { "vibraphone", "can i get more of a church bell sort of sound?", "Church Bell" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sound) + ": " + c.request);
        play (c.sound, { c.request });
        EXPECT_TRUE (answer.reply.contains (c.says)) << answer.reply;
        EXPECT_FALSE (answer.reply.contains ("questions")) << answer.reply;
        EXPECT_EQ (juce::JSON::toString (host.patch()), juce::JSON::toString (loadedSound (c.sound)));
    }
    play ("church_bell", { "more of a hum" });
    EXPECT_GT (pathValue (host.patch(), "hum.level"), pathValue (loadedSound ("church_bell"), "hum.level")) << answer.reply;
}

// A shimmer is an octave-up tail MARLIN's reverb cannot make: asked for, it is said so with what to
// ask instead, and no second plain reverb comes in beside the sound's own. A pad whose own knob is
// called Shimmer turns that knob up instead.
TEST_F (PartsQuestionsAndAmounts, AShimmerIsNoPlainReverb)
{
    for (const char* request : { "make it shimmer", "give it some shimmer" })
    {
        SCOPED_TRACE (juce::String ("shimmer_pad: ") + request);
        play ("shimmer_pad", { request });
        EXPECT_NE (answer.outcome, Outcome::refused) << answer.reply;
        EXPECT_GT (pathValue (host.patch(), "macro.macro1"), pathValue (loadedSound ("shimmer_pad"), "macro.macro1"));
        EXPECT_EQ (test::partCount (host.patch()), test::partCount (loadedSound ("shimmer_pad")));
    }
    for (const char* sound : { "choir_pad", "warm_pad", "string_ensemble" })
        for (const char* request : { "make it shimmer", "give it some shimmer" })
        {
            SCOPED_TRACE (juce::String (sound) + ": " + request);
            play (sound, { request });
            EXPECT_EQ (answer.outcome, Outcome::refused) << answer.reply;
            EXPECT_TRUE (answer.reply.contains ("bigger hall")) << answer.reply;
            EXPECT_EQ (juce::JSON::toString (host.patch()), juce::JSON::toString (loadedSound (sound)));
        }
}
} // namespace
} // namespace kt
