#include "BankConversation.h"

// Settings said by a value, a unit or which part: an ordinal picks that one among modules of the
// same kind, a level said in dB is a gain, "less detune" where each oscillator plays one voice is
// less of the fine offset heard as the beat, less distortion is the fold or drive the patch has,
// a reason said after the change is no part to look for, and a vibrato's rate moves in steps a
// player would take.

namespace kt
{
namespace
{
using test::loadedSound;
using test::pathValue;
using SettingsByValue = test::BankConversation;

struct ValueCase
{
    const char* sound;
    const char* request;
    std::vector<std::pair<const char*, double>> set; // "<id>.<param>" and the value it must come to
    std::vector<const char*> kept;                   // must stay as loaded
};

void playEachValue (test::BankConversation& t, const std::vector<ValueCase>& cases)
{
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sound) + ": " + c.request);
        t.play (c.sound, { c.request });
        ASSERT_NE (t.answer.outcome, Outcome::refused) << t.answer.reply;
        const auto before = loadedSound (c.sound);
        const auto after = t.host.patch();
        for (const auto& [path, value] : c.set)
            EXPECT_NEAR (pathValue (after, path, 0.0), value, 1e-3) << path << ": " << t.host.record.title;
        for (const auto* path : c.kept)
            EXPECT_EQ (pathValue (after, path, 0.0), pathValue (before, path, 0.0)) << path << " moved";
    }
}

// "The second saw" where the first oscillator is called Saw is the second of the saws, not the
// one whose name was said with the number; so too "2nd", "other" and "osc 2", on sounds whose
// oscillators are named each way (Saw and Saw2, Saw and Oct, Saws and Top, Saw and Pulse).
TEST_F (SettingsByValue, AnOrdinalPicksThatModuleAmongItsKind)
{
    playEachValue (*this, {
        { "brass_section", "drop the second saw an octave", { { "saw2.octave", -1 } }, { "saw.octave" } },
        { "brass_section", "2nd saw down an octave", { { "saw2.octave", -1 } }, { "saw.octave" } },
        { "brass_section", "take the other saw down an octave", { { "saw2.octave", -1 } }, { "saw.octave" } },
        { "string_ensemble", "second saw down an octave", { { "oct.octave", 0 } }, { "saw.octave" } },
        { "supersaw_lead", "drop the second saw an octave", { { "top.octave", 0 } }, { "saws.octave" } },
        { "warm_pad", "osc 2 down an octave", { { "pulse.octave", -1 } }, { "saw.octave" } },
    });
}

// A linear level said in dB is a gain, as a fader reads: 6 dB down halves it, 3 dB up is some 1.41
// times, "-6 dB" alone is half of full. Sources of each kind: an oscillator, a wavetable, a
// string, a noise.
TEST_F (SettingsByValue, ALevelSaidInDecibelsIsAGain)
{
    playEachValue (*this, {
        { "growl_bass", "sub level down 6db", { { "sub.level", 0.4 * 0.501187 } }, { "wt.level" } },
        { "growl_bass", "turn the wavetable level down 6 db", { { "wt.level", 0.7 * 0.501187 } }, { "sub.level" } },
        { "warm_pad", "saw level up 3db", { { "saw.level", 0.45 * 1.412538 } }, { "pulse.level" } },
        { "church_bell", "hum level -6 dB", { { "hum.level", 0.501187 } }, { "strike.level" } },
        { "solo_violin", "string level down 3 db", { { "str.level", 0.8 * 0.707946 } }, {} },
        { "hand_clap", "noise level down 6db", { { "noise.level", 0.7 * 0.501187 } }, {} },
    });
}

// "Less detune" where each oscillator plays one voice is the one tuned away brought back toward
// the others (half as near): a detune added to an oscillator with no unison copies would do
// nothing but was what came out, and a complaint of the beat said before it is the same ask.
TEST_F (SettingsByValue, LessDetuneOfSingleVoicesIsLessOfTheirFineOffset)
{
    playEachValue (*this, {
        { "church_bell", "the hum is beating too much, detune it less", { { "hum.fine", -4 } }, { "strike.detune", "strike.fine", "hum.detune", "hum.level" } },
        { "church_bell", "less detune on the hum", { { "hum.fine", -4 } }, { "hum.detune" } },
        { "church_bell", "detune it less", { { "hum.fine", -4 } }, { "strike.detune" } },
        { "metal_cowbell", "detune sq2 less", { { "sq2.fine", -15 } }, { "sq2.detune", "sq1.fine" } },
    });
}

