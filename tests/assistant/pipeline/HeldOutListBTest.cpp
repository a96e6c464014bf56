#include "BankConversation.h"

// Requests players type that the assistant misread: where in the sound a quality is heard, a
// setting before its comparative with a likeness after it, movement asked of the filter, how
// hard one plays against brightness, a layer an octave away, a gated reverb where one is, and a
// wave one of the oscillators already plays. Through the whole pipeline on factory sounds of
// different build (with and without a filter, FM, physical) with the real dispatcher.

namespace kt
{
namespace
{
using changes::dispatch::countOfType;
using changes::dispatch::moduleById;
using test::loadedSound;
using test::paramIn;
using test::routeAmount;

using ListB = test::BankConversation;

// The setting's value as a number, the module found anywhere (modules, effects, sends).
double valueOf (const juce::var& patch, const char* module, const char* param)
{
    return (double) paramIn (patch, module, param);
}

// "less muddy in the low mids", "warmer down low": the place after a quality is where the player
// hears it, no reason to refuse the quality (a trailing "in the low mids" used to).
TEST_F (ListB, APlaceAfterAQualityStillReadsTheQuality)
{
    const std::tuple<const char*, const char*, const char*> cases[] = {
        { "reese_bass", "make it less muddy in the low mids", "less_muddy" },
        { "reese_bass", "less muddy down low", "less_muddy" },
        { "warm_pad", "less muddy in the low end", "less_muddy" },
        { "supersaw_lead", "brighter up top", "brighter" },
        { "fm_bell", "warmer in the bass", "warmer" },
    };
    for (const auto& [sound, request, quality] : cases)
    {
        SCOPED_TRACE (juce::String (sound) + ": " + request);
        play (sound, { request });
        ASSERT_FALSE (host.changes.empty()) << answer.reply;
        EXPECT_TRUE (host.changes.back().quality);
        EXPECT_EQ (host.changes.back().target, quality);
        EXPECT_TRUE (answer.handled) << answer.reply;
    }
    // The cut itself: reese_bass's EQ bell sits in the low mids and goes further down.
    play ("reese_bass", { "make it less muddy in the low mids" });
    EXPECT_LT (valueOf (host.patch(), "tone", "mid_gain"), valueOf (loadedSound ("reese_bass"), "tone", "mid_gain"));
}

// "reverb size bigger, like a cathedral": the comparative after the setting it moves, and a
// likeness after the request that says how far, not what; "bigger"/"larger"/"smaller" with a
// setting are its direction. The likeness alone is still no request.
TEST_F (ListB, ASettingThenItsComparativeAndALikeness)
{
    const std::tuple<const char*, const char*, const char*, const char*, int> cases[] = {
        { "warm_pad", "reverb size bigger, like a cathedral", "room_verb", "size", 1 },
        { "warm_pad", "reverb size bigger", "room_verb", "size", 1 },
        { "warm_pad", "larger reverb size", "room_verb", "size", 1 },
        { "warm_pad", "make the reverb size smaller", "room_verb", "size", -1 },
        { "supersaw_lead", "the reverb size bigger like a big hall", "fxverb", "size", 1 },
        { "warm_pad", "longer release, like a cathedral", "aenv", "release", 1 },
        // A decade is a likeness too, never a number of seconds for the request before it.
        { "snare_crack", "gated reverb like the 80s", "plate", "size", -1 },
        { "warm_pad", "chorus like the early 80s", "chor", "mix", 1 },
    };
    for (const auto& [sound, request, module, param, way] : cases)
    {
        SCOPED_TRACE (juce::String (sound) + ": " + request);
        play (sound, { request });
        EXPECT_TRUE (answer.handled) << answer.reply;
        EXPECT_FALSE (answer.reply.contains ("not understood")) << answer.reply;
        EXPECT_GT ((valueOf (host.patch(), module, param) - valueOf (loadedSound (sound), module, param)) * way, 0.0)
            << answer.reply;
    }
    // A likeness that is the whole request stays the request: "more like a 303" is not "more".
    for (const char* likeness : { "like a cathedral", "make it more like a 303" })
    {
        SCOPED_TRACE (likeness);
        play ("warm_pad", { likeness });
        EXPECT_FALSE (answer.handled) << answer.reply;
        EXPECT_TRUE (answer.reply.startsWith ("Not a change MARLIN can make.")) << answer.reply;
    }
}
// How far the LFOs routed to a setting move it, added up, and whether each of them is slow (a
// rate under a third of a cycle a second, or in time with the tempo at a bar or longer).
struct LfoRoutes
{
    double depth = 0.0;
    bool allSlow = true;
};

LfoRoutes lfoRoutesTo (const juce::var& patch, const juce::String& target)
{
    LfoRoutes out;
    if (const auto* routes = patch.getProperty ("modulations", {}).getArray())
        for (const auto& r : *routes)
        {
            const auto source = moduleById (patch, r.getProperty ("from", {}).toString());
            if (r.getProperty ("to", {}).toString() != target || source.getProperty ("type", {}).toString() != "lfo")
                continue;
            out.depth += std::abs ((double) r.getProperty ("amount", {}));
            const auto params = source.getProperty ("params", {});
            const bool synced = (bool) changes::dispatch::param (source, "sync");
            const auto division = changes::dispatch::param (source, "division").toString();
            const double rate = params.hasProperty ("rate") ? (double) changes::dispatch::param (source, "rate") : 2.0;
            out.allSlow = out.allSlow && (synced ? division.endsWith ("bar") || division.endsWith ("bars") : rate <= 0.3);
        }
    return out;
}

// Movement asked of the filter is an LFO on the cutoff it has (deeper where one moves it
// already, slow when "slow" is said), never a second filter; the filter's own mode stays. Without
// a filter, an FM sound's brightness is its FM depth.
TEST_F (ListB, FilterMovementIsAnLfoOnTheCutoff)
{
    const std::tuple<const char*, const char*, const char*, bool> cases[] = {
        { "warm_pad", "add some slow filter movement", "filt.cutoff", true },
        { "supersaw_lead", "add some slow filter movement", "filt.cutoff", true },
        { "reese_bass", "add movement on the filter", "filt.cutoff", false },
        { "acid_bass", "some filter movement please", "filt.cutoff", false },
        { "wobble_bass", "add some slow filter movement", "filt.cutoff", true },
        { "supersaw_lead", "add some movement on the cutoff", "filt.cutoff", false },
        { "fm_bell", "add some slow filter movement", "car.fm_depth", true },
    };
    for (const auto& [sound, request, target, slow] : cases)
    {
        SCOPED_TRACE (juce::String (sound) + ": " + request);
        play (sound, { request });
        const auto loaded = loadedSound (sound);
        EXPECT_TRUE (answer.handled) << answer.reply;
        EXPECT_EQ (countOfType (host.patch(), "filter"), countOfType (loaded, "filter"));
        const auto filter = juce::String (target).upToFirstOccurrenceOf (".", false, false);
        EXPECT_EQ (paramIn (host.patch(), filter, "mode").toString(), paramIn (loaded, filter, "mode").toString());
        const auto after = lfoRoutesTo (host.patch(), target);
        EXPECT_GT (after.depth, lfoRoutesTo (loaded, target).depth) << answer.reply;
        if (slow)
        {
            EXPECT_TRUE (after.allSlow);
        }
    }
}
// How hard one plays against brightness is a velocity route to what makes the sound bright: the
// filter's cutoff, an FM sound's depth where there is no filter, a bowed string's pressure (it
// raised the amplifier envelope's velocity instead, or refused). "More expressive with velocity"
// raises the touch on the level and, where the sound has a brightness to move, on that too.
TEST_F (ListB, VelocityToBrightnessAndMoreExpression)
{
    struct Case
    {
        const char* sound;
        const char* request;
        const char* brightness; // the route's target; empty: no route
        bool touch;             // the amplifier envelope's velocity goes up
        const char* title;
    };
    const Case cases[] = {
        { "fm_bell", "velocity should affect brightness more", "car.fm_depth", false, "Velocity to FM depth" },
        { "reese_bass", "velocity should affect brightness more", "filt.cutoff", false, "Velocity to cutoff" },
        { "bowed_cello", "velocity should affect brightness", "str.pressure", false, "Velocity to pressure" },
        { "pipe_flute", "velocity affects brightness", "pipe.breath", false, "Velocity to breath" },
        { "bowed_cello", "more expressive with velocity", "str.pressure", true, "More expressive" },
        { "fm_bell", "more expressive with velocity", "car.fm_depth", true, "More expressive" },
        { "drawbar_organ", "more expressive with velocity", "", true, "More expressive" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sound) + ": " + c.request);
        play (c.sound, { c.request });
        const auto loaded = loadedSound (c.sound);
        ASSERT_TRUE (answer.handled) << answer.reply;
        EXPECT_EQ (host.record.title, c.title);
        const double touch = valueOf (host.patch(), "aenv", "velocity") - valueOf (loaded, "aenv", "velocity");
        if (c.touch)
        {
            EXPECT_GT (touch, 0.0);
        }
        else
        {
            EXPECT_EQ (touch, 0.0);
        }
        if (juce::String (c.brightness).isNotEmpty())
        {
            EXPECT_GT (routeAmount (host.patch(), "velocity", c.brightness), routeAmount (loaded, "velocity", c.brightness));
        }
        else
        {
            EXPECT_EQ (juce::JSON::toString (host.patch()["modulations"]), juce::JSON::toString (loaded["modulations"]));
        }
    }
}
// A layer an octave from the loudest oscillator is the one "the octave layer" takes out (it
// answered that the octave setting cannot be taken out); a sound without one says so and
// changes nothing, and an FM modulator tuned elsewhere is no layer.
TEST_F (ListB, RemovingTheOctaveLayer)
{
    struct Case
    {
        const char* sound;
        const char* request;
        const char* gone; // empty: refused, nothing changes
        const char* kept;
    };
    const Case cases[] = {
        { "supersaw_lead", "remove the octave layer", "top", "saws" },
        { "supersaw_lead", "remove the octave up layer", "top", "saws" },
        { "supersaw_lead", "get rid of the octave", "top", "saws" },
        { "sub_bass", "remove the octave layer", "harm", "sub" },
        { "berlin_seq", "take out the octave layer", "sq", "saw" },
        { "warm_pad", "remove the octave layer", "", "pulse" },
        { "fm_bell", "remove the octave layer", "", "mod" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sound) + ": " + c.request);
        play (c.sound, { c.request });
        const auto loaded = loadedSound (c.sound);
        EXPECT_FALSE (moduleById (host.patch(), c.kept).isVoid()) << answer.reply;
        EXPECT_EQ (paramIn (host.patch(), c.kept, "octave").toString(), paramIn (loaded, c.kept, "octave").toString());
        if (juce::String (c.gone).isNotEmpty())
        {
            EXPECT_TRUE (moduleById (host.patch(), c.gone).isVoid()) << answer.reply;
            EXPECT_EQ (countOfType (host.patch(), "osc"), countOfType (loaded, "osc") - 1);
        }
        else
        {
            EXPECT_EQ (answer.reply, "No oscillator in this patch plays an octave apart from the others: there is no octave layer to take out.");
            EXPECT_EQ (juce::JSON::toString (host.patch()["modules"]), juce::JSON::toString (loaded["modules"]));
        }
    }
    // Dropping the sound an octave is playing it lower, not taking a layer out.
    play ("supersaw_lead", { "drop it an octave" });
    EXPECT_FALSE (moduleById (host.patch(), "top").isVoid()) << answer.reply;
    EXPECT_DOUBLE_EQ (valueOf (host.patch(), "saws", "octave"), -1.0);
}

