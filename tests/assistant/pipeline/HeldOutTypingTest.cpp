#include "BankConversation.h"

// Requests written the way players type them, none of them shaped by the parser's own words,
// through the whole pipeline on factory sounds of different build with the real dispatcher:
// which oscillator a wave word names, parts a request leaves alone, the sound's own vibrato,
// which envelope touch sensitivity belongs to, and the players' words for speed, filter and bow.

namespace kt
{
namespace
{
using changes::dispatch::countOfType;
using test::loadedSound;
using test::paramIn;
using test::routeAmount;

using HeldOut = test::BankConversation;

// "Less of the square" lowers the oscillator that plays the square, "remove the saw oscillator"
// takes out the one that plays the saw; neither sets a wave (the first oscillator used to
// become the square it was asked to lower, and the last one went whatever it played).
TEST_F (HeldOut, AWaveWordNamesTheOscillatorThatPlaysIt)
{
    struct Case
    {
        const char* sound;
        const char* request;
        const char* oscillator; // the one that comes down or goes; empty: nothing changes
        bool removed;
    };
    const Case cases[] = {
        { "berlin_seq", "less of the square", "sq", false },
        { "berlin_seq", "turn the square osc down", "sq", false },
        { "berlin_seq", "less of the square oscillator", "sq", false },
        { "warm_pad", "less square", "pulse", false },
        { "berlin_seq", "remove the square", "sq", true },
        { "berlin_seq", "remove the saw oscillator", "saw", true },
        { "berlin_seq", "remove the sine", "", false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sound) + ": " + c.request);
        play (c.sound, { c.request });
        const auto loaded = loadedSound (c.sound);
        for (const char* id : { "saw", "sq", "pulse" })
        {
            const auto was = changes::dispatch::moduleById (loaded, id);
            if (was.isVoid())
                continue;
            const auto now = changes::dispatch::moduleById (host.patch(), id);
            if (juce::String (id) == c.oscillator && c.removed)
            {
                EXPECT_TRUE (now.isVoid()) << id << ": " << answer.reply;
                continue;
            }
            ASSERT_FALSE (now.isVoid()) << id << " was removed: " << answer.reply;
            EXPECT_EQ (paramIn (host.patch(), id, "wave").toString(), paramIn (loaded, id, "wave").toString()) << id;
            const double level = paramIn (host.patch(), id, "level"), before = paramIn (loaded, id, "level");
            if (juce::String (id) == c.oscillator)
            {
                EXPECT_LT (level, before) << id << ": " << answer.reply;
            }
            else
            {
                EXPECT_EQ (level, before) << id;
            }
        }
        if (juce::String (c.oscillator).isEmpty())
        {
            EXPECT_EQ (answer.reply, "There is no sine in this patch.");
        }
    }
}

// "Kill the delay, keep the reverb": the kept part is no step (it took the verb of the clause
// before it, and both went); a request that only keeps something says so and changes nothing.
// "Not enough reverb" is still more of it.
TEST_F (HeldOut, APartTheRequestKeepsStays)
{
    struct Case
    {
        const char* request;
        const char* gone;  // the effect type taken out; empty: none
        const char* kept;  // the effect type that must stay
    };
    const Case cases[] = {
        { "kill the delay, keep the reverb", "delay", "reverb" },
        { "remove the delay and keep the chorus", "delay", "chorus" },
        { "remove the reverb, not the delay", "reverb", "delay" },
        { "darker, keep the chorus", "", "chorus" },
        { "keep the reverb", "", "reverb" },
    };
    const auto loaded = loadedSound ("supersaw_lead");
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.request);
        play ("supersaw_lead", { c.request });
        if (juce::String (c.gone).isNotEmpty())
        {
            EXPECT_EQ (countOfType (host.patch(), c.gone), 0) << answer.reply;
        }
        EXPECT_EQ (countOfType (host.patch(), c.kept), countOfType (loaded, c.kept)) << answer.reply;
        EXPECT_EQ (juce::JSON::toString (paramIn (host.patch(), "chor", "mix")), juce::JSON::toString (paramIn (loaded, "chor", "mix")));
    }
    // What the keeping request answers, and that only the kept part was left alone.
    play ("supersaw_lead", { "keep the reverb" });
    EXPECT_EQ (answer.outcome, Outcome::refused);
    EXPECT_TRUE (host.changes.empty());
    play ("supersaw_lead", { "darker, keep the chorus" });
    EXPECT_LT ((double) paramIn (host.patch(), "filt", "cutoff"), (double) paramIn (loaded, "filt", "cutoff")) << answer.reply;
    play ("supersaw_lead", { "not enough reverb" });
    EXPECT_GT ((double) paramIn (host.patch(), "fxverb", "mix"), (double) paramIn (loaded, "fxverb", "mix")) << answer.reply;
}

