#include "BankConversation.h"

// Requests on factory sounds whose edit went past what was asked or whose card said what did not
// happen: "too much" that ended darker or thinner than the sound started, a tone word that slowed
// the attack, a step said twice in other words, a no-op setting claimed on the card, and amounts
// said as "halve" or "double".

namespace kt
{
namespace
{
using test::loadedSound;
using test::paramIn;

using ThirdAudit = test::BankConversation;

using test::expectMovedAndKept;
using test::valueAt;
using Case = test::MovedAndKeptCase;

// "Too much" (or "too long" right after "longer tail") takes the change halfway back: each
// setting it moved ends strictly between where the sound started and where the change took it,
// a second "too much" goes on toward the start without passing it, and nothing the change did not
// move is touched (the opposite quality's recipe would open a cutoff or a low cut of its own).
TEST_F (ThirdAudit, TooMuchGoesHalfwayBackNeverPastTheStart)
{
    const struct
    {
        const char* sound;
        const char* change;
        const char* complaint;
        std::vector<const char*> moved;
        std::vector<const char*> kept;
    } cases[] = {
        { "choir_pad", "brighter", "too much", { "eq1.high_gain" }, { "vox.cutoff" } },
        { "pan_pipes", "fatter", "too much", { "eq1.low_gain" }, {} },
        { "punch_kick", "longer tail", "too long", { "aenv.decay", "aenv.release" }, {} },
        { "fm_bass", "more bite", "way too much", { "filt.cutoff", "car.fm_depth" }, { "aenv.attack" } },
        { "choir_pad", "brighter", "that's too bright now", { "eq1.high_gain" }, { "vox.cutoff" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sound) + ": " + c.change + " / " + c.complaint);
        const auto start = loadedSound (c.sound);
        play (c.sound, { c.change });
        ASSERT_TRUE (answer.handled) << answer.reply;
        const auto changed = host.patch();
        for (const auto& complaint : { c.complaint, "too much" })
        {
            const auto before = host.patch();
            answer = withBank.handleRequest (complaint);
            ASSERT_TRUE (answer.handled) << answer.reply;
            for (const auto* path : c.moved)
            {
                const double from = valueAt (start, path), to = valueAt (changed, path), was = valueAt (before, path);
                const double now = valueAt (host.patch(), path);
                ASSERT_NE (from, to) << path;
                // Strictly between the start and where the last step left it.
                EXPECT_LT (std::abs (now - from), std::abs (was - from)) << path;
                EXPECT_GT ((now - from) * (to - from), 0.0) << path << " went past the start";
            }
            for (const auto* path : c.kept)
                EXPECT_EQ (valueAt (host.patch(), path), valueAt (start, path)) << path;
        }
        EXPECT_EQ (host.record.title, "Halfway back");
    }

    // "Too long" after a change that made nothing longer is a request of its own.
    play ("punch_kick", { "brighter", "too long" });
    EXPECT_NE (host.record.title, "Halfway back");
}

// What a request moves is what it names: detune on a sound that has unison copies already, a tone
// word ("less bite", "less harsh") that leaves the attack and the compressor, "less click" that is
// the attack alone, "brighter" on a plucked string that lightens the string's damping and leaves
// a noise tone that its colour ignores, the length of a plucked note that leaves the room. The
// broad word "softer" still softens the attack.
TEST_F (ThirdAudit, ARequestMovesWhatItNames)
{
    const Case cases[] = {
        { "wobble_bass", "more detune", { "wt.detune" }, { "wt.unison" } },
        { "screamer_lead", "detune by 5 cents", { "saw.detune" }, { "saw.unison" } },
        { "fm_bass", "less bite", { "car.fm_depth" }, { "aenv.attack", "glue.ratio" } },
        { "wobble_bass", "less harsh", { "filt.resonance" }, { "aenv.attack", "glue.ratio" } },
        { "punch_kick", "less click", { "aenv.attack" }, { "clip.drive", "punch.ratio" } },
        { "nylon_pluck", "brighter", { "string.damping" }, { "burst.tone" } },
        { "nylon_pluck", "shorter", { "aenv.release", "string.decay" }, { "room_verb.size" } },
        { "nylon_pluck", "less sustain", { "aenv.decay" }, { "room_verb.size" } },
        { "nylon_pluck", "longer", { "aenv.release" }, { "room_verb.size" } },
        { "wobble_bass", "softer", { "aenv.attack" }, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sound) + ": " + c.request);
        play (c.sound, { c.request });
        ASSERT_TRUE (answer.handled) << answer.reply;
        expectMovedAndKept (c, host.patch());
    }
    play ("screamer_lead", { "detune by 5 cents" });
    EXPECT_DOUBLE_EQ (valueAt (host.patch(), "saw.detune"), valueAt (loadedSound ("screamer_lead"), "saw.detune") + 5.0);
    play ("nylon_pluck", { "brighter" });
    EXPECT_FALSE (host.record.text.contains ("tone")) << host.record.text;
}

// A step that says again, in other words, what an earlier step of the same request did runs once;
// a step asking for what the sound already is, beside one that changed it, is no failure; the same
// words said twice are meant twice.
TEST_F (ThirdAudit, AStepSaidAgainInOtherWordsRunsOnce)
{
    const std::tuple<const char*, const char*, const char*> cases[] = {
        { "wobble_bass", "wider, it sounds too narrow", "Wider" },
        { "pan_pipes", "sounds thin, thicker please", "Fatter" },
        { "pan_pipes", "longer echo tail, more repeats", "More feedback" },
        { "pan_pipes", "less breathy, cleaner tone", "Less breath noise" },
        { "punch_kick", "too boomy, clean up the lows", "Thinner" },
    };
    for (const auto& [sound, request, title] : cases)
    {
        SCOPED_TRACE (juce::String (sound) + ": " + request);
        play (sound, { request });
        ASSERT_TRUE (answer.handled) << answer.reply;
        EXPECT_EQ (answer.reply, "");
        EXPECT_EQ (host.record.title, title);
    }
    play ("pan_pipes", { "longer echo tail, more repeats" });
    EXPECT_NEAR (valueAt (host.patch(), "valley_delay.feedback"), 0.15, 1e-9);

    play ("pan_pipes", { "more feedback, more feedback" });
    EXPECT_NEAR (valueAt (host.patch(), "valley_delay.feedback"), 0.25, 1e-9);
}

// Two steps of one request that move the same setting: the card gives where the request as a
// whole left it, not where the first step did.
TEST_F (ThirdAudit, TheCardOfTwoStepsOnOneSettingSaysWhereItEnded)
{
    const std::tuple<const char*, const char*, const char*, const char*, const char*> cases[] = {
        { "screamer_lead", "fatter, more detune", "saw.detune", "detune", " ct" },
        { "wobble_bass", "brighter, more cutoff", "filt.cutoff", "cutoff", "" },
    };
    for (const auto& [sound, request, path, word, unit] : cases)
    {
        SCOPED_TRACE (juce::String (sound) + ": " + request);
        play (sound, { request });
        ASSERT_TRUE (answer.handled) << answer.reply;
        const double last = valueAt (host.patch(), path);
        ASSERT_NE (last, valueAt (loadedSound (sound), path));
        const auto& text = host.record.text;
        // Named once, with where it ended.
        EXPECT_GE (text.indexOf (word), 0) << text;
        EXPECT_EQ (text.indexOf (word), text.lastIndexOf (word)) << text;
        if (juce::String (unit).isNotEmpty())
        {
            EXPECT_TRUE (text.contains ("to " + juce::String (juce::roundToInt (last)) + unit)) << text;
        }
    }
}

// More or less of a part by its name is 3 dB of the level heard: on pan_pipes the chiff's stored
// 0.15 plus the 0.3 its Air knob adds where it stands.
TEST_F (ThirdAudit, APartsLevelStepIsOfTheLevelHeard)
{
    const std::pair<const char*, double> cases[] = { { "more chiff", 3.0 }, { "less chiff", -3.0 }, { "a bit more chiff", 1.5 } };
    for (const auto& [request, db] : cases)
    {
        SCOPED_TRACE (request);
        play ("pan_pipes", { request });
        ASSERT_TRUE (answer.handled) << answer.reply;
        const double heard = valueAt (host.patch(), "chiff.level") + 0.3;
        EXPECT_NEAR (20.0 * std::log10 (heard / 0.45), db, 0.05);
    }
}

// "Halve" and "double" a setting: half or twice where it stands.
TEST_F (ThirdAudit, HalveAndDoubleASetting)
{
    const std::tuple<const char*, const char*, const char*, double> cases[] = {
        { "choir_pad", "halve the release", "aenv.release", 0.5 },
        { "choir_pad", "double the attack", "aenv.attack", 2.0 },
        { "wobble_bass", "halve the cutoff", "filt.cutoff", 0.5 },
    };
    for (const auto& [sound, request, path, factor] : cases)
    {
        SCOPED_TRACE (juce::String (sound) + ": " + request);
        play (sound, { request });
        ASSERT_TRUE (answer.handled) << answer.reply;
        EXPECT_NEAR (valueAt (host.patch(), path), valueAt (loadedSound (sound), path) * factor, 1e-6);
    }
}

// A slower attack is a step the player hears: a short attack jumps to the step's floor, one past
// the floor moves by the whole step (a pad's 20 ms is not only lifted to the floor); a slow attack
// or a swell is hundreds of milliseconds, a slower swell one step slower.
TEST_F (ThirdAudit, AnAttackSlowedIsAStepAPlayerHears)
{
    const std::tuple<const char*, const char*, const char*, double, double> cases[] = {
        { "gated_pad", "attack slower", "aenv.attack", 40.0, 100.0 },
        { "gated_pad", "slower attack", "aenv.attack", 40.0, 100.0 },
        { "ring_lead", "slower attack", "aenv.attack", 30.0, 100.0 },
        { "ring_lead", "slow attack, like a swell", "aenv.attack", 300.0, 1000.0 },
        { "ring_lead", "swell", "aenv.attack", 300.0, 1000.0 },
        // A slower swell is a step from the swell there is: a macro already swelling the brass
        // would otherwise reach seconds.
        { "brass_section", "slower swell", "aenv.attack", 20.0, 100.0 },
        { "gated_pad", "longer release", "aenv.release", 600.0, 1000.0 },
    };
    for (const auto& [sound, request, path, low, high] : cases)
    {
        SCOPED_TRACE (juce::String (sound) + ": " + request);
        play (sound, { request });
        ASSERT_TRUE (answer.handled) << answer.reply;
        EXPECT_GE (valueAt (host.patch(), path), low);
        EXPECT_LE (valueAt (host.patch(), path), high);
    }
}

// "A bit less" after an added effect is a smaller step down than "less", "much less" a bigger one.
TEST_F (ThirdAudit, LessOfAnAddedEffectIsScaledByTheWordsSaidWithIt)
{
    const std::tuple<const char*, double, double> cases[] = {
        { "a bit less", 6.0, 8.0 },
        { "less", 4.0, 6.0 },
        { "much less", 0.0, 3.0 },
    };
    for (const auto& [followUp, low, high] : cases)
    {
        SCOPED_TRACE (followUp);
        play ("step_seq_bass", { "add distortion", followUp });
        ASSERT_TRUE (answer.handled) << answer.reply;
        EXPECT_GE (valueAt (host.patch(), "drive1.drive"), low);
        EXPECT_LE (valueAt (host.patch(), "drive1.drive"), high);
    }
}

// A step said on a setting that several oscillators have is the step on the card: neither
// oscillator's value is the sound's.
TEST_F (ThirdAudit, TheCardOfAStepOnSeveralOscillatorsNamesTheStep)
{
    const std::tuple<const char*, const char*> cases[] = {
        { "pitch up 2 semitones", "Pitch +2 st" },
        { "pitch down 3", "Pitch -3 st" },
    };
    for (const auto& [request, title] : cases)
    {
        SCOPED_TRACE (request);
        play ("metal_cowbell", { request });
        ASSERT_TRUE (answer.handled) << answer.reply;
        EXPECT_EQ (host.record.title, juce::String (title));
    }
}

// A louder step that the master's top cuts short says that it is there, and where more is.
TEST_F (ThirdAudit, ALouderStepCutShortAtTheTopSaysSo)
{
    const std::tuple<const char*, const char*, bool> cases[] = {
        { "vocal_lead", "too quiet", true },
        { "warm_pad", "louder", false },
    };
    for (const auto& [sound, request, atTop] : cases)
    {
        SCOPED_TRACE (juce::String (sound) + ": " + request);
        play (sound, { request });
        ASSERT_TRUE (answer.handled) << answer.reply;
        EXPECT_GT ((double) host.patch().getProperty ("master_gain_db", 0.0), (double) loadedSound (sound).getProperty ("master_gain_db", 0.0));
        EXPECT_EQ (host.record.notes.joinIntoString (" ").contains ("channel fader"), atTop) << host.record.notes.joinIntoString (" | ");
    }
}
} // namespace
} // namespace kt

namespace kt
{
namespace
{
// A quality that keeps the heard level moves the master level nobody asked about: the card says
// why, the way the master went ("harsher" with more drive comes down to hold the level).
TEST_F (ThirdAudit, AMasterLevelHeldByAQualitySaysSo)
{
    play ("acid_bass", { "harsher" });
    ASSERT_TRUE (answer.handled) << answer.reply;
    const double before = loadedSound ("acid_bass").getProperty ("master_gain_db", 0.0);
    const double after = host.patch().getProperty ("master_gain_db", 0.0);
    ASSERT_LT (after, before - 0.05) << "the held level no longer moves the master here: pick another case";
    EXPECT_TRUE (host.record.notes.contains ("The heard level rose: the master level comes down to hold it."))
        << host.record.notes.joinIntoString (" | ");
}
} // namespace
} // namespace kt
