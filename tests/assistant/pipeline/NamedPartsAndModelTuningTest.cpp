#include "BankConversation.h"

#include <functional>

// Requests that name one part of a sound by its own word, or tune a sound whose note is set by a
// physical model rather than an oscillator, on factory sounds through the whole pipeline.

namespace kt
{
namespace
{
using test::valueAt;
using NamedPartsAndModelTuning = test::BankConversation;

struct SetTo
{
    const char* path;
    double value;
};

// A request on a factory sound as loaded, with the settings it must leave at these values.
struct SetToCase
{
    const char* sound;
    const char* request;
    std::vector<SetTo> after;
};

void playEachSettingTo (test::BankConversation& conversation, const std::vector<SetToCase>& cases,
                        const std::function<void (const juce::var&)>& alsoCheck = {})
{
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sound) + ": " + c.request);
        conversation.play (c.sound, { c.request });
        ASSERT_TRUE (conversation.answer.handled) << conversation.answer.reply;
        for (const auto& s : c.after)
            EXPECT_NEAR (valueAt (conversation.host.patch(), s.path), s.value, 1.0e-6) << s.path;
        if (alsoCheck)
            alsoCheck (conversation.host.patch());
    }
}

// An interval said with "pitch" or "tune it" moves every part that sets the note: the string or
// the pipe of a physical model, the strike, the hum and the bell's resonator alike, as the plain
// "octave down" does.
TEST_F (NamedPartsAndModelTuning, AnIntervalMovesWhatSetsTheNote)
{
    playEachSettingTo (*this, {
        { "nylon_pluck", "pitch down an octave", { { "string.tune", -12.0 } } },
        { "nylon_pluck", "pitch it up 2 semitones", { { "string.tune", 2.0 } } },
        { "pan_pipes", "pitch down an octave", { { "pipe.tune", -12.0 } } },
        { "nylon_pluck", "tune it up a fifth", { { "string.tune", 7.0 } } },
        { "church_bell", "tune it down a fifth", { { "strike.semi", -7.0 }, { "hum.semi", -7.0 }, { "bell.tune", -7.0 } } },
        { "chip_lead", "tune it down a fourth", { { "pulse.semi", -5.0 } } },
        // The plain step keeps its own reading: one semitone.
        { "chip_lead", "tune it down", { { "pulse.semi", -1.0 } } },
    });
}

// "Longer ring" on a sound with no ring modulator: the ring is how long the sound rings on, the
// resonator's or the string's decay as well as the envelope's.
TEST_F (NamedPartsAndModelTuning, TheRingOfASoundIsItsLength)
{
    test::playEachMovedAndKept (*this, {
        { "church_bell", "longer ring", { "bell.decay" }, { "strike.level", "hum.level" } },
        { "church_bell", "shorter ring", { "bell.decay", "aenv.decay" }, { "strike.level" } },
        { "nylon_pluck", "longer ring please", { "string.decay" }, { "burst.level" } },
    });
}

// A part whose three-letter name cuts the word said for it ("car" for the carrier) is that part;
// the numbers said go to it.
TEST_F (NamedPartsAndModelTuning, AShortNameStandsForTheWordItCuts)
{
    playEachSettingTo (*this, {
        { "ring_bells", "carrier fine -30", { { "car.fine", -30.0 } } },
        { "ring_bells", "carrier an octave up", { { "car.octave", 1.0 }, { "tri.octave", 0.0 } } },
        { "fm_bass", "carrier an octave up", { { "car.octave", 1.0 } } },
        { "ring_lead", "carrier fine +10", { { "car.fine", 10.0 } } },
    });
    test::playEachMovedAndKept (*this, { { "ring_bells", "lower the carrier", { "car.level" }, { "tri.level" } } });
}

// More or less of a part called by its own name, with words beside it that say why: the part
// named moves, not the first of its kind.
TEST_F (NamedPartsAndModelTuning, ThePartNamedMovesNotTheFirstOfItsKind)
{
    test::playEachMovedAndKept (*this, {
        { "church_bell", "less hum its booming", { "hum.level" }, { "strike.level" } },
        { "church_bell", "more hum please its thin", { "hum.level" }, { "strike.level" } },
        { "ring_bells", "less car buzzing", { "car.level" }, { "tri.level" } },
        { "ring_bells", "less tri its buzzing", { "tri.level" }, { "car.level" } },
    });
}

