#include "BankConversation.h"
#include "assistant/pipeline/MacroTurns.h"

// Requests players typed on factory sounds the parser was never shaped on (an organ, a marimba,
// an acid bass, brass, a violin, a chord arpeggio), through the whole pipeline with the real
// dispatcher: a macro knob called by its own name, the reason a player gives along with a
// change, a sound made polyphonic that held one voice, and octaves on a sound that arpeggiates.

namespace kt
{
namespace
{
using changes::dispatch::countOfType;
using test::knobOf;
using test::loadedSound;
using test::paramIn;

using SecondAudit = test::BankConversation;

// The document with every macro's value blanked out: what a knob turn must leave as it was.
juce::String withoutKnobs (const juce::var& patch)
{
    auto copy = changes::copyDocument (patch);
    if (const auto* macros = copy.getProperty ("macros", {}).getArray())
        for (const auto& m : *macros)
            if (auto* object = m.getDynamicObject())
                object->setProperty ("value", 0);
    return juce::JSON::toString (copy);
}

// "More stops" on an organ whose knob is called Stops turns that knob, and only it: these were
// refused as "not a change MARLIN can make", taken for a ring modulator ("longer ring") or asked
// which setting a new macro should move ("dial back the grit macro").
TEST_F (SecondAudit, AKnobTurnsByItsOwnName)
{
    struct Case
    {
        const char* sound;
        const char* request;
        const char* macro;
        double value; // the knob's position after the request
    };
    const Case cases[] = {
        { "church_organ", "more stops", "macro1", 0.7 },
        { "church_organ", "more pedal", "macro2", 0.371 },
        { "marimba", "harder mallets", "macro1", 0.6 },
        { "marimba", "harder malets", "macro1", 0.6 },
        { "marimba", "softer mallet", "macro1", 0.2 },
        { "marimba", "longer ring", "macro2", 0.6 },
        { "marimba", "turn up the ring macro to full", "macro2", 1.0 },
        { "acid_bass", "dial back the grit macro", "macro3", 0.1 },
        { "acid_bass", "grit knob to 80%", "macro3", 0.8 },
        { "brass_section", "more blare", "macro1", 0.7 },
        { "brass_section", "a bit more blare", "macro1", 0.6 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sound) + ": " + c.request);
        play (c.sound, { c.request });
        const auto loaded = loadedSound (c.sound);
        EXPECT_NEAR (knobOf (host.patch(), c.macro), c.value, 1.0e-9) << answer.reply;
        EXPECT_EQ (withoutKnobs (host.patch()), withoutKnobs (loaded));
    }

    // The card names the knob and what it moves, and the host hears of the knob's new place.
    const auto marimba = loadedSound ("marimba");
    const auto turned = turnMacro (marimba, { 1, 0.4, 0.6 });
    EXPECT_EQ (turned.title, "Ring 60 %");
    EXPECT_EQ (turned.explanation, "The Ring knob under the graph turns from 40 % to 60 %: it moves the decay of Bar, "
                                   "the decay of Aenv and the release of Aenv.");
    EXPECT_EQ (turned.changedPaths, juce::StringArray ("macro.macro2"));
    EXPECT_EQ (knobOf (marimba, "macro2"), 0.4) << "the loaded document is left alone";

    // Follow-ups: "more" turns it as far again, "less" and "too much" half as far back ("too much"
    // asked "more or less of what?" and "less" looked for a ring modulator).
    const std::pair<const char*, double> followUps[] = { { "more", 0.8 }, { "less", 0.5 }, { "too much", 0.5 } };
    for (const auto& [followUp, value] : followUps)
    {
        SCOPED_TRACE (followUp);
        play ("marimba", { "longer ring", followUp });
        EXPECT_NEAR (knobOf (host.patch(), "macro2"), value, 1.0e-9) << answer.reply;
    }

