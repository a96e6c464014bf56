#include "BankConversation.h"

// Requests that read like something missing but that the patch can do, refusals that say what to
// do instead, and questions answered from the patch, on factory sounds through the whole pipeline.

namespace kt
{
namespace
{
using test::loadedSound;
using DoableAsks = test::BankConversation;

// The number at "id.param" (a module's or an effect's, on a send too); NaN when the patch has no
// such setting stored.
double numberAt (const juce::var& patch, const juce::String& path)
{
    const auto value = test::paramIn (patch, path.upToFirstOccurrenceOf (".", false, false),
                                      path.fromFirstOccurrenceOf (".", false, false));
    return value.isVoid() ? std::nan ("") : (double) value;
}

// Each request is done, not refused: the setting named moves the way given (+1 up, -1 down, 0:
// the effect that holds it is gone); a path of an effect the sound lacks ("eq1.high_gain") must
// be there after.
TEST_F (DoableAsks, DoneWhereThePatchCanDoIt)
{
    struct Case
    {
        const char* sound;
        const char* request;
        const char* path;
        int way;
    };
    const Case cases[] = {
        // The highs and the lows are in the sound with or without an EQ: one is added to cut them.
        { "chord_stab", "tame the highs a bit", "eq1.high_gain", -1 },
        { "fm_bell", "less treble", "eq1.high_gain", -1 },
        { "chord_stab", "less lows", "eq1.low_gain", -1 },
        // A quality's word said of the part it works on.
        { "sub_bass", "punchier attack", "aenv.attack", -1 },
        // A held note that should keep sounding: the sustain level, not a longer decay.
        { "digital_pluck", "make it sustain while i hold the key", "aenv.sustain", 1 },
        // All the way dry: the reverb goes, not a step less of it.
        { "perc_organ", "dry it out completely", "room_verb.mix", 0 },
        // A mode of an effect the sound lacks, said as a verb: that effect is added in that mode.
        { "digital_pluck", "bitcrush it a bit", "drive1.drive", 1 },
        // A drum damped like a taped head: more damping and a shorter ring, never "deeper".
        { "membrane_tom", "deader, like a taped up tom", "skin.damping", 1 },
        { "membrane_tom", "deader", "skin.decay", -1 },
        // An amplifier called by its own name: more of what goes through it.
        { "membrane_tom", "more stick", "tok.level", 1 },
        { "membrane_tom", "less stick", "thump.level", -1 },
        // A detuned copy of the sound is its own oscillators in unison, detuned.
        { "soft_horn", "thicken it with a detuned second horn", "saw.detune", 1 },
        { "chord_stab", "add a detuned double", "saw.detune", 1 },
        // No LFO on the pitch: the organ's chorus is its vibrato.
        { "drawbar_organ", "less vibrato", "rotor.depth", -1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sound) + ": " + c.request);
        play (c.sound, { c.request });
        EXPECT_TRUE (answer.handled) << answer.reply;
        EXPECT_NE (answer.outcome, Outcome::refused) << answer.reply;
        const auto loaded = loadedSound (c.sound);
        const double before = numberAt (loaded, c.path);
        const double after = numberAt (host.patch(), c.path);
        if (c.way == 0)
        {
            EXPECT_FALSE (std::isnan (before)) << c.path;
            EXPECT_TRUE (std::isnan (after)) << c.path << " is still in the patch";
            continue;
        }
        ASSERT_FALSE (std::isnan (after)) << c.path << " is not in the patch";
        const double from = std::isnan (before) ? 0.0 : before;
        if (c.way > 0)
            EXPECT_GT (after, from) << c.path;
        else
            EXPECT_LT (after, from) << c.path;
    }
}
} // namespace
} // namespace kt

