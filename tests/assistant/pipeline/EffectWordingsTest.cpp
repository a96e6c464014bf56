#include "BankConversation.h"

#include <cmath>

// How players ask for the effects a sound has or lacks, in the words of a studio rather than the
// settings' names: a compressor's ratio as its panel prints it ("4:1", "4 to 1"); "add more" of an
// effect the sound has, in its chain or on a send, is more of that one; a sound drenched in an
// effect is much more of it, and a complaint that it drowns in one is less; bone dry is no
// reverb; a verb of two words said around the effect ("pull the reverb back") is that verb;
// "it needs more repeats" is more repeats; glue is compression and chorusing is chorus; an
// effect that "has to go" is taken out; the mix of an effect on a send, turned up or down, is
// how much the send takes; bitcrushing is the crushing drive; "the reverb should be bigger" is a
// bigger reverb, larger as bigger, and the reverb's tail is the reverb's own length; halving or
// doubling an effect is half or twice as much of it, a send's as 6 dB; a note length asked with
// a delay the sound has is that delay's; an effect made subtler, or put back a bit, is less of it,
// and more of the wet signal is a wetter sound.
// Each wording
// runs through the whole pipeline on sounds of different build and must do what the plain
// request does.

namespace kt
{
namespace
{
using changes::dispatch::countOfType;
using test::expectLever;
using test::Lever;
using test::loadedSound;
using test::pathValue;

using EffectWordings = test::BankConversation;

struct SetTo
{
    const char* sound;
    const char* request;
    const char* path; // "<id>.<param>"
    double value;
};

void expectSetTo (EffectWordings& t, const SetTo& c)
{
    SCOPED_TRACE (juce::String (c.sound) + ": " + c.request);
    t.play (c.sound, { c.request });
    EXPECT_NE (t.answer.outcome, Outcome::refused) << t.answer.reply;
    EXPECT_NEAR (pathValue (t.host.patch(), c.path), c.value, 1e-6) << t.host.record.title;
}

// A ratio said with its ":1" or "to 1" is the ratio, whether the setting is named or only the
// compressor is (whose usual setting, the threshold, is in dB and must stay where it was).
TEST_F (EffectWordings, ARatioSaidAsItIsPrintedSetsTheRatio)
{
    const SetTo cases[] = {
        { "chord_stab", "compressor ratio 4:1", "pump.ratio", 4.0 },
        { "chord_stab", "ratio 4 to 1", "pump.ratio", 4.0 },
        { "chord_stab", "set the compressor to 4:1", "pump.ratio", 4.0 },
        { "chord_stab", "4:1 compression", "pump.ratio", 4.0 },
        { "acoustic_pluck", "comp ratio 4:1", "glue.ratio", 4.0 },
        { "acoustic_pluck", "compressor at 2:1", "glue.ratio", 2.0 },
        { "fm_bass", "4 to 1 ratio", "glue.ratio", 4.0 },
        { "fm_bass", "set the ratio to 8:1", "glue.ratio", 8.0 },
        { "digital_pluck", "compressor 6:1", "glue.ratio", 6.0 },
        // Said with the verb: compress it at a ratio.
        { "chord_stab", "compress it at 3:1", "pump.ratio", 3.0 },
        { "fm_bass", "compress to 6:1", "glue.ratio", 6.0 },
    };
    for (const auto& c : cases)
    {
        expectSetTo (*this, c);
        const auto id = juce::String (c.path).upToFirstOccurrenceOf (".", false, false);
        EXPECT_EQ (pathValue (host.patch(), id + ".threshold"), pathValue (loadedSound (c.sound), id + ".threshold"))
            << c.sound << ": " << c.request;
    }
}

struct Kind
{
    const char* sound;
    const char* request;
    const char* type; // an effect type
    int added;        // how many more of that type the patch holds after the request
};

void expectKinds (EffectWordings& t, const Kind& c)
{
    SCOPED_TRACE (juce::String (c.sound) + ": " + c.request);
    t.play (c.sound, { c.request });
    EXPECT_NE (t.answer.outcome, Outcome::refused) << t.answer.reply;
    EXPECT_EQ (countOfType (t.host.patch(), c.type) - countOfType (loadedSound (c.sound), c.type), c.added)
        << t.host.record.title;
}

// "Add more" of an effect the sound has is that one turned up, on a send as in the chain; a
// second room or echo in the chain would leave the one the player hears as it was.
TEST_F (EffectWordings, AddMoreOfAnEffectTheSoundHasTurnsThatOneUp)
{
    const Lever moves[] = {
        { "bowed_cello", "add more reverb", "", "send.room", +1 },
        { "fm_bell", "can you add a bit more reverb", "", "send.room", +1 },
        { "soft_pluck", "add more delay", "", "send.echo", +1 },
        { "acid_bass", "add some more delay", "", "send.echo", +1 },
        { "brass_section", "add more reverb", "", "room.mix", +1 },
        { "poly_keys", "add more chorus", "", "chor.mix", +1 },
    };
    for (const auto& c : moves)
        expectLever (*this, c);
    const Kind kinds[] = {
        { "bowed_cello", "add more reverb", "reverb", 0 },
        { "soft_pluck", "add more delay", "delay", 0 },
        // Where the sound has none, "add more" is one added.
        { "rubber_bass", "add more reverb", "reverb", 1 },
        { "fm_bell", "add more chorus", "chorus", 1 },
    };
    for (const auto& c : kinds)
        expectKinds (*this, c);
}

TEST_F (EffectWordings, DrenchedAndBoneDryAreAmountsOfTheEffect)
{
    const Lever moves[] = {
        { "brass_section", "drown it in reverb", "", "room.mix", +1 },
        { "bowed_cello", "drenched in reverb", "", "send.room", +1 },
        { "acid_bass", "drench it in delay", "", "send.echo", +1 },
        // Said of how it sounds now, the same words are a complaint.
        { "solo_violin", "it's drowning in reverb", "", "hall.mix", -1 },
        { "fm_bell", "it is drenched in reverb", "", "send.room", -1 },
        { "soft_pluck", "the lead is swimming in delay", "", "send.echo", -1 },
    };
    for (const auto& c : moves)
        expectLever (*this, c);
    const Kind kinds[] = {
        { "brass_section", "bone dry", "reverb", -1 },
        { "bowed_cello", "fully dry please", "reverb", -1 },
        { "glass_bells", "dry it up completely", "reverb", -1 },
        { "solo_violin", "zero reverb", "reverb", -1 },
        { "acid_bass", "zero delay", "delay", -1 },
    };
    for (const auto& c : kinds)
        expectKinds (*this, c);
}

TEST_F (EffectWordings, AVerbSaidAroundTheEffectIsThatVerb)
{
    const Lever moves[] = {
        { "brass_section", "pull the reverb back", "", "room.mix", -1 },
        { "fm_bell", "dial the reverb back a bit", "", "send.room", -1 },
        { "acid_bass", "back the delay off", "", "send.echo", -1 },
        { "glass_bells", "cut the delay back", "", "chime.mix", -1 },
        { "poly_keys", "pull the chorus back", "", "chor.mix", -1 },
        { "acid_bass", "dial the drive back", "", "dist.drive", -1 },
    };
    for (const auto& c : moves)
        expectLever (*this, c);
}

TEST_F (EffectWordings, WhatTheSoundNeedsAndWhatHasToGo)
{
    const Lever moves[] = {
        { "soft_pluck", "it needs more repeats", "", "echo_delay.feedback", +1 },
        { "glass_bells", "it needs more repeats", "", "chime.feedback", +1 },
        { "arp_pluck", "it needs less feedback", "", "pp.feedback", -1 },
        { "chord_stab", "more glue", "", "pump.ratio", +1 },
        { "fm_bass", "a bit more glue", "", "glue.ratio", +1 },
        { "poly_keys", "more chorusing", "", "chor.mix", +1 },
        { "string_ensemble", "less chorusing", "", "ens.mix", -1 },
    };
    for (const auto& c : moves)
        expectLever (*this, c);
    const Kind kinds[] = {
        { "arp_pluck", "the delay has to go", "delay", -1 },
        { "soft_pluck", "the delay has to go", "delay", -1 },
        { "bowed_cello", "the reverb needs to go", "reverb", -1 },
        { "warm_pad", "that chorus must go", "chorus", -1 },
        // More chorusing on a sound with none is a chorus added, not its oscillators detuned.
        { "rubber_bass", "more chorusing", "chorus", 1 },
    };
    for (const auto& c : kinds)
        expectKinds (*this, c);
    // What the sound needs in a place of the sound ("up top") is the quality there, not the knob
    // of that name turned to its end.
    for (const char* request : { "needs more air up top", "i need more air up top" })
    {
        SCOPED_TRACE (request);
        play ("glass_pad", { request });
        EXPECT_GT (pathValue (host.patch(), "air_eq.high_gain"), pathValue (loadedSound ("glass_pad"), "air_eq.high_gain"));
        EXPECT_EQ (pathValue (host.patch(), "macro.macro2"), pathValue (loadedSound ("glass_pad"), "macro.macro2"));
    }
    // Going somewhere is not going away: the words only take an effect out where they end it.
    play ("arp_pluck", { "the delay has to go faster" });
    EXPECT_EQ (countOfType (host.patch(), "delay"), 1);
}

TEST_F (EffectWordings, TheMixOfAnEffectOnASendIsTheSendsLevel)
{
    const Lever moves[] = {
        { "soft_pluck", "more delay mix", "", "send.echo", +1 },
        { "acid_bass", "less delay mix", "", "send.echo", -1 },
        { "bowed_cello", "more reverb mix", "", "send.room", +1 },
        { "warm_pad", "turn the reverb mix down a bit", "", "send.room", -1 },
        // In the chain the effect's own mix is the wet sound.
        { "arp_pluck", "more delay mix", "", "pp.mix", +1 },
    };
    for (const auto& c : moves)
        expectLever (*this, c);
    // The send's effect itself stays fully wet, and the other send is left as it was.
    play ("soft_pluck", { "more delay mix" });
    EXPECT_EQ (pathValue (host.patch(), "echo_delay.mix"), 1.0);
    EXPECT_EQ (pathValue (host.patch(), "send.room"), pathValue (loadedSound ("soft_pluck"), "send.room"));
    // A mix said as a number is that setting.
    expectSetTo (*this, { "soft_pluck", "delay mix 50%", "echo_delay.mix", 0.5 });
}

TEST_F (EffectWordings, BitcrushingIsTheCrushingDrive)
{
    const char* const requests[] = { "some bitcrushing", "add a bitcrusher" };
    for (const char* sound : { "brass_section", "fm_bell" })
        for (const char* request : requests)
        {
            SCOPED_TRACE (juce::String (sound) + ": " + request);
            play (sound, { request });
            EXPECT_NE (answer.outcome, Outcome::refused) << answer.reply;
            EXPECT_EQ (countOfType (host.patch(), "drive"), countOfType (loadedSound (sound), "drive") + 1);
            EXPECT_TRUE (host.record.title.contains ("bitcrusher")) << host.record.title;
        }
}

TEST_F (EffectWordings, WhatTheEffectShouldBeAndItsTail)
{
    const Lever moves[] = {
        { "bowed_cello", "the reverb should be bigger", "", "room_verb.size", +1 },
        { "solo_violin", "the reverb needs to be bigger", "", "hall.size", +1 },
        { "bowed_cello", "larger reverb", "", "room_verb.size", +1 },
        { "brass_section", "make the reverb larger", "", "room.size", +1 },
        { "bowed_cello", "the room should be bigger", "", "room_verb.size", +1 },
        { "fm_bell", "longer reverb tail", "", "room_verb.size", +1 },
        { "brass_section", "longer reverb tail", "", "room.size", +1 },
        { "solo_violin", "shorter tail on the reverb", "", "hall.size", -1 },
        { "glass_bells", "the tail of the reverb should be longer", "", "hall.size", +1 },
        // The same order of words for another setting and another quality.
        { "bowed_cello", "the attack should be slower", "", "aenv.attack", +1 },
        { "soft_pluck", "the delay should be quieter", "", "send.echo", -1 },
    };
    for (const auto& c : moves)
        expectLever (*this, c);
    const Kind kinds[] = {
        { "bowed_cello", "the reverb should be bigger", "reverb", 0 },
        { "fm_bell", "longer reverb tail", "reverb", 0 },
    };
    for (const auto& c : kinds)
        expectKinds (*this, c);
    // A tail said of no reverb stays the notes' own release.
    play ("brass_section", { "longer tail" });
    EXPECT_EQ (pathValue (host.patch(), "room.size"), pathValue (loadedSound ("brass_section"), "room.size"));
}

TEST_F (EffectWordings, HalvingOrDoublingAnEffectIsHalfOrTwiceAsMuch)
{
    struct Factor
    {
        const char* sound;
        const char* request;
        const char* path;
        double factor; // the setting after, as a share of before (a level in dB: the dB added)
        bool decibels;
    };
    const Factor cases[] = {
        { "brass_section", "halve the reverb", "room.mix", 0.5, false },
        { "brass_section", "double the reverb", "room.mix", 2.0, false },
        { "poly_keys", "double the chorus", "chor.mix", 2.0, false },
        { "glass_bells", "halve the delay feedback", "chime.feedback", 0.5, false },
        { "bowed_cello", "halve the reverb", "send.room", -6.0206, true },
        { "soft_pluck", "double the reverb", "send.room", 6.0206, true },
        { "fm_bell", "halve the volume", "out.level", -6.0206, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sound) + ": " + c.request);
        play (c.sound, { c.request });
        ASSERT_NE (answer.outcome, Outcome::refused) << answer.reply;
        const double before = pathValue (loadedSound (c.sound), c.path);
        const double after = pathValue (host.patch(), c.path);
        EXPECT_NEAR (after, c.decibels ? before + c.factor : before * c.factor, 1e-3) << host.record.title;
    }
    // The effect on the send keeps running fully wet.
    play ("bowed_cello", { "halve the reverb" });
    EXPECT_EQ (pathValue (host.patch(), "room_verb.mix"), 1.0);
}

TEST_F (EffectWordings, ANoteLengthAskedWithADelayTheSoundHasIsThatDelays)
{
    struct Timed
    {
        const char* sound;
        const char* request;
        const char* id; // the delay that keeps the time
        const char* division;
        int added; // delays added
    };
    const Timed cases[] = {
        { "arp_pluck", "add a 1/16 delay", "pp", "1/16", 0 },
        { "glass_bells", "add an 1/8 delay", "chime", "1/8", 0 },
        { "soft_pluck", "add a 1/16 delay", "echo_delay", "1/16", 0 },
        { "acid_bass", "add a dotted 1/16 delay", "echo_delay", "1/16 D", 0 },
        // A second one is asked as such; a sound with none gets one.
        { "arp_pluck", "add another 1/16 delay", "delay1", "1/16", 1 },
        { "rubber_bass", "add a 1/16 delay", "delay1", "1/16", 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sound) + ": " + c.request);
        play (c.sound, { c.request });
        ASSERT_NE (answer.outcome, Outcome::refused) << answer.reply;
        EXPECT_EQ (test::paramIn (host.patch(), c.id, "division").toString(), juce::String (c.division)) << host.record.title;
        EXPECT_EQ (countOfType (host.patch(), "delay") - countOfType (loadedSound (c.sound), "delay"), c.added);
    }
    // The delay there keeps its level: only its time was asked.
    play ("arp_pluck", { "add a 1/16 delay" });
    EXPECT_EQ (pathValue (host.patch(), "pp.mix"), pathValue (loadedSound ("arp_pluck"), "pp.mix"));
}

