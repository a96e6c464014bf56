#include "BankConversation.h"
#include "patch/ValuePaths.h"

// Requests whose wording or whose sound leads the pipeline to a neighbour of what was asked: slang
// for "more", a clause that says how a first one is meant, envelopes that are not the note's
// shape, cards that repeat the request, and controller routes to the part that does what the
// player named, on factory sounds through the whole pipeline with the real dispatcher.

namespace kt
{
namespace
{
using changes::dispatch::countOfType;
using test::loadedSound;
using test::sendLevel;
using SlangAndSideEdits = test::BankConversation;

// Typed slang for "more" turns up the effect the sound already sends to, as "more" does; it adds
// no second one.
TEST_F (SlangAndSideEdits, SlangForMoreRaisesTheSendItHas)
{
    struct Case
    {
        const char* sound;
        const char* request;
        const char* send;
        const char* effectType;
    };
    const Case cases[] = {
        { "soft_pluck", "moar reverb", "room", "reverb" },
        { "chip_lead", "moar echo", "echo", "delay" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sound) + ": " + c.request);
        const auto loaded = loadedSound (c.sound);
        play (c.sound, { c.request });
        ASSERT_TRUE (answer.handled) << answer.reply;
        const auto after = host.patch();
        EXPECT_GT (sendLevel (after, c.send), sendLevel (loaded, c.send));
        EXPECT_EQ (countOfType (after, c.effectType), countOfType (loaded, c.effectType));
    }
}

// A card's title names the setting once, even where the value's unit is the setting's own name.
TEST_F (SlangAndSideEdits, TheTitleNamesTheSettingOnce)
{
    const std::tuple<const char*, const char*, const char*> cases[] = {
        { "shape_pulse", "16 steps", "16 steps" },
        { "shape_pulse", "steps 12", "12 steps" },
        { "soft_pluck", "unison 4 voices", "Unison 4 voices" },
        { "soft_pluck", "attack 20 ms", "Attack 20 ms" },
    };
    for (const auto& [sound, request, title] : cases)
    {
        SCOPED_TRACE (juce::String (sound) + ": " + request);
        play (sound, { request });
        ASSERT_NE (answer.outcome, Outcome::refused) << answer.reply;
        EXPECT_EQ (host.record.title, juce::String (title));
    }
}

// A note length said after a step that moved one module's speed is that module's: said again it
// is no second step to report, said otherwise it sets the length. After a step that moved no
// division the length alone still asks which module.
TEST_F (SlangAndSideEdits, ANoteLengthAfterAStepIsOfTheModuleItMoved)
{
    struct Case
    {
        const char* sound;
        const char* request;
        const char* path;     // "" when the request must ask which module
        const char* division; // what the path holds after
    };
    const Case cases[] = {
        { "shape_pulse", "pattern faster, 1/16", "pattern.division", "1/16" },
        { "shape_pulse", "pattern slower, 1/4", "pattern.division", "1/4" },
        { "chip_lead", "echo faster, 1/16", "echo_delay.division", "1/16" },
        { "shape_pulse", "pattern faster, 1/32", "pattern.division", "1/32" },
        { "shape_pulse", "flanger slower, 1/4", "flange.division", "1/4" },
        { "shape_pulse", "darker, 1/16", "", "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sound) + ": " + c.request);
        play (c.sound, { c.request });
        ASSERT_TRUE (answer.handled) << answer.reply;
        if (*c.path == 0)
        {
            EXPECT_TRUE (answer.reply.contains ("say which")) << answer.reply;
            continue;
        }
        EXPECT_EQ (answer.reply, "");
        EXPECT_EQ (readPatchValue (host.patch(), c.path).toString(), juce::String (c.division));
    }
}

// A sound likened to beside a change is what the change aims at: the change is made and no step
// is reported as not understood. Said alone it changes nothing.
TEST_F (SlangAndSideEdits, ASoundLikenedToBesideAChangeIsItsAim)
{
    const std::tuple<const char*, const char*, bool> cases[] = {
        { "ring_bells", "less clangy more like a glockenspiel", true },
        { "acid_bass", "more resonance, like a 303", true },
        { "warm_pad", "brighter, sound like a string ensemble", true },
        { "ring_bells", "more like a glockenspiel", false },
    };
    for (const auto& [sound, request, changes] : cases)
    {
        SCOPED_TRACE (juce::String (sound) + ": " + request);
        const auto loaded = loadedSound (sound);
        play (sound, { request });
        const bool changed = juce::JSON::toString (host.patch()) != juce::JSON::toString (loaded);
        EXPECT_EQ (changed, changes) << answer.reply;
        if (changes)
            EXPECT_EQ (answer.reply, "");
        else
            EXPECT_EQ (answer.outcome, Outcome::refused) << answer.reply;
    }
}

// A time set for the note leaves a layer's noise transient (a pipe's chiff) as it is: stretched,
// it is no transient any more. A pitched layer (a music box's tick) and a burst that is half the
// hit (a snare's rattle) are the note's shape and follow.
TEST_F (SlangAndSideEdits, ATimeForTheNoteLeavesATransient)
{
    test::playEachMovedAndKept (*this, {
        { "pan_pipes", "attack 80 ms", { "aenv.attack" }, { "cenv.attack", "cenv.decay" } },
        { "music_box", "attack 50 ms", { "aenv.attack", "tenv.attack" }, {} },
        { "snare_crack", "decay 300 ms", { "aenv.decay", "benv.decay" }, {} },
    });
}

// A quality beside a step that says how it is meant is made by that step alone: detune goes with
// the unison that fattens, and "longer" said of the gates is the gates' length, not the envelope's.
// A step that is another change is made beside the quality.
TEST_F (SlangAndSideEdits, AQualityMadeTheWayTheNextStepSays)
{
    test::playEachMovedAndKept (*this, {
        { "soft_pluck", "fatter, detune the saws more", { "saw.detune" }, { "tri.unison", "tri.detune", "saw.unison" } },
        { "trance_gate_arp", "longer gates, less choppy", { "arp.gate" }, { "aenv.decay", "aenv.release" } },
        { "soft_pluck", "shorter, faster attack", { "aenv.attack", "aenv.release" }, {} },
    });
    play ("soft_pluck", { "fatter, detune the saws more" });
    EXPECT_EQ (countOfType (host.patch(), "osc"), countOfType (loadedSound ("soft_pluck"), "osc"));
}

// A controller that makes the sound brighter goes where the highs open: on a sound whose only
// filter is a high-pass (harder would be thinner) that is the body's brightness; said of the
// cutoff, the high-pass is what was named.
TEST_F (SlangAndSideEdits, AControllerForBrightnessOpensTheHighs)
{
    struct Case
    {
        const char* sound;
        const char* request;
        const char* from; // "wheel": the mod wheel's macro
        const char* to;
        const char* notTo; // "" for none
    };
    const Case cases[] = {
        { "nylon_pluck", "velocity makes it brighter", "velocity", "body.bright", "lowcut.cutoff" },
        { "nylon_pluck", "mod wheel makes it brighter", "wheel", "body.bright", "lowcut.cutoff" },
        { "soft_pluck", "velocity makes it brighter", "velocity", "filt.cutoff", "" },
        { "nylon_pluck", "velocity to cutoff", "velocity", "lowcut.cutoff", "" },
        // A high-passed pad has no other tone control: its high-pass is its brightness.
        { "glass_pad", "aftertouch to brightness", "aftertouch", "filt.cutoff", "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sound) + ": " + c.request);
        play (c.sound, { c.request });
        ASSERT_NE (answer.outcome, Outcome::refused) << answer.reply;
        const auto after = host.patch();
        const auto from = juce::String (c.from) == "wheel" ? test::wheelMacro (after) : juce::String (c.from);
        EXPECT_NE (test::routeAmount (after, from, c.to), 0.0);
        if (*c.notTo != 0)
            EXPECT_EQ (test::routeAmount (after, from, c.notTo), 0.0);
    }
}

// A controller asked for the depth of a modulator that has none of its own (a step pattern goes
// as deep as its route) is refused with why, and moves nothing; a module with a depth of its own
// takes the route.
TEST_F (SlangAndSideEdits, AControllerOnAModulatorsDepthIsRefused)
{
    play ("shape_pulse", { "mod wheel controls the pattern depth" });
    EXPECT_EQ (answer.outcome, Outcome::refused) << answer.reply;
    EXPECT_TRUE (answer.reply.contains ("depth of another route")) << answer.reply;
    EXPECT_EQ (juce::JSON::toString (host.patch()), juce::JSON::toString (loadedSound ("shape_pulse")));

    play ("shape_pulse", { "mod wheel controls the flanger depth" });
    EXPECT_NE (answer.outcome, Outcome::refused) << answer.reply;
    EXPECT_NE (test::routeAmount (host.patch(), test::wheelMacro (host.patch()), "flange.depth"), 0.0);
}

// A vibrato on a ring-modulated sound moves both pitches the ring multiplies, so that its
// partials rise and fall together instead of pulling apart.
TEST_F (SlangAndSideEdits, AVibratoMovesEveryPitchTheRingMultiplies)
{
    const std::tuple<const char*, std::vector<const char*>> cases[] = {
        { "ring_bells", { "tri.pitch", "car.pitch" } },
        { "soft_pluck", { "saw.pitch", "tri.pitch" } },
    };
    for (const auto& [sound, pitches] : cases)
    {
        SCOPED_TRACE (sound);
        play (sound, { "add vibrato" });
        ASSERT_NE (answer.outcome, Outcome::refused) << answer.reply;
        const auto lfo = host.record.changedPaths.joinIntoString (" ").upToFirstOccurrenceOf (".", false, false);
        for (const auto* pitch : pitches)
            EXPECT_NE (test::routeAmount (host.patch(), lfo, pitch), 0.0) << pitch;
    }
}

// "Brighter" opens the filter the sound has further where a first opening was heard short,
// before an EQ is added over a filter that still closes off the top.
TEST_F (SlangAndSideEdits, BrighterOpensTheFilterItHasBeforeAddingAnEq)
{
    test::playEachMovedAndKept (*this, {
        { "ring_bells", "brighter", { "filt.cutoff" }, {} },
        { "warm_pad", "brighter", { "filt.cutoff" }, {} },
    });
    play ("ring_bells", { "brighter" });
    EXPECT_EQ (countOfType (host.patch(), "eq"), 0);
}
} // namespace
} // namespace kt
