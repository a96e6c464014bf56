#include "BankConversation.h"

// Requests that name where a change goes: a side of the stereo field, a controller or a modulator
// and the setting it is to move, the filter's own envelope. Factory sounds through the whole
// pipeline with the real dispatcher.

namespace kt
{
namespace
{
using changes::dispatch::countOfType;
using test::loadedSound;
using test::MovedAndKeptCase;
using test::valueAt;
using test::wheelMacro;
using RoutesPanAndFilterEnvelope = test::BankConversation;

// The id of every module of that type in the patch.
juce::StringArray idsOfType (const juce::var& patch, const juce::String& type)
{
    juce::StringArray ids;
    if (const auto* modules = patch.getProperty ("modules", {}).getArray())
        for (const auto& m : *modules)
            if (m.getProperty ("type", {}).toString() == type)
                ids.add (m.getProperty ("id", {}).toString());
    return ids;
}

// The sources of the routes into `to`: "velocity", "wheel" for the wheel's macro, a module's type.
juce::StringArray sourcesInto (const juce::var& patch, const juce::String& to)
{
    juce::StringArray sources;
    if (const auto* routes = patch.getProperty ("modulations", {}).getArray())
        for (const auto& r : *routes)
        {
            if (r.getProperty ("to", {}).toString() != to)
                continue;
            const auto from = r.getProperty ("from", {}).toString();
            const auto module = changes::dispatch::moduleById (patch, from);
            sources.add (from == wheelMacro (patch) && from.isNotEmpty() ? juce::String ("wheel")
                         : module.isObject()                             ? module.getProperty ("type", {}).toString()
                                                                         : from);
        }
    return sources;
}

// "Pan it a bit left": left and right are the pan's own way down and up, and a bit is less far.
TEST_F (RoutesPanAndFilterEnvelope, PanGoesToTheSideSaid)
{
    const std::tuple<const char*, const char*, int> cases[] = {
        { "hand_clap", "pan it a bit left", -1 },   { "closed_hats", "pan it right a bit", 1 },
        { "warm_pad", "pan to the left", -1 },      { "warm_pad", "pan it slightly to the right", 1 },
        { "hand_clap", "pan left", -1 },
    };
    for (const auto& [sound, request, side] : cases)
    {
        SCOPED_TRACE (request);
        play (sound, { request });
        EXPECT_TRUE (answer.handled) << answer.reply;
        const double pan = valueAt (host.patch(), "out.pan");
        EXPECT_EQ (pan > valueAt (loadedSound (sound), "out.pan") ? 1 : -1, side) << pan;
        // The card names the side, not "less pan".
        EXPECT_EQ (host.record.title, side < 0 ? "Pan left" : "Pan right");
    }
    play ("hand_clap", { "pan it a bit left" });
    const double aBit = valueAt (host.patch(), "out.pan");
    play ("hand_clap", { "pan left" });
    EXPECT_LT (std::abs (aBit), std::abs (valueAt (host.patch(), "out.pan")));
}

// A controller or a modulator said with what it is to move makes a route to that setting, and
// nothing else on the way: "open the filter" inside the sentence is no request for a brighter sound.
TEST_F (RoutesPanAndFilterEnvelope, TheRouteGoesToTheTargetNamed)
{
    struct Case
    {
        const char* sound;
        const char* request;
        const char* source; // "velocity", "wheel" or a modulator's type
        std::vector<const char*> into; // one of these receives the route
        std::vector<const char*> kept;
    };
    const Case cases[] = {
        { "air_pad", "make the mod wheel open the filter", "wheel", { "filt.cutoff" }, { "filt.cutoff", "filt.mode" } },
        { "air_pad", "the mod wheel should open the filter", "wheel", { "filt.cutoff" }, {} },
        { "rubber_bass", "make velocity open the filter", "velocity", { "filt.cutoff" }, { "aenv.velocity", "fenv.velocity" } },
        { "acoustic_pluck", "make the pick harder when i play harder", "velocity", { "pick.level" }, { "out.level" } },
        { "soft_horn", "more bite when i play hard", "velocity", { "vox.cutoff", "lp.cutoff" }, { "out.level" } },
        { "acoustic_pluck", "brighter when i play harder", "velocity", { "body.bright" }, {} },
        { "rubber_bass", "pwm with an lfo", "lfo", { "pulse.pw" }, { "pulse.pw" } },
        { "rubber_bass", "modulate the cutoff with a slow lfo", "lfo", { "filt.cutoff" }, { "filt.cutoff" } },
        { "air_pad", "add a slow lfo on the filter cutoff", "lfo", { "filt.cutoff" }, { "filt.mode" } },
        { "soft_horn", "add an lfo on the cutoff", "lfo", { "vox.cutoff" }, { "vox.mode" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sound) + ": " + c.request);
        play (c.sound, { c.request });
        EXPECT_TRUE (answer.handled) << answer.reply;
        bool routed = false;
        for (const auto* to : c.into)
            routed = routed || sourcesInto (host.patch(), to).contains (c.source);
        EXPECT_TRUE (routed) << answer.reply;
        test::expectMovedAndKept ({ c.sound, c.request, {}, c.kept }, host.patch());
        // A filter's mode is a word, which the numeric comparison above cannot tell apart.
        for (const auto* path : c.kept)
            if (juce::String (path).endsWith (".mode"))
            {
                const juce::String id = juce::String (path).upToFirstOccurrenceOf (".", false, false);
                EXPECT_EQ (test::paramIn (host.patch(), id, "mode").toString(), test::paramIn (loadedSound (c.sound), id, "mode").toString()) << path;
            }
        EXPECT_EQ ((double) host.patch().getProperty ("master_gain_db", 0.0),
                   (double) loadedSound (c.sound).getProperty ("master_gain_db", 0.0));
    }
}

// "Velocity shouldn't change the volume so much" asks for less of what velocity does to the level:
// where no route does it, the level envelope's velocity comes down, and no route is added.
TEST_F (RoutesPanAndFilterEnvelope, LessVelocityOnTheLevelLowersTheEnvelopesVelocity)
{
    const std::tuple<const char*, const char*> cases[] = {
        { "air_pad", "velocity shouldnt change the volume so much" },
        { "air_pad", "velocity should not change the volume so much" },
        { "air_pad", "less velocity on the volume" },
        { "rubber_bass", "velocity should change the volume less" },
    };
    for (const auto& [sound, request] : cases)
    {
        SCOPED_TRACE (request);
        play (sound, { request });
        EXPECT_TRUE (answer.handled) << answer.reply;
        EXPECT_LT (valueAt (host.patch(), "aenv.velocity"), valueAt (loadedSound (sound), "aenv.velocity"));
        EXPECT_TRUE (sourcesInto (host.patch(), "out.level").isEmpty());
        EXPECT_EQ (valueAt (host.patch(), "out.level"), valueAt (loadedSound (sound), "out.level"));
    }
    // Said without a lowering, it is still the route.
    play ("air_pad", { "velocity to volume" });
    EXPECT_TRUE (sourcesInto (host.patch(), "out.level").contains ("velocity"));
}

// A bass's pluck is its filter envelope: "filter decay" and "less plucky" move that envelope and
// leave the amp envelope and the filter's resonance as the sound had them.
TEST_F (RoutesPanAndFilterEnvelope, TheFilterEnvelopeByItsName)
{
    const MovedAndKeptCase cases[] = {
        { "rubber_bass", "filter decay longer", { "fenv.decay" }, { "aenv.sustain", "aenv.release", "aenv.decay" } },
        { "rubber_bass", "longer filter decay", { "fenv.decay" }, { "aenv.sustain", "aenv.release", "aenv.decay" } },
        { "rubber_bass", "filter release 300 ms", { "fenv.release" }, { "aenv.release" } },
        { "rubber_bass", "less plucky", { "fenv.decay" }, { "aenv.attack", "filt.resonance" } },
        { "rubber_bass", "not so plucky", { "fenv.decay" }, { "aenv.attack", "filt.resonance" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.request);
        play (c.sound, { c.request });
        EXPECT_TRUE (answer.handled) << answer.reply;
        test::expectMovedAndKept (c, host.patch());
        EXPECT_GE (valueAt (host.patch(), "fenv.decay"), valueAt (loadedSound (c.sound), "fenv.decay"));
    }
    play ("rubber_bass", { "less plucky" });
    EXPECT_LT (test::routeAmount (host.patch(), "fenv", "filt.cutoff"), test::routeAmount (loadedSound ("rubber_bass"), "fenv", "filt.cutoff"));
}

// A delayed vibrato is the vibrato that fades in, not a delay effect.
TEST_F (RoutesPanAndFilterEnvelope, ADelayedVibratoFadesIn)
{
    play ("soft_horn", { "add delayed vibrato" });
    EXPECT_TRUE (answer.handled) << answer.reply;
    EXPECT_EQ (countOfType (host.patch(), "delay"), countOfType (loadedSound ("soft_horn"), "delay"));
    const auto lfos = idsOfType (host.patch(), "lfo");
    ASSERT_EQ (lfos.size(), 1);
    EXPECT_GT (valueAt (host.patch(), lfos[0] + ".fade_in"), 0.0);
    EXPECT_TRUE (sourcesInto (host.patch(), "saw.pitch").contains ("lfo"));
}
} // namespace
} // namespace kt
