#include "BankConversation.h"

#include <cmath>

// Requests that name the part they mean or how far to go, read on the part and by the amount the
// words say: a pitch said with a source being added, a quality said of a part by its kind, the
// click taken off a short note, size said of a sound with a Size knob or of a pad, less low end on
// a bass or a drum, a note choked on release, body asked of a filtered sound, a knob's layer turned
// off, one wave asked for alone, "a bit less" after more of an effect, a clap's hits spread out, a
// send's effect ducked, a drum of noise and tones retuned, run through the whole pipeline on factory
// sounds.

namespace kt
{
namespace
{
using test::loadedSound;
using test::paramIn;

using RightPartAndAmount = test::BankConversation;

// The one module of the patch that the loaded sound does not have; void when there is none.
juce::var addedModule (const juce::var& before, const juce::var& after)
{
    juce::var found;
    if (const auto* modules = after.getProperty ("modules", {}).getArray())
        for (const auto& m : *modules)
            if (changes::dispatch::moduleById (before, m.getProperty ("id", {}).toString()).isVoid())
                found = m;
    return found;
}

double numberIn (const juce::var& module, const char* param)
{
    const auto v = module.getProperty ("params", {}).getProperty (param, {});
    const auto value = v.getProperty ("value", v);
    return value.isVoid() ? 0.0 : (double) value;
}

TEST_F (RightPartAndAmount, APitchSaidWithAnAddedSourceTunesThatSource)
{
    struct Case
    {
        const char* sound;
        const char* request;
        const char* param; // of the added source
        double value;
    };
    const Case cases[] = {
        { "whistle_lead", "add another osc a fifth up", "semi", 7 },
        { "whistle_lead", "add an osc an octave up", "octave", 1 },
        { "whistle_lead", "add a sine 7 semitones down", "semi", -7 },
        { "chord_stab", "add a saw an octave below", "octave", -1 },
        { "chord_stab", "add another oscillator up a fourth", "semi", 5 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sound) + ": " + c.request);
        play (c.sound, { c.request });
        const auto before = loadedSound (c.sound);
        const auto added = addedModule (before, host.patch());
        if (! added.isObject())
        {
            ADD_FAILURE() << "nothing added: " << answer.reply;
            continue;
        }
        EXPECT_EQ (numberIn (added, c.param), c.value);
        // The sources already there keep their tuning.
        if (const auto* modules = before.getProperty ("modules", {}).getArray())
            for (const auto& m : *modules)
                for (const char* p : { "semi", "octave" })
                {
                    const auto id = m.getProperty ("id", {}).toString();
                    EXPECT_EQ (paramIn (host.patch(), id, p), paramIn (before, id, p)) << id << "." << p;
                }
    }
}
// A setting of one module as the patch holds it, the catalogue's default where it is left out.
double settingOf (const juce::var& patch, const char* id, const char* param)
{
    return test::valueAt (patch, juce::String (id) + "." + param);
}

TEST_F (RightPartAndAmount, AQualitySaidOfAPartByItsKindMovesThatPartsTone)
{
    struct Case
    {
        const char* sound;
        const char* request;
        const char* id;
        const char* param; // moves `way`
        int way;
        const char* kept; // the part's level stays
    };
    const Case cases[] = {
        { "whistle_lead", "the breath noise should be brighter", "air", "tone", +1, "level" },
        { "whistle_lead", "make the noise darker", "air", "tone", -1, "level" },
        { "whistle_lead", "brighter noise", "air", "tone", +1, "level" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sound) + ": " + c.request);
        play (c.sound, { c.request });
        const auto before = loadedSound (c.sound);
        EXPECT_GT ((settingOf (host.patch(), c.id, c.param) - settingOf (before, c.id, c.param)) * c.way, 0.0) << answer.reply;
        EXPECT_EQ (settingOf (host.patch(), c.id, c.kept), settingOf (before, c.id, c.kept));
    }
}
// The click off the start of a short note is a few milliseconds of attack, not a swell, and
// nothing else of the sound moves; a held sound still swells in.
TEST_F (RightPartAndAmount, TheClickOffAShortNoteIsAFewMillisecondsOfAttack)
{
    struct Case
    {
        const char* sound;
        const char* request;
        double lowest, highest; // the amp envelope's attack after, ms
        std::vector<const char*> kept;
    };
    const Case cases[] = {
        { "chord_stab", "softer attack, less clicky", 2, 15, { "filt.cutoff", "filt.resonance", "fenv.attack" } },
        { "chord_stab", "less click", 2, 15, { "filt.cutoff", "filt.resonance" } },
        { "digital_pluck", "less clicky at the start", 1, 15, { "penv.attack" } },
        { "digital_pluck", "softer attack", 1, 15, {} },
        { "warm_pad", "softer attack", 701, 5000, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sound) + ": " + c.request);
        play (c.sound, { c.request });
        const double attack = settingOf (host.patch(), "aenv", "attack");
        EXPECT_GE (attack, c.lowest) << answer.reply;
        EXPECT_LE (attack, c.highest) << answer.reply;
        const auto before = loadedSound (c.sound);
        for (const auto* path : c.kept)
            EXPECT_EQ (test::valueAt (host.patch(), path), test::valueAt (before, path)) << path;
    }
}
using test::partCount;