// A gated reverb asked for where a reverb already is gives that one the gated character (its
// small, less damped plate) rather than turning it up; asked again, it says it already is one.
// Where the only reverb is on a send, a gated one is added.
TEST_F (ListB, AGatedReverbWhereAReverbIs)
{
    const std::tuple<const char*, const char*> recast[] = { { "snare_crack", "plate" }, { "supersaw_lead", "fxverb" } };
    for (const auto& [sound, reverb] : recast)
    {
        SCOPED_TRACE (sound);
        play (sound, { "add a gated reverb" });
        const auto loaded = loadedSound (sound);
        EXPECT_EQ (countOfType (host.patch(), "reverb"), countOfType (loaded, "reverb"));
        EXPECT_EQ (paramIn (host.patch(), reverb, "type").toString(), "plate");
        EXPECT_DOUBLE_EQ (valueOf (host.patch(), reverb, "size"), 0.2);
        EXPECT_DOUBLE_EQ (valueOf (host.patch(), reverb, "damping"), 0.3);
        EXPECT_EQ (juce::JSON::toString (paramIn (host.patch(), reverb, "mix")), juce::JSON::toString (paramIn (loaded, reverb, "mix")));
        EXPECT_EQ (host.record.title, "Gated reverb");
    }
    play ("snare_crack", { "add a gated reverb", "add a gated reverb" });
    EXPECT_EQ (answer.reply, "Plate is already a gated reverb.");
    play ("warm_pad", { "add a gated reverb" });
    EXPECT_EQ (countOfType (host.patch(), "reverb"), 2) << answer.reply;
    EXPECT_DOUBLE_EQ (valueOf (host.patch(), "room_verb", "size"), valueOf (loadedSound ("warm_pad"), "room_verb", "size"));
}

