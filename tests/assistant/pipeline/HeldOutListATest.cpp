#include "BankConversation.h"

#include "support/QualityMeasures.h"

#include <cmath>

// Held-out requests a musician typed that were refused as no change at all: quality words of
// their own ("glassier", "more scratchy", "less nasal", "lofi"), more or less of a sound's bell,
// and the sound's own kind said with a quality ("fatter snare"). Through the whole pipeline on
// factory sounds of different build (FM without a filter, a bowed string, a noise snare, FM keys
// with a ping, dusty keys with a crusher, a two-oscillator pad).

namespace kt
{
namespace
{
using test::loadedSound;
using test::paramIn;

using HeldOutA = test::BankConversation;

double numberIn (const juce::var& patch, const juce::String& id, const juce::String& param, double missing)
{
    const auto module = changes::dispatch::moduleById (patch, id);
    if (module.isVoid())
        return std::nan ("");
    const auto v = paramIn (patch, id, param);
    return v.isVoid() ? missing : (double) v;
}

// Each word moves what makes that quality on this sound's build: the FM index of an FM bell (its
// inharmonic partials) or a pad's filter for glassy, the bow's pressure for scratchy (and for a
// complaint that it is scratchy, the other way), a cut of the honking band around 1 kHz for nasal,
// a crusher's share and a narrower band for lo-fi.
TEST_F (HeldOutA, NewQualityWordsMoveTheSoundsOwnLever)
{
    struct Case
    {
        const char* sound;
        const char* request;
        const char* title;
        const char* id;
        const char* param;
        int way;         // +1 up, -1 down
        double asAdded;  // the setting's value on a module the change adds
    };
    const Case cases[] = {
        { "fm_bell", "make it glassier", "Glassier", "car", "fm_depth", +1, 0.0 },
        { "warm_pad", "a bit glassier", "Glassier", "filt", "cutoff", +1, 0.0 },
        { "bowed_cello", "more scratchy", "Scratchier", "str", "pressure", +1, 0.0 },
        { "bowed_cello", "too scratchy", "Softer", "str", "pressure", -1, 0.0 },
        { "bowed_cello", "it's a bit scratchy", "Softer", "str", "pressure", -1, 0.0 }, // a complaint, not a request for more
        { "bowed_cello", "less nasal", "Less nasal", "eq1", "mid_gain", -1, 0.0 },
        { "bowed_cello", "it sounds a bit nasal", "Less nasal", "eq1", "mid_gain", -1, 0.0 },
        { "lofi_keys", "lofi", "Lo-fi", "crush", "mix", +1, 0.0 },
        { "snare_crack", "lofi", "Lo-fi", "eq1", "highcut", -1, 20000.0 },
        { "snare_crack", "make it more lo-fi", "Lo-fi", "eq1", "highcut", -1, 20000.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sound) + ": " + c.request);
        play (c.sound, { c.request });
        ASSERT_NE (answer.outcome, Outcome::refused) << answer.reply;
        EXPECT_EQ (host.record.title, c.title);
        const auto loaded = loadedSound (c.sound);
        double before = numberIn (loaded, c.id, c.param, c.asAdded);
        if (std::isnan (before))
            before = c.asAdded;
        const double after = numberIn (host.patch(), c.id, c.param, c.asAdded);
        ASSERT_FALSE (std::isnan (after)) << c.id << " is not in the patch";
        EXPECT_GT ((after - before) * c.way, 0.0) << before << " -> " << after;
    }
    // Back from scratchier is softer: the bow pressed more lightly.
    play ("bowed_cello", { "more scratchy" });
    const double scratchier = paramIn (host.patch(), "str", "pressure");
    play ("bowed_cello", { "more scratchy", "less of that" });
    EXPECT_LT ((double) paramIn (host.patch(), "str", "pressure"), scratchier) << answer.reply;
    EXPECT_GT ((double) paramIn (host.patch(), "str", "pressure"), (double) paramIn (loadedSound ("bowed_cello"), "str", "pressure"));
    // A snare with no crusher gets one: lo-fi is the grit of fewer bits as well as the band.
    play ("snare_crack", { "lofi" });
    EXPECT_EQ (paramIn (host.patch(), "drive1", "mode").toString(), "crush");
}

// "More bell" moves the part that rings like a bell: the FM index of an FM bell, the level of
// the ping over a tine piano's body (not the FM modulator called "tine", which shapes the body's
// bark), the bell oscillator of dusty keys. "Less of that" steps back part of the way; a sound
// with no bell part says so.
TEST_F (HeldOutA, MoreOrLessBellMovesTheBellPart)
{
    struct Case
    {
        const char* sound;
        const char* request;
        const char* id;
        const char* param;
        int way;
    };
    const Case cases[] = {
        { "fm_bell", "more bell", "car", "fm_depth", +1 },
        { "fm_bell", "less bell", "car", "fm_depth", -1 },
        { "tine_keys", "more bell", "ping", "level", +1 },
        { "tine_keys", "less bell", "ping", "level", -1 },
        { "lofi_keys", "more bells", "bell", "level", +1 },
        { "lofi_keys", "less bell", "bell", "level", -1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sound) + ": " + c.request);
        const auto loaded = loadedSound (c.sound);
        const double before = paramIn (loaded, c.id, c.param);
        play (c.sound, { c.request });
        const double moved = paramIn (host.patch(), c.id, c.param);
        EXPECT_GT ((moved - before) * c.way, 0.0) << answer.reply;
        if (juce::String (c.sound) == "tine_keys")
        {
            EXPECT_EQ ((double) paramIn (host.patch(), "tine", "level"), (double) paramIn (loaded, "tine", "level"));
            EXPECT_EQ ((double) paramIn (host.patch(), "body", "fm_depth"), (double) paramIn (loaded, "body", "fm_depth"));
        }
        play (c.sound, { c.request, "less of that" });
        const double back = paramIn (host.patch(), c.id, c.param);
        EXPECT_GT ((moved - back) * c.way, 0.0) << "not stepped back: " << answer.reply;
        EXPECT_GT ((back - before) * c.way, 0.0) << "stepped back past the sound as loaded";
    }
    play ("warm_pad", { "more bell" });
    EXPECT_EQ (answer.reply, "This patch has no bell layer of its own to bring up: say what to change, like \"brighter\" or \"longer\".");
    EXPECT_EQ (juce::JSON::toString (host.patch()), juce::JSON::toString (loadedSound ("warm_pad")));
}