// A quality said as the adjective of a knob's name ("more metallic" where a knob is called Metal,
// "more airy" beside an Air knob) turns that knob, the designer's lever for it, rather than
// adding an effect the knob does not touch.
TEST_F (NamedPartsAndModelTuning, TheAdjectiveOfAKnobsNameTurnsIt)
{
    struct Case
    {
        const char* sound;
        const char* request;
        const char* knob;
    };
    const Case cases[] = {
        { "ring_bells", "more metallic", "macro1" },
        { "pan_pipes", "more airy", "macro1" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sound) + ": " + c.request);
        const auto loaded = test::loadedSound (c.sound);
        play (c.sound, { c.request });
        ASSERT_TRUE (answer.handled) << answer.reply;
        EXPECT_GT (test::knobOf (host.patch(), c.knob), test::knobOf (loaded, c.knob));
        EXPECT_EQ (test::modulesOfType (host.patch(), "drive"), test::modulesOfType (loaded, "drive"));
    }
}

// "Make aftertouch add breath": a controller that adds a setting is a route from it into that
// setting, as "aftertouch to breath" is.
TEST_F (NamedPartsAndModelTuning, AControllerThatAddsASettingIsARoute)
{
    struct Case
    {
        const char* sound;
        const char* request;
        const char* from;
        const char* to;
    };
    const Case cases[] = {
        { "pan_pipes", "make aftertouch add breath", "aftertouch", "pipe.breath" },
        { "warm_pad", "make velocity add brightness", "velocity", "filt.cutoff" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sound) + ": " + c.request);
        play (c.sound, { c.request });
        ASSERT_TRUE (answer.handled) << answer.reply;
        EXPECT_GT (test::routeAmount (host.patch(), c.from, c.to), 0.0);
    }
}

// "More reed" on a pipe: the word names the pipe and a setting of it, and the setting is what
// more of it means; the source's own name keeps its level.
TEST_F (NamedPartsAndModelTuning, ASourceWordThatIsItsSettingMovesTheSetting)
{
    test::playEachMovedAndKept (*this, {
        { "pan_pipes", "more reed", { "pipe.reed" }, { "pipe.level" } },
        { "pan_pipes", "less reed", { "pipe.reed" }, { "pipe.level" } },
        { "pan_pipes", "more pipe", { "pipe.level" }, { "pipe.reed" } },
    });
}

// "More chiff on the attack": where in the note a named source sounds is no setting of it; the
// source itself gets more or less. An envelope named so keeps its attack.
TEST_F (NamedPartsAndModelTuning, WhereASourceSoundsIsNoSettingOfIt)
{
    test::playEachMovedAndKept (*this, {
        { "pan_pipes", "more chiff on the attack", { "chiff.level" }, { "cenv.attack", "pipe.level" } },
        { "pan_pipes", "less chiff at the start", { "chiff.level" }, { "cenv.attack" } },
        { "nylon_pluck", "more burst on the attack", { "burst.level" }, { "benv.attack" } },
        // A quality's own phrase keeps its reading: more click on a kick is a punchier kick.
        { "deep_kick", "more click on the attack", { "penv.decay" }, { "click.level" } },
    });
}

// The oscillator into a ring modulator's second input, called by its own name, is detuned by its
// fine tuning as it is when called the modulator, by the cents said; the other input keeps the
// unison detune.
TEST_F (NamedPartsAndModelTuning, TheRingModulatorsSecondInputDetunesFinely)
{
    playEachSettingTo (*this, {
        { "ring_bells", "detune the carrier by 10 cents", { { "car.fine", -10.0 } } },
        { "ring_bells", "detune the modulator by 10 cents", { { "car.fine", -10.0 } } },
        { "ring_lead", "detune the car by 5 cents", { { "car.fine", 5.0 } } },
    },
                       // No unison copies, which would blur the ratio of the two inputs.
                       [] (const juce::var& patch) { EXPECT_LE (valueAt (patch, "car.unison"), 1.0); });
    play ("ring_bells", { "detune the tri" });
    EXPECT_GT (valueAt (host.patch(), "tri.unison"), 1.0);
}

// "Thinner pulse more nasal": a change that opens with a comparative of its own ends where more
// or less begins another, and both are made; the part named keeps its level.
TEST_F (NamedPartsAndModelTuning, AComparativeThenMoreIsTwoChanges)
{
    test::playEachMovedAndKept (*this, {
        { "chip_lead", "thinner pulse more nasal", { "pulse.pw" }, { "pulse.level" } },
        { "warm_pad", "darker pad less reverb", { "filt.cutoff", "room_verb.mix" }, {} },
    });
}
} // namespace
} // namespace kt
