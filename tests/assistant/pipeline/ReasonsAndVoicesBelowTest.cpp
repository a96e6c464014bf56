#include "BankConversation.h"

// What a player says after a change about why ("they ring too long") is no request of its own,
// a voice asked for under the note is a new oscillator below it, and a small amount said with an
// added insert is a gentle one, on factory sounds through the whole pipeline.

namespace kt
{
namespace
{
using test::loadedSound;
using test::valueAt;

using ReasonsAndVoicesBelow = test::BankConversation;

// "They ring too long" says why the stabs should be shorter: "ring" there is the notes going on,
// not a ring modulator, and a clause the parser cannot read is the reason, not a second step.
TEST_F (ReasonsAndVoicesBelow, AReasonAfterAChangeIsNoSecondRequest)
{
    const test::MovedAndKeptCase cases[] = {
        { "chord_stab", "shorter stabs, they ring too long", { "aenv.decay" }, { "filt.cutoff" } },
        { "perc_organ", "release longer, it cuts off too abruptly", { "aenv.release" }, { "aenv.decay" } },
        { "chord_stab", "shorter, it rings on too long", { "aenv.decay" }, { "filt.cutoff" } },
        // What the change is for, or the same change said again in other words.
        { "metal_cowbell", "shorter, more of a tick", { "aenv.decay" }, { "bp.cutoff" } },
        { "choir_pad", "more ooh less aah", { "vox.vowel" }, { "vox.resonance" } },
        { "vocal_lead", "more ooh, less aah", { "vox.vowel" }, { "vox.resonance" } },
        { "screamer_lead", "make it poly, i want to play chords", {}, { "fuzz.drive" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sound) + ": " + c.request);
        play (c.sound, { c.request });
        ASSERT_TRUE (answer.handled) << answer.reply;
        EXPECT_FALSE (answer.reply.contains ("not understood")) << answer.reply;
        EXPECT_FALSE (answer.reply.containsIgnoreCase ("ring mod")) << answer.reply;
        test::expectMovedAndKept (c, host.patch());
    }
    // "More of a tick" says how far "shorter" goes: further than said alone.
    play ("metal_cowbell", { "shorter" });
    const double shorter = valueAt (host.patch(), "aenv.decay");
    play ("metal_cowbell", { "shorter, more of a tick" });
    EXPECT_LT (valueAt (host.patch(), "aenv.decay"), shorter * 0.75);
    play ("screamer_lead", { "make it poly, i want to play chords" });
    EXPECT_EQ (host.patch().getProperty ("voice", {}).getProperty ("mode", {}).toString(), "poly");
    // The vowel left says where the other one goes: toward U, away from A.
    play ("choir_pad", { "more ooh less aah" });
    EXPECT_GT (valueAt (host.patch(), "vox.vowel"), valueAt (loadedSound ("choir_pad"), "vox.vowel"));
}

// The oscillators of the patch that the loaded sound did not have.
std::vector<juce::var> addedOscillators (const juce::var& before, const juce::var& after)
{
    std::vector<juce::var> added;
    for (const auto& ref : commands::modulesOfType (after, "osc"))
        if (! commands::findModule (before, ref.module.getProperty ("id", {}).toString()).isValid())
            added.push_back (ref.module);
    return added;
}

// A sub plays under the note: an oscillator at the note's own octave with a layer above it (a
// pad's triangle under a sine an octave up, an organ's 8' stop) is the sound itself, so asking
// for a sub or a 16' stop adds a new oscillator an octave down and leaves that one as it was.
TEST_F (ReasonsAndVoicesBelow, AVoiceAskedForUnderTheNoteIsANewOscillatorBelow)
{
    const struct
    {
        const char* sound;
        const char* request;
        const char* kept; // the oscillator at the note's own octave
        const char* wave;
    } cases[] = {
        { "shimmer_pad", "add a sub octave underneath", "tri.level", "sine" },
        { "perc_organ", "add a 16' drawbar", "base.level", "square" },
        { "perc_organ", "pull out a 16 foot stop", "base.level", "square" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sound) + ": " + c.request);
        play (c.sound, { c.request });
        ASSERT_TRUE (answer.handled) << answer.reply;
        const auto before = loadedSound (c.sound);
        EXPECT_EQ (valueAt (host.patch(), c.kept), valueAt (before, c.kept));
        const auto added = addedOscillators (before, host.patch());
        ASSERT_EQ (added.size(), 1u);
        const auto params = added.front().getProperty ("params", {});
        EXPECT_EQ ((int) params.getProperty ("octave", {}).getProperty ("value", params.getProperty ("octave", {})), -1);
        EXPECT_EQ (params.getProperty ("wave", {}).getProperty ("value", params.getProperty ("wave", {})).toString(), c.wave);
    }