namespace kt
{
namespace
{
// "Can I get ..." asks to be given something: where its words are a change, it is made, with the
// settings of what was asked for (a roll repeats a held note fast, it does not climb octaves).
// Asked of something that is no change, it stays a question.
TEST_F (DoableAsks, WhatThePlayerAsksToGetIsGiven)
{
    const std::tuple<const char*, const char*, const char*, juce::var> cases[] = {
        { "marimba", "can i get a tremolo roll when i hold a key", "arp1.division", "1/32" },
        { "marimba", "can i get a tremolo roll when i hold a key", "arp1.octaves", 1 },
        { "snare_crack", "add a drum roll", "arp1.division", "1/32" },
        { "growl_bass", "can i get a wobble", "lfo1.division", "1/8" },
        { "sub_bass", "could i have a snare roll?", "arp1.octaves", 1 },
    };
    for (const auto& [sound, request, path, value] : cases)
    {
        SCOPED_TRACE (juce::String (sound) + ": " + request);
        play (sound, { request });
        ASSERT_TRUE (answer.handled) << answer.reply;
        const juce::String at (path);
        EXPECT_EQ (test::paramIn (host.patch(), at.upToFirstOccurrenceOf (".", false, false), at.fromFirstOccurrenceOf (".", false, false)).toString(),
                   value.toString());
    }
    play ("marimba", { "can i get more reverb" });
    EXPECT_TRUE (answer.handled) << answer.reply;
    for (const char* question : { "can i get chords out of this?", "can i play chords on this?" })
    {
        SCOPED_TRACE (question);
        play ("marimba", { question });
        EXPECT_FALSE (answer.handled);
        EXPECT_EQ (juce::JSON::toString (host.patch()), juce::JSON::toString (loadedSound ("marimba")));
    }
}

// "lfo on the vowel at 1/8": a modulator named, what it goes on and how fast is that modulator
// put there, running at that speed, whether the patch has one of that kind or not; a setting of
// the modulator said with a value stays that setting.
TEST_F (DoableAsks, AModulatorOnATargetWithAValueIsPutThere)
{
    const std::tuple<const char*, const char*, const char*, const char*> cases[] = {
        { "growl_bass", "lfo on the vowel at 1/8", "vox.vowel", "1/8" },
        { "growl_bass", "wobble on the vowel at 1/4", "vox.vowel", "1/4" },
        { "warm_pad", "an lfo on the cutoff at 1/4", "filt.cutoff", "1/4" },
    };
    for (const auto& [sound, request, target, division] : cases)
    {
        SCOPED_TRACE (juce::String (sound) + ": " + request);
        play (sound, { request });
        ASSERT_TRUE (answer.handled) << answer.reply;
        const auto patch = host.patch();
        juce::String from;
        if (const auto* routes = patch.getProperty ("modulations", {}).getArray())
            for (const auto& r : *routes)
                // Read as the module plays it: a division left out stands at its default.
                if (const auto source = commands::findModule (patch, r.getProperty ("from", {}).toString());
                    r.getProperty ("to", {}).toString() == target && source.isValid()
                    && commands::paramValueText (source, "division") == division)
                    from = source.module.getProperty ("id", {}).toString();
        ASSERT_TRUE (from.isNotEmpty()) << "no route at " << division << " on " << target;
        EXPECT_TRUE ((bool) test::paramIn (patch, from, "sync")) << from;
    }
    play ("reese_bass", { "lfo rate to 2 hz" });
    ASSERT_TRUE (answer.handled) << answer.reply;
    EXPECT_EQ ((double) test::paramIn (host.patch(), "sweep", "rate"), 2.0);
    EXPECT_EQ (host.patch().getProperty ("modules", {}).size(), loadedSound ("reese_bass").getProperty ("modules", {}).size());
}

// A question about where a setting stands is answered from the patch, with what to type to
// change it; nothing changes. Questions that ask anything else keep the questions sentence.
// The EQ added for less highs cuts where the sound has highs: under a low-pass that closes low
// (chord_stab's at 900 Hz, square_lead's at 2.6 kHz with its knob an octave over), a shelf at its
// usual 6 kHz lowers only what the filter has already taken away. A sound with no low-pass keeps
// the usual shelf.
TEST_F (DoableAsks, TheShelfForLessHighsSitsUnderTheLowPass)
{
    struct Case
    {
        const char* sound;
        const char* request;
        double shelfAtMostHz;
        double shelfAtLeastHz;
    };
    const Case cases[] = {
        { "chord_stab", "tame the highs a bit", 1500.0, 1000.0 },
        { "square_lead", "less highs", 3000.0, 2000.0 },
        { "rubber_bass", "too much treble", 1500.0, 1000.0 },
        { "brass_section", "cut the highs", 1500.0, 1000.0 },
        { "shimmer_pad", "tame the highs a bit", 6000.0, 6000.0 },
        { "fm_bell", "less treble", 6000.0, 6000.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sound) + ": " + c.request);
        play (c.sound, { c.request });
        ASSERT_FALSE (std::isnan (numberAt (host.patch(), "eq1.high_gain"))) << answer.reply;
        EXPECT_LT (numberAt (host.patch(), "eq1.high_gain"), 0.0);
        const auto stored = numberAt (host.patch(), "eq1.high_freq");
        const double shelf = std::isnan (stored) ? 6000.0 : stored;
        EXPECT_LE (shelf, c.shelfAtMostHz);
        EXPECT_GE (shelf, c.shelfAtLeastHz);
    }
}

TEST_F (DoableAsks, QuestionsAboutASettingAreAnsweredFromThePatch)
{
    const std::pair<const char*, const char*> answered[] = {
        { "sub_bass", "what's the cutoff at right now?" },
        { "whistle_lead", "why is it monophonic?" },
        { "poly_keys", "is it mono?" },
        { "warm_pad", "how long is the attack?" },
        { "acid_bass", "what is the resonance set to?" },
    };
    const char* const expected[] = {
        "The cutoff is 400 Hz on Filt.",
        "The voice mode is legato: one note at a time. For chords, say \"poly\".",
        "The voice mode is poly: every note has its own voice. For one note at a time, say \"mono\".",
        "The attack is 700 ms on Aenv.",
        "The resonance is 0.72 on Filt.",
    };
    for (size_t i = 0; i < std::size (answered); ++i)
    {
        const auto& [sound, question] = answered[i];
        SCOPED_TRACE (juce::String (sound) + ": " + question);
        play (sound, { question });
        EXPECT_TRUE (answer.reply.startsWith (expected[i])) << answer.reply;
        EXPECT_FALSE (answer.handled);
        EXPECT_EQ (juce::JSON::toString (host.patch()), juce::JSON::toString (loadedSound (sound)));
    }
    for (const char* other : { "can i play chords on this?", "what does the cutoff do?", "is it too bright?" })
    {
        SCOPED_TRACE (other);
        play ("sub_bass", { other });
        EXPECT_EQ (answer.reply, juce::String (replies::question));
    }
}
} // namespace
} // namespace kt