// Less distortion where the patch has no drive is less of what folds or drives the wave inside
// another module; a refusal said there was no drive.
TEST_F (SettingsByValue, LessDistortionIsTheFoldThePatchHas)
{
    playEachValue (*this, {
        { "growl_bass", "too much distortion", { { "wt.warp_amount", 0.15 } }, { "wt.level" } },
        { "growl_bass", "less distortion", { { "wt.warp_amount", 0.15 } }, {} },
    });
}

// A reason said after the change with no comma is no part to find ("out" is the output module's
// name): the change is made as it is without the reason.
TEST_F (SettingsByValue, AReasonAfterTheChangeNamesNoPart)
{
    for (const auto& [sound, request, plain] : std::vector<std::tuple<const char*, const char*, const char*>> {
             { "church_bell", "shorter decay its washing everything out", "shorter decay" },
             { "warm_pad", "shorter release its smearing everything out", "shorter release" },
             { "supersaw_lead", "less reverb its washing out the lead", "less reverb" },
         })
        test::expectSaidAsPlain (*this, sound, plain, request);
}

// "Faster vibrato" stays in a player's range: a step of a vibrato's rate is a fifth of it, not
// half again (a violin at 6 Hz went to 9).
TEST_F (SettingsByValue, AVibratoRateStepsInAPlayersRange)
{
    playEachValue (*this, {
        { "solo_violin", "faster vibrato", { { "vib.rate", 7.2 } }, {} },
        { "solo_violin", "slower vibrato", { { "vib.rate", 5.0 } }, {} },
        { "supersaw_lead", "faster vibrato", { { "vib.rate", 6.24 } }, {} },
        { "string_ensemble", "slower vibrato", { { "bow.rate", 5.0 / 1.2 } }, {} },
    });
}

// A vibrato's depth said as a value is the amount of the route from its LFO to the pitch, its
// way kept: an LFO has no depth of its own, and the refusal said so.
TEST_F (SettingsByValue, AVibratoDepthSaidIsItsRouteAmount)
{
    playEachValue (*this, {
        { "solo_violin", "vibrato depth 0.1", { { "route.vib>str.tune", 0.1 } }, { "vib.rate" } },
        { "supersaw_lead", "vibrato depth 0.05", { { "route.vib>saws.pitch", 0.05 } }, {} },
        { "string_ensemble", "set the vibrato depth to 0.1", { { "route.bow>saw.pitch", 0.1 } }, {} },
        { "square_lead", "vibrato depth 20%", { { "route.vib>sq.pitch", 0.2 } }, {} },
    });
}

// Settings said with a player's words and a value beside an added part: "fewer" is less, a time
// in milliseconds or seconds with an added delay is the time it keeps (not the three hundredth
// delay), half of an effect is half of it, wanting to play chords on a one-voice sound makes it
// polyphonic.
TEST_F (SettingsByValue, WordsAndValuesBesideTheSetting)
{
    playEachValue (*this, {
        { "supersaw_lead", "fewer unison voices", { { "saws.unison", 5 } }, {} },
        { "fm_bell", "add delay 300 ms", { { "delay1.time", 300 } }, {} },
        { "chord_stab", "add a 0.5 s delay", { { "delay1.time", 500 } }, {} },
    });
    // Half of an effect is half of how much of it is heard: its send 6 dB down, or its mix halved;
    // "half the reverb" added a second reverb, and taking half out was a step of every setting.
    playEachValue (*this, {
        { "warm_pad", "remove half the reverb", { { "send.room", -8.0 - 6.0206 } }, { "room_verb.size", "room_verb.mix" } },
        { "warm_pad", "half the reverb", { { "send.room", -8.0 - 6.0206 } }, { "room_verb.size" } },
        { "supersaw_lead", "remove half the reverb", { { "fxverb.mix", 0.1 } }, { "fxverb.size" } },
        { "hand_clap", "take out half the reverb", { { "room.mix", 0.1 } }, { "room.size" } },
    });
    for (const auto* sound : { "solo_violin", "acid_bass", "growl_bass" })
        for (const auto* request : { "i want to play chords with it", "let me play chords" })
        {
            SCOPED_TRACE (juce::String (sound) + ": " + request);
            play (sound, { request });
            EXPECT_EQ (host.patch().getProperty ("voice", {}).getProperty ("mode", {}).toString(), "poly") << answer.reply;
        }
}
} // namespace
} // namespace kt