// Size words turn the sound's own Size knob where it has one, and grow a pad's space and width;
// neither adds a part, and nothing claims the patch could not do it.
TEST_F (RightPartAndAmount, SizeWordsTurnTheSizeKnobOrGrowAPadsSpace)
{
    struct Case
    {
        const char* sound;
        const char* request;
        const char* knob; // the knob that turns `way`; empty: the voices' spread and the reverb's mix go up
        int way;
    };
    const Case cases[] = {
        { "membrane_tom", "bigger", "macro2", +1 },
        { "membrane_tom", "make it bigger", "macro2", +1 },
        { "membrane_tom", "a bit smaller", "macro2", -1 },
        { "shimmer_pad", "make it huge", "", +1 },
        { "shimmer_pad", "massive", "", +1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sound) + ": " + c.request);
        play (c.sound, { c.request });
        const auto before = loadedSound (c.sound);
        EXPECT_EQ (partCount (host.patch()), partCount (before));
        EXPECT_FALSE (host.record.notes.joinIntoString (" ").contains ("Nothing in this patch")) << host.record.notes.joinIntoString (" | ");
        if (juce::String (c.knob).isNotEmpty())
        {
            EXPECT_GT ((test::knobOf (host.patch(), c.knob) - test::knobOf (before, c.knob)) * c.way, 0.0) << answer.reply;
            continue;
        }
        EXPECT_GT ((double) host.patch()["voice"]["spread"], (double) before["voice"]["spread"]);
        EXPECT_GT (settingOf (host.patch(), "plate", "mix"), settingOf (before, "plate", "mix"));
    }
}
// The patch's first EQ effect; void when it has none.
juce::var firstEq (const juce::var& patch)
{
    if (const auto* fx = patch.getProperty ("fx", {}).getArray())
        for (const auto& m : *fx)
            if (m.getProperty ("type", {}).toString() == "eq")
                return m;
    return {};
}

// Less low end on a bass or a drum comes off the low shelf, with or without an EQ to begin with:
// the note keeps its pitch and its fundamental (no low cut above 40 Hz), and the level check
// does not push the master up to make up for a cut nobody can hear.
TEST_F (RightPartAndAmount, LessLowEndOnABassOrADrumTrimsTheLowShelf)
{
    struct Case
    {
        const char* sound;
        const char* request;
        std::vector<const char*> pitch; // kept
    };
    const Case cases[] = {
        { "membrane_tom", "too much low end", { "skin.tune", "thump.semi" } },
        { "membrane_tom", "less bass", { "skin.tune", "thump.semi" } },
        { "sub_bass", "less boomy", {} },
        { "sub_bass", "too much low end", {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sound) + ": " + c.request);
        play (c.sound, { c.request });
        const auto before = loadedSound (c.sound);
        const auto eq = firstEq (host.patch());
        if (! eq.isObject())
        {
            ADD_FAILURE() << "no EQ: " << answer.reply;
            continue;
        }
        const auto was = firstEq (before);
        EXPECT_LT (numberIn (eq, "low_gain"), was.isObject() ? numberIn (was, "low_gain") : 0.0) << answer.reply;
        EXPECT_LE (numberIn (eq, "lowcut"), 40.0);
        EXPECT_LE ((double) host.patch()["master_gain_db"] - (double) before["master_gain_db"], 3.0);
        for (const auto* path : c.pitch)
            EXPECT_EQ (test::valueAt (host.patch(), path), test::valueAt (before, path)) << path;
    }
}
// A note choked when the key is let go stops within tens of milliseconds, not a third sooner.
TEST_F (RightPartAndAmount, AChokedNoteStopsWithinTensOfMilliseconds)
{
    for (const char* request : { "choke it when i let go of the key", "choke it when i let go" })
    {
        SCOPED_TRACE (request);
        play ("membrane_tom", { request });
        EXPECT_LE (settingOf (host.patch(), "aenv", "release"), 60.0) << answer.reply;
    }
}
// Body asked of a sound whose filter holds it back comes from that filter: a high-pass lowered, a
// drum's band-pass lowered and widened; no pitched sub is added under a clap or into a high-pass.
TEST_F (RightPartAndAmount, BodyComesFromTheFilterThatHoldsItBack)
{
    struct Case
    {
        const char* sound;
        const char* request;
        const char* filter; // its cutoff comes down
    };
    const Case cases[] = {
        { "funky_clav", "fuller, it's too thin", "hp" },
        { "hand_clap", "more body", "bp" },
        { "hand_clap", "fatter", "bp" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sound) + ": " + c.request);
        play (c.sound, { c.request });
        const auto before = loadedSound (c.sound);
        EXPECT_LT (settingOf (host.patch(), c.filter, "cutoff"), settingOf (before, c.filter, "cutoff")) << answer.reply;
        EXPECT_EQ (partCount (host.patch()), partCount (before));
    }
}
// A knob that brings a layer in, turned off, leaves the layer silent: the knob at 0 and the
// layer's own level at 0, not the knob's share gone and the layer's base still heard.
TEST_F (RightPartAndAmount, AKnobsLayerTurnedOffIsSilent)
{
    for (const char* request : { "turn the percussion off", "percussion off" })
    {
        SCOPED_TRACE (request);
        play ("perc_organ", { request });
        EXPECT_EQ (test::knobOf (host.patch(), "macro1"), 0.0) << answer.reply;
        EXPECT_EQ (settingOf (host.patch(), "perc", "level"), 0.0);
    }
}
// "Just saws": the oscillators playing another wave go silent, the saws stay as they are.
TEST_F (RightPartAndAmount, OneWaveAskedForAloneSilencesTheOthers)
{
    struct Case
    {
        const char* sound;
        const char* request;
        const char* silent;
        const char* kept;
    };
    const Case cases[] = {
        { "chord_stab", "less of the square, just saws", "sq", "saw" },
        { "warm_pad", "only the saws", "pulse", "saw" },
        { "warm_pad", "less pulse, only saws", "pulse", "saw" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sound) + ": " + c.request);
        play (c.sound, { c.request });
        EXPECT_EQ (settingOf (host.patch(), c.silent, "level"), 0.0) << answer.reply;
        EXPECT_EQ (settingOf (host.patch(), c.kept, "level"), settingOf (loadedSound (c.sound), c.kept, "level"));
    }
}
double sendLevel (const juce::var& patch)
{
    return (double) patch["sends"][0]["level_db"];
}