// A sound whose vibrato already moves its oscillators' pitch deepens it for "more vibrato"
// (it answered "say more vibrato to deepen it"); asking to add one still says it is there.
TEST_F (HeldOut, MoreOfTheSoundsOwnVibrato)
{
    const double before = routeAmount (loadedSound ("supersaw_lead"), "vib", "saws.pitch");
    for (const char* request : { "more vibrato", "more vibrato please" })
    {
        SCOPED_TRACE (request);
        play ("supersaw_lead", { request });
        EXPECT_GT (routeAmount (host.patch(), "vib", "saws.pitch"), before) << answer.reply;
        EXPECT_EQ (countOfType (host.patch(), "lfo"), 1);
    }
    play ("supersaw_lead", { "add vibrato" });
    EXPECT_EQ (answer.reply, "This patch already has vibrato: say \"more vibrato\" to deepen it.");
    EXPECT_EQ (routeAmount (host.patch(), "vib", "saws.pitch"), before);
}

// How hard one plays shapes the whole note: touch sensitivity is the envelope on the amplifier
// nearest the output, not a partial's envelope, a body's or a bow's (which moved before, and
// "less" then refused at 0 though the note's own envelope had some).
TEST_F (HeldOut, TouchSensitivityIsTheWholeNotesEnvelope)
{
    struct Case
    {
        const char* sound;
        const char* request;
        int way;
    };
    const Case cases[] = {
        { "snare_crack", "more velocity sensitive", 1 },
        { "snare_crack", "less velocity sensitive", -1 },
        { "tine_keys", "more dynamic", 1 },
        { "bowed_cello", "more velocity", 1 },
        { "fm_bell", "more velocity", 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sound) + ": " + c.request);
        play (c.sound, { c.request });
        const auto loaded = loadedSound (c.sound);
        for (const char* id : { "aenv", "benv", "penv", "ping_env", "menv", "bowenv" })
        {
            if (changes::dispatch::moduleById (loaded, id).isVoid())
                continue;
            const auto was = paramIn (loaded, id, "velocity"), now = paramIn (host.patch(), id, "velocity");
            if (juce::String (id) == "aenv")
            {
                EXPECT_GT (((double) now - (double) was) * c.way, 0.0) << answer.reply;
            }
            else
            {
                EXPECT_EQ (juce::JSON::toString (now), juce::JSON::toString (was)) << id;
            }
        }
    }
}

// Players' words for the step speed, opening the filter, legato, tuning, the bow, the filter
// sweep and the vibrato's fade-in: each reaches its setting instead of a look-alike one (the loop's length for
// "faster steps", a sample's fade), a refusal, or the nearest direction of the bank.
TEST_F (HeldOut, PlayersWordsReachTheirSetting)
{
    struct Case
    {
        const char* sound;
        const char* request;
        const char* module; // "voice" for the voice settings
        const char* param;
        juce::var value; // the value now; a number with `way` set: the way it moved
        int way;
    };
    const Case cases[] = {
        { "berlin_seq", "faster steps", "steps", "division", "1/32", 0 },
        { "berlin_seq", "slower steps", "steps", "division", "1/8", 0 },
        { "reese_bass", "open the filter up a bit", "filt", "cutoff", 0, 1 },
        { "reese_bass", "open the filter more", "filt", "cutoff", 0, 1 },
        { "supersaw_lead", "mono legato", "voice", "mode", "legato", 0 },
        { "snare_crack", "tune it up a bit", "body", "semi", 1.0, 0 },
        { "bowed_cello", "softer bowing", "str", "pressure", 0, -1 },
        { "bowed_cello", "brighter, more rosin", "str", "pressure", 0, 1 },
        { "warm_pad", "less detuned", "saw", "detune", 0, -1 },
        { "bowed_cello", "longer glide between notes", "voice", "glide_ms", 0, 1 },
        // A patch whose oscillator is itself called "saws" hears the name: that layer comes up.
        { "supersaw_lead", "more saws", "saws", "level", 0, 1 },
        { "warm_pad", "more saws", "saw", "unison", 0, 1 },
        { "bowed_cello", "longer vibrato fade", "vib", "fade_in", 0, 1 },
        { "bowed_cello", "vibrato fade in 1 second", "vib", "fade_in", 1000.0, 0 },
        { "reese_bass", "slower filter sweep", "sweep", "rate", 0, -1 },
        { "berlin_seq", "longer filter sweep", "sweep", "length", "8 bars", 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sound) + ": " + c.request);
        play (c.sound, { c.request });
        EXPECT_TRUE (host.moves.isEmpty()) << host.moves.joinIntoString (", ");
        const auto loaded = loadedSound (c.sound);
        const bool voice = juce::String (c.module) == "voice";
        const auto now = voice ? host.patch()["voice"][c.param] : paramIn (host.patch(), c.module, c.param);
        const auto was = voice ? loaded["voice"][c.param] : paramIn (loaded, c.module, c.param);
        if (c.way != 0)
        {
            EXPECT_GT (((double) now - (double) was) * c.way, 0.0) << answer.reply;
        }
        else if (c.value.isString())
        {
            EXPECT_EQ (now.toString(), c.value.toString()) << answer.reply;
        }
        else
        {
            EXPECT_DOUBLE_EQ ((double) now, (double) c.value) << answer.reply;
        }
        EXPECT_EQ (paramIn (host.patch(), "steps", "steps").toString(), paramIn (loaded, "steps", "steps").toString());
    }
}