    // At the end of its travel it says so and changes nothing.
    play ("marimba", { "turn up the ring macro to full", "turn up the ring macro to full" });
    EXPECT_EQ (answer.outcome, Outcome::refused);
    EXPECT_EQ (answer.reply, "The Ring knob is already all the way up.");
}

// A knob's name that is also a setting's word keeps the setting's reading, and words that say
// more than a way or an amount are no knob turn.
TEST_F (SecondAudit, ASettingWordKeepsItsReadingBesideAKnob)
{
    play ("chord_arp", { "more swing" });
    EXPECT_GT ((double) paramIn (host.patch(), "arp", "swing"), 0.1) << answer.reply;
    EXPECT_EQ (knobOf (host.patch(), "macro1"), knobOf (loadedSound ("chord_arp"), "macro1"));

    play ("acid_bass", { "cutoff 600 hz" });
    EXPECT_EQ ((double) paramIn (host.patch(), "filt", "cutoff"), 600.0) << answer.reply;
    EXPECT_EQ (knobOf (host.patch(), "macro1"), knobOf (loadedSound ("acid_bass"), "macro1"));

    play ("church_organ", { "more stops in the delay" });
    EXPECT_EQ (knobOf (host.patch(), "macro1"), knobOf (loadedSound ("church_organ"), "macro1"));
}

// A module called by its own name where the words mean nothing else is read as its kind, on that
// module ("turn the cathedral down" on a reverb called Cathedral); and the players' words for a
// drum's pitch drop, a glide, a narrower stereo image and a pumping compressor reach their
// settings. All of these were refused or moved something else (the kick's pitch went up a
// semitone for "faster pitch drop").
TEST_F (SecondAudit, PlayersNamesAndWordsReachTheirSetting)
{
    struct Case
    {
        const char* sound;
        const char* request;
        const char* module; // "voice" for the voice settings
        const char* param;
        int way;
    };
    const Case cases[] = {
        { "church_organ", "turn the cathedral down a bit", "cathedral", "mix", -1 },
        { "church_organ", "less cathedral", "cathedral", "mix", -1 },
        { "deep_kick", "less click on the attack", "click", "level", -1 },
        { "deep_kick", "faster pitch drop", "penv", "decay", -1 },
        { "deep_kick", "longer pitch sweep", "penv", "decay", 1 },
        { "acid_bass", "longer slide between notes", "voice", "glide_ms", 1 },
        { "acid_bass", "less slide", "voice", "glide_ms", -1 },
        { "marimba", "narrower stereo spread", "voice", "spread", -1 },
        { "chord_arp", "less pumping", "pump", "ratio", -1 },
    };
    const auto valueIn = [] (const juce::var& patch, const char* module, const char* param)
    {
        if (juce::String (module) == "voice")
            return (double) patch.getProperty ("voice", {}).getProperty (param, {});
        return (double) paramIn (patch, module, param);
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sound) + ": " + c.request);
        play (c.sound, { c.request });
        const auto loaded = loadedSound (c.sound);
        EXPECT_GT ((valueIn (host.patch(), c.module, c.param) - valueIn (loaded, c.module, c.param)) * c.way, 0.0) << answer.reply;
    }
    // The pitch drop is the envelope's, not the drum's tuning.
    play ("deep_kick", { "faster pitch drop" });
    EXPECT_TRUE (paramIn (host.patch(), "body", "pitch").isVoid()) << answer.reply;
}

// An organ stop called by its footage (or a mixture, by its highest ranks) is the oscillator
// sounding at that octave: pulled out or added it comes up, pushed in or removed it goes silent.
// "Pull out the 16ft stop" set the output level to its +12 dB maximum (28 dB up), and the others
// were refused.
TEST_F (SecondAudit, AnOrganStopByItsFootage)
{
    struct Case
    {
        const char* request;
        const char* oscillator;
        int way; // -2: silent
    };
    const Case cases[] = {
        { "pull out the 16ft stop", "p16", 1 },
        { "add the 4 foot", "p4", 1 },
        { "more 8'", "p8", 1 },
        { "remove the 2'", "p2", -2 },
        { "push in the 16 foot", "p16", -2 },
        // A mixture sounds the highest ranks: the highest stop above 8' comes up.
        { "add a mixture stop", "p2", 1 },
        { "less mixture", "p2", -2 },
    };
    const auto loaded = loadedSound ("church_organ");
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.request);
        play ("church_organ", { c.request });
        for (const char* id : { "p16", "p8", "p4", "p2" })
        {
            const double was = paramIn (loaded, id, "level"), now = paramIn (host.patch(), id, "level");
            if (juce::String (id) != c.oscillator)
            {
                EXPECT_EQ (now, was) << id;
            }
            else if (c.way == -2)
            {
                EXPECT_EQ (now, 0.0) << answer.reply;
            }
            else
            {
                EXPECT_GT (now, was) << answer.reply;
            }
        }
        EXPECT_EQ (paramIn (host.patch(), "out", "level"), paramIn (loaded, "out", "level"));
    }
}

// "Make it a cello" asks for another sound: the kind-of-sound answer says where to find one
// (it answered "not a change MARLIN can make", as if nothing could be done). "Make it a bit
// brighter" is still a change.
TEST_F (SecondAudit, AnotherKindOfSoundIsFoundInNewSound)
{
    struct Case
    {
        const char* sound;
        const char* request;
        const char* kind;
    };
    const Case cases[] = {
        { "solo_violin", "make it a cello", "cello" },
        { "deep_kick", "make it an 808", "808" },
        { "brass_section", "make it a trumpet solo", "trumpet solo" },
        { "glass_pad", "turn it into a lead", "lead" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sound) + ": " + c.request);
        play (c.sound, { c.request });
        EXPECT_TRUE (answer.reply.startsWith ("\"" + juce::String (c.kind) + "\" names a kind of sound")) << answer.reply;
        EXPECT_TRUE (host.changes.empty());
    }
    play ("acid_bass", { "make it a bit brighter" });
    EXPECT_GT ((double) paramIn (host.patch(), "filt", "cutoff"), 320.0) << answer.reply;
    play ("acid_bass", { "filter more open and less drive" });
    EXPECT_GT ((double) paramIn (host.patch(), "filt", "cutoff"), 320.0) << answer.reply;
    EXPECT_LT ((double) paramIn (host.patch(), "dist", "drive"), 10.0) << answer.reply;
}

