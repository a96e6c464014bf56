#include "BankConversation.h"
#include "engine/RenderLevel.h"

// Requests players type on factory sounds of different build, through the whole pipeline with
// the real dispatcher: the setting a word means on this sound (a sequence's own glide, the
// envelope that shapes the note rather than a pitch sweep, a pipe's own noise), an effect named
// by its sound, a width that keeps a drum's level, the oscillator a wave word names, follow-ups
// after a module called by its name, and the word that qualifies a modulation.

namespace kt
{
namespace
{
using changes::dispatch::countOfType;
using test::loadedSound;
using test::paramIn;

using FollowThrough = test::BankConversation;

// A setting as the player means it on this sound: glide words on a sequence whose steps glide
// reach the sequencer's glide (they moved the voice's, which a sequence from one held key never
// hears); a time set for the note's decay leaves a pitch sweep's envelope alone (a short zap
// became a long one) unless that envelope is named; more or less noise on a pipe is its own.
TEST_F (FollowThrough, TheSettingTheWordMeansOnThisSound)
{
    struct Case
    {
        const char* sound;
        const char* request;
        const char* module; // "voice" for the voice settings
        const char* param;
        double value; // the value now, when `way` is 0
        int way;      // the way it moved
        const char* untouched; // "module.param" that must keep its value; empty: none
    };
    const Case cases[] = {
        { "berlin_seq", "more step glide", "steps", "glide", 0.0, 1, "voice.glide_ms" },
        { "berlin_seq", "more glide", "steps", "glide", 0.0, 1, "voice.glide_ms" },
        { "berlin_seq", "less slide", "steps", "glide", 0.0, -1, "voice.glide_ms" },
        { "berlin_seq", "no glide", "steps", "glide", 0.0, 0, "voice.glide_ms" },
        // A sound without a sequence keeps the voice's glide.
        { "bowed_cello", "more glide", "voice", "glide_ms", 0.0, 1, "" },
        { "laser_zap", "decay 300ms", "aenv", "decay", 300.0, 0, "dive.decay" },
        { "snare_crack", "decay 300ms", "aenv", "decay", 300.0, 0, "penv.decay" },
        { "laser_zap", "pitch env decay 300ms", "dive", "decay", 300.0, 0, "aenv.decay" },
        // A pipe's own noise is its air: a noise source added beside it would be another sound.
        { "pipe_flute", "more noise", "pipe", "noise", 0.0, 1, "" },
        { "pipe_flute", "less noise", "pipe", "noise", 0.0, -1, "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sound) + ": " + c.request);
        play (c.sound, { c.request });
        const auto loaded = loadedSound (c.sound);
        const auto valueOf = [] (const juce::var& patch, const juce::String& module, const juce::String& param)
        { return module == "voice" ? patch["voice"][juce::Identifier (param)] : paramIn (patch, module, param); };
        EXPECT_EQ (host.patch()["modules"].size(), loaded["modules"].size()) << "no module is added or taken away";
        const double now = valueOf (host.patch(), c.module, c.param), was = valueOf (loaded, c.module, c.param);
        if (c.way != 0)
        {
            EXPECT_GT ((now - was) * c.way, 0.0) << answer.reply;
        }
        else
        {
            EXPECT_DOUBLE_EQ (now, c.value) << answer.reply;
        }
        if (const juce::String untouched (c.untouched); untouched.isNotEmpty())
        {
            const auto module = untouched.upToFirstOccurrenceOf (".", false, false);
            const auto param = untouched.fromFirstOccurrenceOf (".", false, false);
            EXPECT_EQ (juce::JSON::toString (valueOf (host.patch(), module, param)), juce::JSON::toString (valueOf (loaded, module, param)))
                << untouched;
        }
    }
}

// A gated reverb is a reverb: one is added (it answered that the reverb had no gate).
TEST_F (FollowThrough, AGatedReverbIsAReverb)
{
    for (const char* sound : { "warm_pad", "tine_keys" })
    {
        SCOPED_TRACE (sound);
        play (sound, { "add a gated reverb" });
        EXPECT_EQ (countOfType (host.patch(), "reverb"), countOfType (loadedSound (sound), "reverb") + 1) << answer.reply;
        EXPECT_TRUE (answer.handled) << answer.reply;
    }
}

// "Wider" on a drum spreads it without doubling its hit: a chorus alone on a send pumped the
// hit's transient up, and the level keeper then took 7 dB off the master.
TEST_F (FollowThrough, WiderOnADrumKeepsItsLevel)
{
    for (const char* sound : { "snare_crack", "punch_kick", "closed_hats", "membrane_tom" })
    {
        SCOPED_TRACE (sound);
        play (sound, { "wider" });
        const auto loaded = loadedSound (sound);
        ASSERT_FALSE (host.changes.empty()) << answer.reply;
        EXPECT_EQ (countOfType (host.patch(), "chorus"), countOfType (loaded, "chorus")) << answer.reply;
        EXPECT_GE (measureLevelDrop (loaded, host.patch()), -1.0);
    }
}
// A wave word names the oscillator that plays it: "make the saw a square" turns the saw into a
// square (it made the other one a saw), and the pulse width an LFO moves is the square's (it
// went to the first oscillator, a saw, where it does nothing).
TEST_F (FollowThrough, AWaveWordNamesItsOscillator)
{
    struct Case
    {
        const char* sound;
        const char* request;
        const char* oscillator; // the one whose wave changes
        const char* wave;       // its wave now
    };
    const Case cases[] = {
        { "warm_pad", "make the saw a square", "saw", "square" },
        { "warm_pad", "make the pulse a saw", "pulse", "saw" },
        { "berlin_seq", "make the square a saw", "sq", "saw" },
        { "berlin_seq", "make the square osc a sine", "sq", "sine" },
        { "warm_pad", "make osc 1 a square", "saw", "square" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sound) + ": " + c.request);
        play (c.sound, { c.request });
        const auto loaded = loadedSound (c.sound);
        for (const char* id : { "saw", "sq", "pulse" })
        {
            if (changes::dispatch::moduleById (loaded, id).isVoid())
                continue;
            const auto expected = juce::String (id) == c.oscillator ? juce::String (c.wave) : paramIn (loaded, id, "wave").toString();
            EXPECT_EQ (paramIn (host.patch(), id, "wave").toString(), expected) << id << ": " << answer.reply;
        }
    }

    play ("warm_pad", { "lfo on the pulse width" });
    bool toPulse = false, toSaw = false;
    const auto routesNow = host.patch().getProperty ("modulations", {});
    if (const auto* routes = routesNow.getArray())
        for (const auto& r : *routes)
        {
            toPulse = toPulse || r.getProperty ("to", {}).toString() == "pulse.pw";
            toSaw = toSaw || r.getProperty ("to", {}).toString() == "saw.pw";
        }
    EXPECT_TRUE (toPulse) << answer.reply;
    EXPECT_FALSE (toSaw);
}
// After more or less of a module called by its own name, the follow-ups go on as after any
// change: "more" is another step, "less" and "too much" half a step back (they answered
// "More or less of what?").
TEST_F (FollowThrough, FollowUpsAfterAModuleByItsName)
{
    struct Case
    {
        const char* sound;
        const char* first;
        const char* followUp;
        const char* module; // the one whose level moved
        int way;            // the way the follow-up moves it from where the first step left it
    };
    const Case cases[] = {
        { "lofi_keys", "less bell", "less", "bell", 1 },
        { "lofi_keys", "less bell", "too much", "bell", 1 },
        { "lofi_keys", "less bell", "more", "bell", -1 },
        { "tine_keys", "turn down the ping", "less", "ping", 1 },
        { "tine_keys", "turn down the ping", "that's too much", "ping", 1 },
        { "warm_pad", "more saw", "too much", "saw", -1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sound) + ": " + c.first + " / " + c.followUp);
        play (c.sound, { c.first });
        const double first = paramIn (host.patch(), c.module, "level");
        ASSERT_NE (first, (double) paramIn (loadedSound (c.sound), c.module, "level")) << answer.reply;
        answer = withBank.handleRequest (c.followUp);
        const double now = paramIn (host.patch(), c.module, "level");
        EXPECT_GT ((now - first) * c.way, 0.0) << answer.reply;
        if (c.way > 0)
        {
            // Half a step back stays short of where it began.
            EXPECT_GT (std::abs (now - (double) paramIn (loadedSound (c.sound), c.module, "level")), 1.0e-3);
        }
    }
}

// The word that qualifies a modulation wins over the bare modulation: a stereo tremolo swings
// the sound between the sides at a tremolo's speed (it only deepened the tremolo, or pulsed the
// level), and a vibrato that comes in later fades in longer (it deepened the vibrato).
TEST_F (FollowThrough, TheQualifierOfAModulationWins)
{
    const auto routeTo = [] (const juce::var& patch, const juce::String& to)
    {
        juce::String from;
        const auto routes = patch.getProperty ("modulations", {});
        if (const auto* list = routes.getArray())
            for (const auto& r : *list)
                if (r.getProperty ("to", {}).toString() == to)
                    from = r.getProperty ("from", {}).toString();
        return from;
    };
    for (const char* sound : { "warm_pad", "tine_keys" })
    {
        SCOPED_TRACE (juce::String (sound) + ": stereo tremolo");
        play (sound, { "stereo tremolo" });
        const auto loaded = loadedSound (sound);
        const auto panner = routeTo (host.patch(), "out.pan");
        ASSERT_TRUE (panner.isNotEmpty()) << answer.reply;
        EXPECT_GE ((double) paramIn (host.patch(), panner, "rate"), 3.0);
        // The reason kept with the rate is the stereo tremolo's, not the slow auto-pan's.
        const auto why = changes::dispatch::moduleById (host.patch(), panner)["params"]["rate"]["why"].toString();
        EXPECT_TRUE (why.contains ("tremolo")) << why;
        EXPECT_EQ (routeTo (host.patch(), "out.level"), routeTo (loaded, "out.level")) << "no tremolo on the level";
        if (const auto trem = changes::dispatch::moduleById (loaded, "trem"); ! trem.isVoid())
        {
            const auto depth = [] (const juce::var& patch)
            {
                const auto routes = patch.getProperty ("modulations", {});
                for (const auto& r : *routes.getArray())
                    if (r.getProperty ("from", {}).toString() == "trem")
                        return (double) r.getProperty ("amount", {});
                return 0.0;
            };
            EXPECT_EQ (depth (host.patch()), depth (loaded)) << "the tremolo it has stays as it was";
        }
    }

    struct Case
    {
        const char* sound;
        const char* request;
        int way; // the way the vibrato's fade-in moves
    };
    const Case cases[] = {
        { "bowed_cello", "vibrato comes in later", 1 },
        { "pipe_flute", "make the vibrato come in later", 1 },
        { "pipe_flute", "vibrato comes in sooner", -1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sound) + ": " + c.request);
        play (c.sound, { c.request });
        const auto loaded = loadedSound (c.sound);
        EXPECT_GT (((double) paramIn (host.patch(), "vib", "fade_in") - (double) paramIn (loaded, "vib", "fade_in")) * c.way, 0.0)
            << answer.reply;
        EXPECT_EQ (juce::JSON::toString (host.patch()["modulations"]), juce::JSON::toString (loaded["modulations"])) << "the depth stays";
    }
}

} // namespace
} // namespace kt