// "A bit less" after more of a send's reverb takes part of it back; "less" takes a whole step.
TEST_F (RightPartAndAmount, ABitLessAfterMoreGoesPartWayBack)
{
    struct Case
    {
        const char* sound;
        juce::StringArray steps;
        double lowest, highest; // the send's level after, dB
    };
    const Case cases[] = {
        { "whistle_lead", { "more reverb", "a bit less" }, -9.5, -7.5 },
        { "tine_keys", { "more reverb", "less" }, -14.5, -13.5 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sound) + ": " + c.steps.joinIntoString (" / "));
        play (c.sound, c.steps);
        EXPECT_GE (sendLevel (host.patch()), c.lowest) << answer.reply;
        EXPECT_LE (sendLevel (host.patch()), c.highest) << answer.reply;
    }
}
// A clap's hits spread out are further apart in time (a longer step of its flurry), not panned;
// hits taken out are not spread.
TEST_F (RightPartAndAmount, AClapsHitsSpreadOutAreFurtherApartInTime)
{
    for (const char* request : { "spread the hits out more", "spread the claps apart" })
    {
        SCOPED_TRACE (request);
        play ("hand_clap", { request });
        EXPECT_EQ (paramIn (host.patch(), "flurry", "division").toString(), "1/16") << answer.reply;
        EXPECT_TRUE (host.patch()["voice"]["spread"].isVoid());
    }
    play ("hand_clap", { "take a hit out" });
    EXPECT_EQ (paramIn (host.patch(), "flurry", "division").toString(), "1/32") << answer.reply;
}
// "Duck the echo" is the echo send ducking under the notes, not a second delay added.
TEST_F (RightPartAndAmount, ASendsEffectDuckedDucksItsSend)
{
    struct Case
    {
        const char* sound;
        juce::StringArray steps;
        double duck; // of the first send, after
    };
    const Case cases[] = {
        { "shimmer_pad", { "duck the echo while im playing" }, 0.5 },
        { "shimmer_pad", { "duck the delay" }, 0.5 },
        { "shimmer_pad", { "duck the echo", "duck the echo more" }, 0.75 },
        { "membrane_tom", { "duck the reverb" }, 0.5 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sound) + ": " + c.steps.joinIntoString (" / "));
        play (c.sound, c.steps);
        EXPECT_EQ ((double) host.patch()["sends"][0]["duck"], c.duck) << answer.reply;
        EXPECT_EQ (partCount (host.patch()), partCount (loadedSound (c.sound)));
    }
}
// A hat retuned moves the filter its hiss comes through with its metal, by the same interval; a
// drum without noise keeps its tuning as it was.
TEST_F (RightPartAndAmount, ADrumOfNoiseAndTonesRetunesItsNoiseFilterToo)
{
    play ("closed_hats", { "pitch it down" });
    EXPECT_LT (settingOf (host.patch(), "hp", "cutoff"), 7000.0) << answer.reply;
    EXPECT_EQ (settingOf (host.patch(), "metal", "semi"), 4.0);
    play ("closed_hats", { "tune it up 2 semitones" });
    EXPECT_NEAR (settingOf (host.patch(), "hp", "cutoff"), 7000.0 * std::pow (2.0, 2.0 / 12.0), 1.0) << answer.reply;
}
} // namespace
} // namespace kt