// The sound's own kind said with a quality is this sound: "fatter snare" on a snare makes the
// very change "fatter" makes. Another kind is still no change of this sound.
TEST_F (HeldOutA, TheSoundsOwnKindIsThisSound)
{
    struct Case
    {
        const char* sound;
        const char* request;
        const char* plain;
    };
    const Case cases[] = {
        { "snare_crack", "fatter snare", "fatter" },
        { "snare_crack", "make the snare fatter", "fatter" },
        { "fm_bell", "brighter bell", "brighter" },
        { "punch_kick", "punchier kick", "punchier" },
        { "punch_kick", "a punchier kick drum", "punchier" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sound) + ": " + c.request);
        play (c.sound, { c.plain });
        const auto plain = juce::JSON::toString (host.patch());
        ASSERT_NE (plain, juce::JSON::toString (loadedSound (c.sound)));
        play (c.sound, { c.request });
        EXPECT_NE (answer.outcome, Outcome::refused) << answer.reply;
        EXPECT_EQ (juce::JSON::toString (host.patch()), plain);
    }
    play ("warm_pad", { "punchier kick" });
    EXPECT_EQ (answer.outcome, Outcome::refused);
    EXPECT_EQ (juce::JSON::toString (host.patch()), juce::JSON::toString (loadedSound ("warm_pad")));
}

// The new words, heard: the render after the change moves the measure the quality stands for.
TEST (HeldOutAHeard, TheNewWordsMoveTheirMeasure)
{
    const changes::dispatch::Shipped shipped;
    struct Case
    {
        const char* request;
        const char* quality;
        const char* sound;
    };
    const Case cases[] = {
        { "glassier", "glassier", "fm_bell.json" },
        { "more scratchy", "scratchier", "bowed_cello.json" },
        { "less scratchy", "softer", "bowed_cello.json" },
        { "less nasal", "less_nasal", "bowed_cello.json" },
        { "less nasal", "less_nasal", "lofi_keys.json" }, // its tape EQ's bell lifts 900 Hz: cut, not a second EQ
        { "more nasal", "more_nasal", "bowed_cello.json" },
        { "honkier", "more_nasal", "poly_keys.json" },
        { "lofi", "lofi", "snare_crack.json" },
        { "more bell", "more_bell", "tine_keys.json" },
        { "less bell", "less_bell", "fm_bell.json" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.request) + " on " + c.sound);
        const auto sound = changes::dispatch::factorySound (c.sound);
        ASSERT_TRUE (sound.isObject());
        const auto result = test::measureQualityRequest (sound, c.request, c.quality, {});
        EXPECT_EQ (result.outcome, test::QualityOutcome::right)
            << test::qualityOutcomeName (result.outcome) << " " << result.before << " -> " << result.after << ": " << result.message;
    }
}
} // namespace
} // namespace kt