    // "More sub" still turns up the lowest voice where the patch has nothing below the note.
    play ("shimmer_pad", { "more sub" });
    EXPECT_GT (valueAt (host.patch(), "tri.level"), valueAt (loadedSound ("shimmer_pad"), "tri.level"));
}

// "A touch of distortion" is lighter than "add distortion": an insert with no wet mix of its own
// pushes less, whether a voice's drive or a compressor in the effects, in any of its modes.
TEST_F (ReasonsAndVoicesBelow, ASmallAmountOfAnAddedInsertIsAGentleOne)
{
    const struct
    {
        const char* sound;
        const char* request;
        const char* path;
        double usual; // what the same insert added without an amount gets
        const char* mode;
    } cases[] = {
        { "whistle_lead", "add a touch of distortion", "drive1.drive", 9.0, "soft" },
        { "whistle_lead", "add a bit of fuzz", "drive1.drive", 18.0, "hard" },
        { "whistle_lead", "add a little compression", "compressor1.ratio", 4.0, "" },
        { "ring_lead", "add a little grit", "drive1.drive", 9.0, "soft" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sound) + ": " + c.request);
        play (c.sound, { c.request });
        ASSERT_TRUE (answer.handled) << answer.reply;
        const auto value = valueAt (host.patch(), c.path);
        EXPECT_LT (value, c.usual);
        EXPECT_GT (value, c.usual * 0.25);
        if (*c.mode != 0)
        {
            const auto mode = test::paramIn (host.patch(), "drive1", "mode");
            EXPECT_EQ (mode.getProperty ("value", mode).toString(), c.mode);
        }
    }
    play ("whistle_lead", { "add distortion" });
    EXPECT_EQ (valueAt (host.patch(), "drive1.drive"), 9.0);
    // Some grit added is that one drive as it comes, its card telling no rise of a drive the
    // patch did not have, and nothing else driven.
    play ("ring_lead", { "add some grit" });
    ASSERT_TRUE (answer.handled) << answer.reply;
    EXPECT_EQ (valueAt (host.patch(), "drive1.drive"), 9.0);
    EXPECT_EQ (valueAt (host.patch(), "filt.drive"), valueAt (loadedSound ("ring_lead"), "filt.drive"));
    EXPECT_FALSE (host.record.text.contains ("goes up")) << host.record.text;
}

// A small amount said with an insert that has no amount of its own (a filter, an EQ) adds it as
// it comes, as "add a filter" does; it once crashed, reading the first of no amounts.
TEST_F (ReasonsAndVoicesBelow, ASmallAmountOfAnInsertWithNoAmountAddsItAsItComes)
{
    const struct
    {
        const char* sound;
        const char* request;
        const char* plain;
    } cases[] = {
        { "acoustic_pluck", "add a little filter", "add a filter" },
        { "acoustic_pluck", "add a touch of eq", "add an eq" },
        { "acoustic_pluck", "add a touch of lowpass", "add a lowpass" },
        { "fm_bell", "add a bit of eq", "add an eq" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sound) + ": " + c.request);
        play (c.sound, { c.plain });
        ASSERT_TRUE (answer.handled) << answer.reply;
        const auto plain = juce::JSON::toString (host.patch());
        play (c.sound, { c.request });
        ASSERT_TRUE (answer.handled) << answer.reply;
        EXPECT_EQ (juce::JSON::toString (host.patch()), plain);
    }
}
} // namespace
} // namespace kt