TEST_F (EffectWordings, ASubtlerEffectAndTheWetSignal)
{
    const Lever moves[] = {
        { "snare_crack", "make the distortion a bit subtler", "", "crack.drive", -1 },
        { "bowed_cello", "subtler reverb please", "", "send.room", -1 },
        { "acid_bass", "make the distortion subtler", "", "dist.drive", -1 },
        { "brass_section", "subtler reverb", "", "room.mix", -1 },
        { "poly_keys", "make the chorus more subtle", "", "chor.mix", -1 },
        { "bowed_cello", "more of the wet signal", "", "send.room", +1 },
        { "brass_section", "more wet signal", "", "room.mix", +1 },
        { "soft_pluck", "increase the wet", "", "send.room", +1 },
        { "brass_section", "more reverb level", "", "room.mix", +1 },
        { "fm_bell", "reverb volume down", "", "send.room", -1 },
        // An effect put back or off a bit is less of it, not more.
        { "acid_bass", "drive back a bit", "", "dist.drive", -1 },
        { "snare_crack", "distortion off a bit", "", "crack.drive", -1 },
        { "soft_pluck", "the delay back a little", "", "send.echo", -1 },
        { "brass_section", "reverb back a touch", "", "room.mix", -1 },
    };
    for (const auto& c : moves)
        expectLever (*this, c);
}
} // namespace
} // namespace kt
