#include "BankConversation.h"

#include <cmath>

// Parts a musician calls by what they do in the patch rather than by their kind or name: the
// gate is the shape pattern that opens and closes an amplifier, the modulator is the oscillator
// feeding a ring modulator's other input, the wobble is the LFO sweeping the filter. Each was
// refused, added a part that was not there (an arpeggiator for "gate faster"), or turned a knob
// named like the part that moves something else.

namespace kt
{
namespace
{
using test::loadedSound;
using test::modulesOfType;
using test::pathValue;
using test::routeAmount;

using PartsByWhatTheyDo = test::BankConversation;

struct Case
{
    const char* sound;
    const char* request;
    const char* path;      // what the words mean
    double expected;       // its value after; NaN: it only has to move the way said
    int way;               // +1 up, -1 down, 0 with an expected value
    const char* kept = ""; // what the wrong reading moved instead
};

// The part is found by its place in the patch, and the change is that part's.
TEST_F (PartsByWhatTheyDo, APartCalledByWhatItDoesIsThatPart)
{
    const double any = std::nan ("");
    const Case cases[] = {
        // A shape sequencer on an amplifier's gain is the gate, not an arpeggiator's note length.
        { "gated_pad", "gate at 1/8", "chop.division", (double) juce::String ("1/8").hashCode(), 0 },
        { "gated_pad", "gate faster", "chop.division", (double) juce::String ("1/32").hashCode(), 0 },
        { "gated_pad", "make the trance gate slower", "chop.division", (double) juce::String ("1/8").hashCode(), 0 },
        { "gated_pad", "smoother gate", "chop.smooth", any, 1 },
        { "gated_pad", "harder chop", "chop.smooth", any, -1 },
        { "step_seq_bass", "sharper gate", "gater.smooth", any, -1 },
        // A gate pattern too busy is cut fewer times a bar, not a new melody on the pitch.
        { "gated_pad", "the gate pattern is too busy, make it simpler", "chop.division", (double) juce::String ("1/8").hashCode(), 0 },
        // The oscillator patched into the ring modulator's other input is the modulator.
        { "ring_lead", "modulator a fifth higher", "car.semi", 19.0, 0, "saw.level" },
        { "ring_lead", "modulator a fifth lower", "car.semi", 5.0, 0, "saw.semi" },
        { "ring_lead", "detune the modulator slightly for some movement", "car.fine", any, 1, "car.unison" },
        // The LFO sweeping the filter is the wobble: its depth, not a knob that only offsets
        // the cutoff.
        { "wobble_bass", "deeper wobble", "route.wob>filt.cutoff", any, 1, "macro.macro1" },
        { "wobble_bass", "less wobble", "route.wob>filt.cutoff", any, -1, "macro.macro1" },
        // A shape said of the wobble is the LFO's shape, not an oscillator of that wave.
        { "wobble_bass", "square wave wobble", "wob.shape", (double) juce::String ("square").hashCode(), 0 },
        // A note length said of the sequence is its speed: its notes stay.
        { "step_seq_bass", "sequence at 1/8 instead", "steps.division", (double) juce::String ("1/8").hashCode(), 0, "steps.step7" },
        // The gate that stepped with the notes keeps stepping with them; a gate set alone leaves the notes.
        { "step_seq_bass", "sequence at 1/8 instead", "gater.division", (double) juce::String ("1/8").hashCode(), 0 },
        { "step_seq_bass", "gate at 1/8", "gater.division", (double) juce::String ("1/8").hashCode(), 0, "steps.division" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sound) + ": " + c.request);
        play (c.sound, { c.request });
        ASSERT_TRUE (answer.handled) << answer.reply;
        const auto before = loadedSound (c.sound);
        const double was = pathValue (before, c.path), now = pathValue (host.patch(), c.path);
        if (c.way == 0)
            EXPECT_EQ (now, c.expected) << c.path << ": " << was << " -> " << now;
        else
            EXPECT_GT ((now - was) * c.way, 0.0) << c.path << ": " << was << " -> " << now;
        if (juce::String (c.kept).isNotEmpty())
        {
            const double keptWas = pathValue (before, c.kept), keptNow = pathValue (host.patch(), c.kept);
            EXPECT_TRUE (keptNow == keptWas || (std::isnan (keptNow) && std::isnan (keptWas))) << c.kept << " moved";
        }
        EXPECT_EQ (modulesOfType (host.patch(), "arp"), 0) << "an arpeggiator was added";
        EXPECT_EQ (modulesOfType (host.patch(), "seq"), modulesOfType (before, "seq")) << "a sequencer was added";
        EXPECT_EQ (modulesOfType (host.patch(), "osc"), modulesOfType (before, "osc")) << "an oscillator was added";
        EXPECT_TRUE (answer.reply.isEmpty()) << answer.reply;
    }
}

// Words of a modulator's own switches and routes: retriggering said of an LFO is its switch, not
// the voice's mode; "not synced" turns the tempo sync off; a setting said before "on the mod
// wheel" is the one the wheel is to move (not a knob named like the part that moves another).
TEST_F (PartsByWhatTheyDo, AModulatorsOwnSwitchesAndRoutes)
{
    struct Said
    {
        const char* sound;
        juce::StringArray steps;
        const char* path;
        double value; // the switch after: 1 on, 0 off
        const char* kept;
    };
    const Said cases[] = {
        { "wobble_bass", { "dont retrigger the wobble on each note" }, "wob.retrig", 0.0, "voice.mode" },
        { "choir_pad", { "restart the drift on each note" }, "drift.retrig", 1.0, "voice.mode" },
        { "wobble_bass", { "lfo rate 3 hz, not synced" }, "wob.sync", 0.0, "" },
        { "wobble_bass", { "make the wobble unsynced" }, "wob.sync", 0.0, "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sound) + ": " + c.steps.joinIntoString (" / "));
        play (c.sound, c.steps);
        ASSERT_TRUE (answer.handled) << answer.reply;
        EXPECT_EQ (pathValue (host.patch(), c.path), c.value) << c.path;
        if (juce::String (c.kept).isNotEmpty())
            EXPECT_EQ (host.record.changedPaths.indexOf (c.kept), -1) << c.kept << " moved";
        EXPECT_TRUE (answer.reply.isEmpty()) << answer.reply; // no step left not understood
    }

    const std::tuple<const char*, const char*, const char*> routed[] = {
        { "wobble_bass", "wobble speed on the mod wheel", "wob.rate" },
        { "wobble_bass", "cutoff on the mod wheel", "filt.cutoff" },
        { "wobble_bass", "put the wobble rate on the wheel", "wob.rate" },
    };
    for (const auto& [sound, request, to] : routed)
    {
        SCOPED_TRACE (request);
        play (sound, { request });
        ASSERT_TRUE (answer.handled) << answer.reply;
        bool wheel = false;
        const auto patch = host.patch();
        if (const auto* routes = patch.getProperty ("modulations", {}).getArray())
            for (const auto& r : *routes)
                wheel = wheel || (r.getProperty ("to", {}).toString() == to && r.getProperty ("from", {}).toString() == test::wheelMacro (patch));
        EXPECT_TRUE (wheel) << "the wheel does not move " << to;
        EXPECT_EQ (pathValue (host.patch(), "macro.macro1"), pathValue (loadedSound (sound), "macro.macro1"));
        // The wobble runs in time with the tempo: the card says its rate is heard once the sync is off.
        EXPECT_EQ (host.record.notes.joinIntoString (" ").contains ("wob sync off"), juce::String (to) == "wob.rate")
            << host.record.notes.joinIntoString (" ");
    }
    play ("wobble_bass", { "wobble speed on the mod wheel", "wob sync off" });
    EXPECT_TRUE (answer.handled) << answer.reply;
    EXPECT_EQ (pathValue (host.patch(), "wob.sync"), 0.0);
}

// More or less of an LFO called by its own name (or by what it does) is the depth of the routes it
// already has, or of the one into the module said: no second LFO, no level or knob moved. So with
// the filter's movement on each step, where a shape sequencer moves it. A setting said kept after
// it ("keep it on the vowel") is no step left over.
TEST_F (PartsByWhatTheyDo, MoreOrLessOfANamedLfoIsItsDepth)
{
    struct Depth
    {
        const char* sound;
        const char* request;
        std::vector<const char*> up, down, kept; // route amounts "route.<from>><to>", settings
    };
    const Depth cases[] = {
        { "vocal_lead", "more talky", { "route.talk>vox.vowel", "route.talk>wt.position" }, {}, {} },
        { "vocal_lead", "less talk on the wavetable, keep it on the vowel", {}, { "route.talk>wt.position" },
          { "route.talk>vox.vowel", "wt.level" } },
        { "vocal_lead", "a bit less talk on wt", {}, { "route.talk>wt.position" }, { "route.talk>vox.vowel", "wt.level" } },
        { "wobble_bass", "less wobble", {}, { "route.wob>filt.cutoff", "route.wob>wt.position" }, { "macro.macro1" } },
        { "wobble_bass", "more wob", { "route.wob>filt.cutoff", "route.wob>wt.position" }, {}, {} },
        // The filter's movement on each step is the shape sequencer that already moves it.
        { "step_seq_bass", "more filter movement on each step", { "route.gater>filt.cutoff" }, {}, { "route.gater>vca2.gain" } },
        // A movement said by its own word keeps it, whatever its LFO is called.
        { "tine_keys", "more tremolo", { "route.trem>trem_amp.gain" }, {}, { "route.ping_env>ping_amp.gain" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sound) + ": " + c.request);
        play (c.sound, { c.request });
        ASSERT_TRUE (answer.handled) << answer.reply;
        EXPECT_TRUE (answer.reply.isEmpty()) << answer.reply;
        const auto before = loadedSound (c.sound);
        // A route's depth is its size: a tremolo may dip the level (a negative amount).
        for (const auto* path : c.up)
            EXPECT_GT (std::abs (pathValue (host.patch(), path)), std::abs (pathValue (before, path))) << path;
        for (const auto* path : c.down)
            EXPECT_LT (std::abs (pathValue (host.patch(), path)), std::abs (pathValue (before, path))) << path;
        for (const auto* path : c.kept)
            EXPECT_EQ (pathValue (host.patch(), path), pathValue (before, path)) << path << " moved";
        EXPECT_EQ (modulesOfType (host.patch(), "lfo"), modulesOfType (before, "lfo")) << "an LFO was added or taken out";
        EXPECT_EQ (modulesOfType (host.patch(), "shapes"), modulesOfType (before, "shapes")) << "a sequencer was added";
    }
}

// "Stop the vowel drifting": the drifting is the one LFO on the vowel, and it goes.
TEST_F (PartsByWhatTheyDo, TheVowelDriftingIsItsLfo)
{
    play ("choir_pad", { "stop the vowel drifting" });
    ASSERT_TRUE (answer.handled) << answer.reply;
    EXPECT_EQ (routeAmount (host.patch(), "drift", "vox.vowel"), 0.0);
}

// What a player says the sound should do while playing: grow brighter with velocity, follow the
// keyboard, sweep the filter by itself. Each was refused or read as another filter.
TEST_F (PartsByWhatTheyDo, WhatItShouldDoWhilePlaying)
{
    struct Doing
    {
        const char* sound;
        const char* request;
        const char* from; // a route's source ("velocity", or a module type); empty: no route
        const char* to;   // the route's target, or a setting that must be on
    };
    const Doing cases[] = {
        { "choir_pad", "the harder i play the brighter it gets", "velocity", "vox.cutoff" },
        { "screamer_lead", "the harder i play the brighter it gets", "velocity", "filt.cutoff" },
        { "screamer_lead", "put an auto wah on the filter", "lfo", "filt.cutoff" },
        { "metal_cowbell", "make it follow the keyboard so i can play melodies", "", "sq1.track" },
        { "metal_cowbell", "follow the keys", "", "sq2.track" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sound) + ": " + c.request);
        play (c.sound, { c.request });
        ASSERT_TRUE (answer.handled) << answer.reply;
        const auto patch = host.patch();
        if (juce::String (c.from).isEmpty())
        {
            EXPECT_EQ (pathValue (patch, c.to), 1.0) << c.to;
            continue;
        }
        bool routed = false;
        if (const auto* routes = patch.getProperty ("modulations", {}).getArray())
            for (const auto& r : *routes)
            {
                const auto from = r.getProperty ("from", {}).toString();
                const auto type = changes::dispatch::moduleById (patch, from).getProperty ("type", {}).toString();
                routed = routed || (r.getProperty ("to", {}).toString() == c.to && (from == c.from || type == c.from));
            }
        EXPECT_TRUE (routed) << "nothing from " << c.from << " on " << c.to;
        EXPECT_EQ (modulesOfType (patch, "filter"), modulesOfType (loadedSound (c.sound), "filter")) << "a filter was added";
    }
}

// A sidechain pump on a riff whose gate also plucks the filter on each step goes on a sequencer of
// its own: the riff's steps and their filter route stay. A gate that only moves the level is
// the one that pumps.
TEST_F (PartsByWhatTheyDo, APumpKeepsARiffsOwnGate)
{
    play ("step_seq_bass", { "pump it like sidechain" });
    ASSERT_TRUE (answer.handled) << answer.reply;
    const auto before = loadedSound ("step_seq_bass");
    for (const auto* path : { "gater.steps", "gater.division", "gater.shape1", "gater.shape4", "route.gater>filt.cutoff",
                              "route.gater>vca2.gain" })
        EXPECT_EQ (pathValue (host.patch(), path), pathValue (before, path)) << path << " moved";
    EXPECT_EQ (modulesOfType (host.patch(), "shapes"), 2);

    play ("gated_pad", { "pump it like sidechain" });
    ASSERT_TRUE (answer.handled) << answer.reply;
    EXPECT_EQ (modulesOfType (host.patch(), "shapes"), 1);
    EXPECT_EQ (pathValue (host.patch(), "chop.division"), (double) juce::String ("1/4").hashCode());
}

// "Turn the gate off" takes the chopping away: the pad sustains through its amplifier.
TEST_F (PartsByWhatTheyDo, TheGateOffLetsThePadSustain)
{
    play ("gated_pad", { "turn the gate off" });
    ASSERT_TRUE (answer.handled) << answer.reply;
    EXPECT_EQ (routeAmount (host.patch(), "chop", "gvca.gain"), 0.0);
    EXPECT_EQ (modulesOfType (host.patch(), "arp"), 0);
}

// Where an arpeggiator plays, its gate is still the length of its notes.
TEST_F (PartsByWhatTheyDo, AnArpeggiatorKeepsItsGate)
{
    for (const auto* sound : { "gated_pad", "ring_lead", "wobble_bass" })
    {
        SCOPED_TRACE (sound);
        play (sound, { "add an arpeggiator", "longer gate" });
        ASSERT_TRUE (answer.handled) << answer.reply;
        EXPECT_EQ (host.record.changedPaths.size(), 1);
        EXPECT_TRUE (host.record.changedPaths[0].endsWith (".gate")) << host.record.changedPaths[0];
    }
}
} // namespace
} // namespace kt