// A wave asked for without naming an oscillator, where one already plays it: that one is meant,
// so the other stays as it is and the answer says how to change it. Named, the other changes;
// where none plays it, each oscillator takes it.
TEST_F (ListB, AWaveOneOscillatorAlreadyPlays)
{
    struct Case
    {
        const char* sound;
        const char* request;
        const char* sawWave;   // warm_pad's "saw" (reese_bass: "saw1") afterwards
        const char* otherWave; // warm_pad's "pulse" (reese_bass: "saw2") afterwards
        const char* reply;     // empty: a change
    };
    const Case cases[] = {
        { "warm_pad", "set the wave to saw", "saw", "square", "Saw already plays a saw: to change Pulse too, say \"make pulse a saw\"." },
        { "warm_pad", "set the wave to square", "saw", "square", "Pulse already plays a square: to change Saw too, say \"make saw a square\"." },
        { "warm_pad", "make pulse a saw", "saw", "saw", "" },
        { "warm_pad", "set the wave to sine", "sine", "sine", "" },
        { "reese_bass", "set the wave to square", "square", "square", "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sound) + ": " + c.request);
        play (c.sound, { c.request });
        const bool pad = juce::String (c.sound) == "warm_pad";
        EXPECT_EQ (paramIn (host.patch(), pad ? "saw" : "saw1", "wave").toString(), c.sawWave);
        EXPECT_EQ (paramIn (host.patch(), pad ? "pulse" : "saw2", "wave").toString(), c.otherWave);
        EXPECT_EQ (answer.reply, c.reply);
    }
}
} // namespace
} // namespace kt
