#include "BankConversation.h"

// Requests on factory sounds that give a setting its value in passing ("over 2 octaves", "7
// voices") beside another change, and requests that name a part of a physical model by the
// player's word for it.

namespace kt
{
namespace
{
using test::loadedSound;
using test::paramIn;
using test::valueAt;

using SaidValues = test::BankConversation;

struct SetCase
{
    const char* sound;
    const char* request;
    std::vector<std::pair<const char*, const char*>> set; // "<id>.<param>" and the value it must hold
    std::vector<const char*> moved;                       // must change, to any value
};

void playEachSet (test::BankConversation& conversation, const std::vector<SetCase>& cases)
{
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sound) + ": " + c.request);
        conversation.play (c.sound, { c.request });
        ASSERT_TRUE (conversation.answer.handled) << conversation.answer.reply;
        const auto after = conversation.host.patch();
        for (const auto& [path, value] : c.set)
        {
            const juce::String p (path);
            const auto v = paramIn (after, p.upToFirstOccurrenceOf (".", false, false), p.fromFirstOccurrenceOf (".", false, false));
            if (v.isString())
                EXPECT_EQ (v.toString(), juce::String (value)) << path;
            else
                EXPECT_DOUBLE_EQ ((double) v, juce::String (value).getDoubleValue()) << path;
        }
        const auto before = loadedSound (c.sound);
        for (const auto* path : c.moved)
            EXPECT_NE (valueAt (after, path), valueAt (before, path)) << path << " did not move";
    }
}