// The reason a player gives with a change is no step: it used to fail the request as a whole
// ("slower attack so it swells in") or report a step that was not understood. A complaint the
// parser reads as a change of its own still runs ("less low end, its muddy").
TEST_F (SecondAudit, AReasonIsNoStep)
{
    struct Case
    {
        const char* sound;
        const char* request;
        const char* module;
        const char* param;
        int way;
    };
    const Case cases[] = {
        { "acid_bass", "less resonance, its whistling pls", "filt", "resonance", -1 },
        { "solo_violin", "slower attack so it swells in", "aenv", "attack", 1 },
        { "brass_section", "softer, like french horns", "filt", "cutoff", -1 },
        { "glass_pad", "less reverb because it's washing out the mix", "plate", "mix", -1 },
        { "marimba", "shorter decay since it rings into the next note", "aenv", "decay", -1 },
        // A reason goes on over "and": "worn" is no step of its own.
        { "music_box", "detune it slightly so it sounds old and worn", "tine", "detune", 1 },
        { "acid_bass", "more resonance so it sounds squelchy and nasty", "filt", "resonance", 1 },
        // The reason with no comma before it.
        { "chip_lead", "tame the highs its piercing", "lowcut", "high_gain", -1 },
        { "screamer_lead", "less fizz it sounds harsh", "filt", "cutoff", -1 },
        { "acid_bass", "less resonance its whistling", "filt", "resonance", -1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sound) + ": " + c.request);
        play (c.sound, { c.request });
        const double was = paramIn (loadedSound (c.sound), c.module, c.param);
        const double now = paramIn (host.patch(), c.module, c.param);
        EXPECT_GT ((now - was) * c.way, 0.0) << answer.reply;
        EXPECT_EQ (answer.outcome, Outcome::plain) << answer.reply;
        EXPECT_FALSE (answer.reply.contains ("not understood")) << answer.reply;
    }

    play ("solo_violin", { "make it polyphonic so i can play chords" });
    EXPECT_EQ (host.patch().getProperty ("voice", {}).getProperty ("mode", {}).toString(), "poly") << answer.reply;

    play ("deep_kick", { "less low end, its muddy" });
    EXPECT_LT ((double) paramIn (host.patch(), "tone", "mid_gain"), 0.0) << answer.reply;

    // "i want the chord held" is why the arpeggiator goes, not a chord mode for it.
    for (const char* sound : { "trance_gate_arp", "arp_pluck" })
    {
        play (sound, { "turn off the arp i want the chord held" });
        EXPECT_EQ (test::modulesOfType (host.patch(), "arp"), 0) << sound << ": " << answer.reply;
    }
}

// A sound that plays one voice made polyphonic gets voices for its chords: it became "poly"
// with its single voice and still played one note at a time. A sound with voices keeps them.
TEST_F (SecondAudit, PolyphonicHasVoicesForChords)
{
    struct Case
    {
        const char* sound;
        const char* request;
        int voices;
    };
    const Case cases[] = {
        { "solo_violin", "make it polyphonic", 8 },
        { "acid_bass", "make it polyphonic", 8 },
        { "solo_violin", "poly", 8 },
        { "chord_arp", "make it mono", 12 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sound) + ": " + c.request);
        play (c.sound, { c.request });
        EXPECT_EQ ((int) host.patch().getProperty ("voice", {}).getProperty ("polyphony", {}), c.voices) << answer.reply;
    }
}

// On a sound that arpeggiates, octaves said without a way are the pattern's range (both
// oscillators went three octaves up), and the arpeggio's order has its players' words; octaves
// with a way still transpose.
TEST_F (SecondAudit, OctavesOnAnArpeggioAreItsRange)
{
    struct Case
    {
        const char* request;
        const char* param;
        juce::var value;   // the arpeggiator's setting after the request
        bool transposed;   // the oscillators moved an octave
    };
    const Case cases[] = {
        { "3 octaves", "octaves", 3, false },
        { "arp 3 octaves", "octaves", 3, false },
        { "arp over one octave", "octaves", 1, false },
        { "random order", "mode", "random", false },
        { "drop an octave", "octaves", 2, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.request);
        play ("chord_arp", { c.request });
        const auto now = paramIn (host.patch(), "arp", c.param);
        if (c.value.isString())
        {
            EXPECT_EQ (now.toString(), c.value.toString()) << answer.reply;
        }
        else
        {
            EXPECT_EQ ((double) now, (double) c.value) << answer.reply;
        }
        const bool moved = ! paramIn (host.patch(), "saw", "octave").isVoid();
        EXPECT_EQ (moved, c.transposed) << answer.reply;
    }
    // Without an arpeggiator the octaves are the oscillators' own.
    EXPECT_EQ (countOfType (loadedSound ("warm_pad"), "arp"), 0);
    play ("warm_pad", { "3 octaves" });
    EXPECT_EQ ((double) paramIn (host.patch(), "saw", "octave"), 3.0) << answer.reply;
}
} // namespace
} // namespace kt
