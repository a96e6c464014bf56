#include "BankConversation.h"

// Complaints typed the way players type them: slang and slips ("muddy af", "to washy"), a boom
// heard where the body rings, the sound said to cover another part of the mix, a part the
// instrument lacks asked for with an amount, and a stop asked for alone. Each is read as the
// complaint it is, moves what the sound makes it with, and moves nothing else.

namespace kt
{
namespace
{
using test::loadedSound;
using test::pathValue;
using ComplaintsAsTyped = test::BankConversation;

double masterLevel (const juce::var& patch)
{
    return (double) patch.getProperty ("master_gain_db", 0.0);
}

// Slang, a slipped "too" and amount words around a complaint word are the complaint; a "to" before
// a word of excess is never the plain quality (the opposite way).
TEST_F (ComplaintsAsTyped, LooseWordingsOfAComplaintAreTheComplaint)
{
    const test::Lever cases[] = {
        { "fm_bass", "its muddy af", "Less muddy", "eq1.mid_gain", -1 },
        { "supersaw_lead", "its muddy af", "Less muddy", "eq1.mid_gain", -1 },
        { "fm_bass", "its really muddy", "Less muddy", "eq1.mid_gain", -1 },
        { "warm_pad", "to muddy", "Less muddy", "eq1.mid_gain", -1 },
        { "evolving_pad", "to washy", "Drier", "send.room", -1 },
        { "supersaw_lead", "to bright", "Darker", "filt.cutoff", -1 },
        { "warm_pad", "its a bit boomy", "Thinner", "eq1.mid_gain", -1 },
        { "acoustic_pluck", "to boomy", "Thinner", "body.mix", -1 },
    };
    for (const auto& c : cases)
        test::expectLever (*this, c);
}

// Boom is the low body of the sound around 100 to 250 Hz: a plucked string's body resonance comes
// down (not a low cut far below it), a sound with no body gets a cut there, and a resonator that is
// the whole sound (a marimba's bar) is left alone. Basses and drums keep their low shelf.
TEST_F (ComplaintsAsTyped, BoomComesDownWhereTheBodyRings)
{
    const std::vector<test::MovedAndKeptCase> cases = {
        { "nylon_pluck", "too boomy", { "body.mix" }, { "lowcut.cutoff", "string.damping" } },
        { "acoustic_pluck", "sounds boomy", { "body.mix" }, {} },
        { "soft_pluck", "too boomy", { "eq1.mid_gain" }, {} },
        { "marimba", "less boomy", { "eq1.mid_gain" }, { "bar.mix" } },
        { "membrane_tom", "too boomy", { "eq1.low_gain" }, {} },
    };
    test::playEachMovedAndKept (*this, cases);
    play ("soft_pluck", { "too boomy" });
    EXPECT_LT (pathValue (host.patch(), "eq1.mid_freq"), 250.0) << host.record.text;
}

// "It's overpowering the choir", "clashing with my vocal, push it back": the other part named is in
// the mix, no sound to look for, and the sound is turned down; a move of "it" said beside the
// complaint is no second step.
TEST_F (ComplaintsAsTyped, CoveringAnotherPartTurnsTheSoundDown)
{
    struct Case
    {
        const char* sound;
        const char* request;
    };
    const Case cases[] = {
        { "church_organ", "its overpowering the choir, tone it down" },
        { "church_organ", "its overpowering the choir" },
        { "warm_pad", "its drowning out my vocal" },
        { "poly_keys", "its overpowering the vocals" },
        { "evolving_pad", "its clashing with my vocal, push it back" },
        { "string_ensemble", "push it back a bit" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sound) + ": " + c.request);
        play (c.sound, { c.request });
        EXPECT_NE (answer.outcome, Outcome::refused) << answer.reply;
        EXPECT_FALSE (answer.reply.contains ("not understood")) << answer.reply;
        EXPECT_TRUE (host.record.title.contains ("Quieter")) << host.record.title;
        EXPECT_LT (masterLevel (host.patch()), masterLevel (loadedSound (c.sound)));
        EXPECT_EQ (test::partCount (host.patch()), test::partCount (loadedSound (c.sound)));
    }
    // "A bit" said after the other part still says how far.
    play ("string_ensemble", { "its burying the piano" });
    const double full = masterLevel (loadedSound ("string_ensemble")) - masterLevel (host.patch());
    play ("string_ensemble", { "its burying the piano a bit" });
    const double bit = masterLevel (loadedSound ("string_ensemble")) - masterLevel (host.patch());
    EXPECT_GT (bit, 0.0);
    EXPECT_LT (bit, full);
}

// A part the instrument has no module for, asked for with an amount ("a bit of shimmer"), gets the
// sentence that says so and what to ask instead, not the nearest part turned up; a sound whose own
// knob is called so keeps its knob.
TEST_F (ComplaintsAsTyped, AnAmountOfAMissingPartIsStillMissing)
{
    for (const auto* sound : { "evolving_pad", "warm_pad", "supersaw_lead", "church_organ" })
        for (const auto* request : { "add a bit of shimmer", "add some shimmer reverb", "add a touch of shimmer" })
        {
            SCOPED_TRACE (juce::String (sound) + ": " + request);
            play (sound, { request });
            EXPECT_TRUE (answer.reply.contains ("no shimmer reverb")) << answer.reply;
            EXPECT_EQ (juce::JSON::toString (host.patch()), juce::JSON::toString (loadedSound (sound)));
        }
    play ("shimmer_pad", { "add a touch of shimmer" });
    EXPECT_GT (test::knobOf (host.patch(), "macro1"), test::knobOf (loadedSound ("shimmer_pad"), "macro1")) << answer.reply;
}

// A description of the sound said alone ("sounds like a toy", "sounds cheap", "kinda fake and
// plasticky") is the complaint, made with what each sound has: a toy-like hit gets weight, a cheap
// organ its lower stop, a plastic pluck a body, vibrato and less grit but keeps its sharp pick.
// "Richer" is fuller, never a riser a slip away.
TEST_F (ComplaintsAsTyped, ADescriptionSaidAloneIsTheComplaint)
{
    const test::Lever cases[] = {
        { "snare_crack", "sounds like a toy", "Fatter", "bp.cutoff", -1 },
        { "membrane_tom", "sounds like a toy", "Fatter", "eq1.low_gain", +1 },
        { "church_organ", "sounds cheap", "More natural", "p16.level", +1 },
        { "poly_keys", "it sounds cheap", "More natural", "tri.unison", +1 },
        { "church_organ", "richer", "Fatter", "p16.level", +1 },
        { "nylon_pluck", "sounds kinda fake and plasticky", "More natural", "pick_comp.drive", -1 },
        { "acoustic_pluck", "sounds fake", "More natural", "body.mix", +1 },
    };
    for (const auto& c : cases)
        test::expectLever (*this, c);
    for (const auto* sound : { "nylon_pluck", "acoustic_pluck" })
        for (const auto* request : { "sounds plasticky", "it sounds a bit plasticky" })
    {
        play (sound, { request });
        EXPECT_TRUE (host.record.title.contains ("More natural")) << sound << ": " << request << ": " << answer.reply;
        EXPECT_EQ (pathValue (host.patch(), "aenv.attack"), pathValue (loadedSound (sound), "aenv.attack")) << sound << ": " << request;
    }
    play ("church_organ", { "richer" });
    EXPECT_EQ (test::modulesOfType (host.patch(), "ramp"), 0) << host.record.title;
}

// A drummer's click and a player's accents: a rimshot click is the sharper, shorter hit each drum
// can make, and harshness on the accented notes is the tone of the notes played hard (less of the
// velocity's opening where a route opens the filter, a darker tone where none does).
TEST_F (ComplaintsAsTyped, ClicksAndAccentsInPlayersWords)
{
    const test::Lever cases[] = {
        { "snare_crack", "add a rimshot click", "Punchier", "penv.decay", -1 },
        { "punch_kick", "add a rimshot click", "Punchier", "penv.decay", -1 },
        { "membrane_tom", "add a rimshot click", "Punchier", "aenv.attack", -1 },
        { "acid_bass", "its too harsh when i push the accents", "Darker", "filt.cutoff", -1 },
        { "poly_keys", "too harsh when i push the accents", "", "route.velocity>filt.cutoff", -1 },
    };
    for (const auto& c : cases)
        test::expectLever (*this, c);
}

// "Make it pulse in time like a trance gate", "pulse to the beat": a sound asked to pulse with the
// tempo gets a trance gate on its volume, the same as one asked for by name.
TEST_F (ComplaintsAsTyped, PulsingInTimeIsATranceGate)
{
    for (const auto* sound : { "evolving_pad", "warm_pad", "string_ensemble", "poly_keys" })
        for (const auto* request : { "make it pulse in time like a trance gate", "make it pulse to the beat", "pulse in time" })
        {
            SCOPED_TRACE (juce::String (sound) + ": " + request);
            play (sound, { request });
            EXPECT_NE (answer.outcome, Outcome::refused) << answer.reply;
            EXPECT_EQ (test::modulesOfType (host.patch(), "shapes"), test::modulesOfType (loadedSound (sound), "shapes") + 1);
            EXPECT_TRUE (host.record.title.contains ("volume")) << host.record.title;
        }
}

// Parts named in a drummer's or an organist's words: the rattle is the noise of the hit, "just"
// before a stop is that stop alone, a bigger cathedral is more of the room the organ is in.
TEST_F (ComplaintsAsTyped, PartsInPlayersWords)
{
    const test::Lever cases[] = {
        { "snare_crack", "less rattle", "", "snap.level", -1 },
        { "hand_clap", "less rattle", "", "noise.level", -1 },
        { "closed_hats", "less rattle", "", "hiss.level", -1 },
        { "church_organ", "just the 8 foot please", "P 8 alone", "p16.level", -1 },
        { "church_organ", "just the 16 foot", "P 16 alone", "p8.level", -1 },
        { "church_organ", "bigger cathedral", "", "cathedral.mix", +1 },
    };
    for (const auto& c : cases)
        test::expectLever (*this, c);
    play ("snare_crack", { "more body, less rattle" });
    EXPECT_FALSE (answer.reply.contains ("not understood")) << answer.reply;
    EXPECT_LT (pathValue (host.patch(), "snap.level"), pathValue (loadedSound ("snare_crack"), "snap.level"));
    EXPECT_GT (pathValue (host.patch(), "benv.decay"), pathValue (loadedSound ("snare_crack"), "benv.decay"));
    play ("church_organ", { "just the 8 foot please" });
    EXPECT_EQ (pathValue (host.patch(), "p8.level"), pathValue (loadedSound ("church_organ"), "p8.level"));
}
} // namespace
} // namespace kt