namespace kt
{
namespace
{
// Something MARLIN has no part for gets the sentence that says so and what comes close, not the
// general list; a question asking for one ("can you do a reverse reverb?") changes nothing either.
TEST_F (DoableAsks, MissingThingsSayWhatComesClose)
{
    const std::tuple<const char*, const char*, const char*> cases[] = {
        { "perc_organ", "split the keyboard so the left hand plays bass", "MARLIN has no keyboard split" },
        { "membrane_tom", "add snare wires", "MARLIN has no snare wires" },
        { "shimmer_pad", "can you do a reverse reverb?", "MARLIN has no reverse reverb" },
        { "shimmer_pad", "add a reverse reverb", "MARLIN has no reverse reverb" },
        { "digital_pluck", "make it more future bass", "MARLIN has no style presets" },
    };
    for (const auto& [sound, request, start] : cases)
    {
        SCOPED_TRACE (juce::String (sound) + ": " + request);
        play (sound, { request });
        EXPECT_TRUE (answer.reply.startsWith (start)) << answer.reply;
        EXPECT_FALSE (answer.handled);
        EXPECT_EQ (juce::JSON::toString (host.patch()), juce::JSON::toString (loadedSound (sound)));
    }
}
} // namespace
} // namespace kt

namespace kt
{
namespace
{
// A kind of effect MARLIN has no model of is added as its nearest kind, and the card says so.
TEST_F (DoableAsks, ANearestKindIsNamedOnTheCard)
{
    play ("funky_clav", { "add a spring reverb" });
    ASSERT_TRUE (answer.handled) << answer.reply;
    EXPECT_EQ (host.record.title, "Added plate reverb");
    EXPECT_TRUE (host.record.notes.joinIntoString ("|").contains ("no spring reverb")) << host.record.notes.joinIntoString ("|");
    const auto patch = host.patch();
    const auto* fx = patch.getProperty ("fx", {}).getArray();
    ASSERT_NE (fx, nullptr);
    bool plate = false;
    for (const auto& e : *fx)
        plate = plate || (e.getProperty ("type", {}).toString() == "reverb" && e.getProperty ("params", {}).getProperty ("type", {}).toString() == "plate");
    EXPECT_TRUE (plate);
}
} // namespace
} // namespace kt

namespace kt
{
namespace
{
// The mod wheel moved to another knob: what it turned before, said after "instead of", is what it
// leaves, never a request about that route's depth.
TEST_F (DoableAsks, TheWheelMovesToTheKnobNamed)
{
    const std::tuple<const char*, const char*, const char*> cases[] = {
        { "whistle_lead", "make the wheel add breath instead of vibrato", "macro1" },
        { "whistle_lead", "make the wheel add breath", "macro1" },
    };
    for (const auto& [sound, request, knob] : cases)
    {
        SCOPED_TRACE (juce::String (sound) + ": " + request);
        play (sound, { request });
        EXPECT_TRUE (answer.handled) << answer.reply;
        EXPECT_EQ (test::wheelMacro (host.patch()), juce::String (knob));
    }
}
} // namespace
} // namespace kt