// A named value and a number for another setting of the same part, said in one go, are both
// made: read as one change, the number was taken for which arpeggiator was meant ("only 1
// arpeggiator") or took the named value's place. A kind of sound named in a clause that is a
// change of its own ("more supersaw") is that change, not a sound to look for.
TEST_F (SaidValues, AValueAndANumberSaidTogetherAreBothMade)
{
    playEachSet (*this, {
        { "trance_gate_arp", "arp up over 2 octaves", { { "arp.mode", "up" }, { "arp.octaves", "2" } }, {} },
        { "trance_gate_arp", "arp down 3 octaves", { { "arp.mode", "down" }, { "arp.octaves", "3" } }, {} },
        { "trance_gate_arp", "arp random at 1/8", { { "arp.mode", "random" }, { "arp.division", "1/8" } }, {} },
        { "trance_gate_arp", "more supersaw, 7 voices", { { "saws.unison", "7" } }, { "saws.detune" } },
    });
}
// An interval said as where a source is tuned is its offset from the note played, counted in
// the interval's semitones and its way: not a step from where the source stands (the carrier at
// 18 semitones tuned "to an octave" plays 12 above the note, not 30).
TEST_F (SaidValues, AnIntervalASourceIsTunedToIsItsOffset)
{
    playEachSet (*this, {
        { "ring_bells", "tune the carrier to an octave", { { "car.semi", "12" } }, {} },
        { "ring_bells", "tune the carrier to two octaves", { { "car.semi", "24" } }, {} },
        { "ring_bells", "tune the carrier to a fifth", { { "car.semi", "7" } }, {} },
        { "church_bell", "tune the hum to an octave below", { { "hum.semi", "-12" } }, {} },
        { "chip_lead", "tune it to a fifth", { { "pulse.semi", "7" } }, {} },
    });
}
// A reason that says the notes are held makes "more sustain" the level kept while the key is
// down, said in the same clause or after a comma; without it, "more sustain" on a sound that dies
// away by itself is still its longer ring, and the level stays at 0.
TEST_F (SaidValues, AReasonOfHeldNotesMakesSustainTheHeldLevel)
{
    playEachSet (*this, {
        { "soft_pluck", "more sustain so i can hold notes", { { "aenv.sustain", "0.7" } }, {} },
        { "soft_pluck", "more sustain, i want to hold the notes", { { "aenv.sustain", "0.7" } }, {} },
        { "nylon_pluck", "more sustain so i can hold chords", { { "aenv.sustain", "0.7" } }, {} },
        { "soft_pluck", "more sustain", { { "aenv.sustain", "0" } }, { "aenv.decay" } },
        { "soft_pluck", "longer release so it rings when i let go", { { "aenv.sustain", "0" } }, { "aenv.release" } },
    });
}
// "Breath noise" is how sentences name a pipe's own noise: on pipes it is that setting, for an
// LFO, a controller or a step, not the noise generator that makes the chiff (read so, the words
// asked the chiff for a breath it does not have). A sound with no pipe keeps its noise generator.
TEST_F (SaidValues, ASettingSaidInItsSentenceWordsIsThatSetting)
{
    const struct
    {
        const char* sound;
        const char* request;
        const char* moved;
        const char* kept;
    } cases[] = {
        { "pan_pipes", "slow lfo on the breath noise", "route.lfo1>pipe.noise", "chiff.level" },
        { "pan_pipes", "less breath noise", "pipe.noise", "chiff.level" },
        { "pan_pipes", "breath noise 0.2", "pipe.noise", "chiff.level" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sound) + ": " + c.request);
        play (c.sound, { c.request });
        ASSERT_TRUE (answer.handled) << answer.reply;
        const auto before = loadedSound (c.sound);
        EXPECT_NE (test::pathValue (host.patch(), c.moved, 0.0), test::pathValue (before, c.moved, 0.0)) << c.moved;
        EXPECT_EQ (valueAt (host.patch(), c.kept), valueAt (before, c.kept)) << c.kept;
    }

    play ("chip_lead", { "add breath noise" });
    ASSERT_TRUE (answer.handled) << answer.reply;
    EXPECT_EQ (test::modulesOfType (host.patch(), "noise"), 1);
}
// A change only this patch reads (by the name of one of its knobs) followed by a likeness of
// where it heads is that change: read whole, the kind of sound in the likeness was taken for a
// value ("It is already a bell") or the request was refused. A likeness alone is still the
// kind-of-sound answer.
TEST_F (SaidValues, AKnobsChangeBeforeALikenessIsMade)
{
    const struct
    {
        const char* sound;
        const char* request;
        const char* knob;
        int way;
    } cases[] = {
        { "church_bell", "smaller bell like a hand bell", "macro1", -1 },
        { "church_bell", "bigger bell like big ben", "macro1", 1 },
        { "nylon_pluck", "smaller body like a ukulele", "macro2", -1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sound) + ": " + c.request);
        play (c.sound, { c.request });
        ASSERT_TRUE (answer.handled) << answer.reply;
        EXPECT_GT (c.way * (test::knobOf (host.patch(), c.knob) - test::knobOf (loadedSound (c.sound), c.knob)), 0.0);
    }

    play ("church_bell", { "like a hand bell" });
    EXPECT_FALSE (answer.handled);
    EXPECT_EQ (toJsonText (host.patch()), toJsonText (loadedSound ("church_bell")));
}
// A quality said of a source heard only through the resonator it strikes or plucks is the tone
// of what rings, not the source's level (read so, "more clang on the strike" only hit the bell
// harder). "More strike" without a quality is still the strike's level.
TEST_F (SaidValues, AQualityOfAnExciterIsTheToneOfWhatRings)
{
    test::playEachMovedAndKept (*this, {
        { "church_bell", "more clang on the strike", { "bell.bright" }, { "strike.level" } },
        { "church_bell", "brighter strike", { "bell.bright" }, { "strike.level" } },
        { "nylon_pluck", "darker burst", { "string.damping" }, { "burst.level" } },
        { "church_bell", "more strike", { "strike.level" }, { "bell.bright" } },
    });
}
// The beat heard between two tones is how far apart they are tuned: "beat more" on a bell whose
// hum plays one voice below it tunes the hum further off, not louder.
TEST_F (SaidValues, MoreBeatingTunesThePairFurtherApart)
{
    for (const auto* request : { "make the hum beat more", "more beating" })
    {
        SCOPED_TRACE (request);
        play ("church_bell", { request });
        ASSERT_TRUE (answer.handled) << answer.reply;
        const auto before = loadedSound ("church_bell");
        EXPECT_GT (std::abs (valueAt (host.patch(), "hum.fine")), std::abs (valueAt (before, "hum.fine")));
        EXPECT_EQ (valueAt (host.patch(), "hum.level"), valueAt (before, "hum.level"));
    }
}
} // namespace
} // namespace kt