// "Cutoff 1.2k", then "a little more": more of that setting from the value just set (it answered
// that there was nothing to do again).
TEST_F (HeldOut, MoreOrLessAfterAValue)
{
    struct Case
    {
        const char* sound;
        const char* value;
        const char* followUp;
        const char* module;
        const char* param;
        int way;
    };
    const Case cases[] = {
        { "warm_pad", "cutoff 1.2k", "little more", "filt", "cutoff", 1 },
        { "reese_bass", "cutoff 500 hz", "more", "filt", "cutoff", 1 },
        { "warm_pad", "release 3 seconds", "less", "aenv", "release", -1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sound) + ": " + c.value + " / " + c.followUp);
        play (c.sound, { c.value });
        const double set = paramIn (host.patch(), c.module, c.param);
        withBank.handleRequest (c.followUp);
        EXPECT_GT (((double) paramIn (host.patch(), c.module, c.param) - set) * c.way, 0.0) << answer.reply;
    }
}

// The mod wheel "opening the filter" is a route to its cutoff, not a question of which setting.
TEST_F (HeldOut, TheWheelThatOpensTheFilter)
{
    const auto routesToCutoff = [] (const juce::var& patch)
    {
        int n = 0;
        if (const auto* routes = patch.getProperty ("modulations", {}).getArray())
            for (const auto& r : *routes)
                n += r.getProperty ("to", {}).toString() == "filt.cutoff" ? 1 : 0;
        return n;
    };
    play ("warm_pad", { "mod wheel opens the filter" });
    EXPECT_EQ (routesToCutoff (host.patch()), routesToCutoff (loadedSound ("warm_pad")) + 1) << answer.reply;
}

// Softer (and less harsh, less metallic) on a sound whose tone is frequency modulation takes
// some of the FM depth away: the attack alone left the bell as metallic as it was.
TEST_F (HeldOut, SofterOnAnFmSoundLowersItsFmDepth)
{
    const std::tuple<const char*, const char*, const char*> cases[] = {
        { "fm_bell", "less harsh", "car" },
        { "fm_bell", "less metallic", "car" },
        { "tine_keys", "softer", "body" },
    };
    for (const auto& [sound, request, carrier] : cases)
    {
        SCOPED_TRACE (juce::String (sound) + ": " + request);
        play (sound, { request });
        EXPECT_LT ((double) paramIn (host.patch(), carrier, "fm_depth"), (double) paramIn (loadedSound (sound), carrier, "fm_depth"))
            << answer.reply;
    }
}

// Tone words players use for a bell, a swell and a click reach the quality they mean.
TEST_F (HeldOut, PlayersWordsReachTheirQuality)
{
    const std::tuple<const char*, const char*, const char*> cases[] = {
        { "fm_bell", "more inharmonic", "harsher" },
        { "fm_bell", "clangier", "harsher" },
        { "warm_pad", "make it swell in slower", "slower_attack" },
        { "tine_keys", "less attack click", "softer" },
    };
    for (const auto& [sound, request, quality] : cases)
    {
        SCOPED_TRACE (juce::String (sound) + ": " + request);
        play (sound, { request });
        if (host.changes.empty())
        {
            ADD_FAILURE() << "no change: " << answer.reply;
            continue;
        }
        EXPECT_TRUE (host.changes.back().quality);
        EXPECT_EQ (host.changes.back().target, quality);
        EXPECT_TRUE (answer.handled) << answer.reply;
    }
}
// A setting asked of every module that has it names on its card only the modules it moved: one
// already at its limit (supersaw_lead's seven-voice saws) is not "on" the change, nor warm_pad's
// pulse, a plain layer beside the unison saw that unison leaves alone.
TEST_F (HeldOut, TheCardNamesOnlyTheModulesThatMoved)
{
    const std::tuple<const char*, const char*, const char*> cases[] = {
        { "supersaw_lead", "more unison", "On Top" },
        { "warm_pad", "more unison", "On Saw" },
    };
    for (const auto& [sound, request, note] : cases)
    {
        SCOPED_TRACE (juce::String (sound) + ": " + request);
        play (sound, { request });
        EXPECT_TRUE (host.record.notes.contains (note)) << host.record.notes.joinIntoString (" | ");
    }
}
} // namespace
} // namespace kt
