#include "BankConversation.h"

// Requests whose edit reached past what the player asked: a time said for the note that also
// stretched a click layer's envelope, a tail that on a sound without sustain is its decay too, a
// pitch in semitones that is the transpose and not the offset kept for modulation. Each case
// names the settings the request must move and the ones it must leave where the sound has them.

namespace kt
{
namespace
{
using test::loadedSound;
using test::paramIn;

using SideEdits = test::BankConversation;

using test::expectMovedAndKept;
using test::valueAt;
using Case = test::MovedAndKeptCase;

// deep_kick: aenv shapes the body (sustain 0), cenv a 1 ms click on its own VCA, penv the pitch
// drop. A time or a tail said with no envelope named belongs to the body's level.
TEST_F (SideEdits, ATimeOrATailGoesToTheEnvelopeThatShapesTheNote)
{
    const Case cases[] = {
        { "deep_kick", "decay 500ms", { "aenv.decay" }, { "cenv.decay", "penv.decay" } },
        { "deep_kick", "release 400 ms", { "aenv.release" }, { "cenv.release", "penv.release" } },
        { "deep_kick", "longer tail", { "aenv.decay", "aenv.release" }, { "cenv.decay", "cenv.release", "penv.release" } },
        { "deep_kick", "shorter tail", { "aenv.decay", "aenv.release" }, { "cenv.decay", "penv.decay" } },
        // Held notes have a sustain: their tail is the release alone.
        { "warm_pad", "longer tail", { "aenv.release" }, { "aenv.decay" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sound) + ": " + c.request);
        play (c.sound, { c.request });
        EXPECT_TRUE (answer.handled) << answer.reply;
        expectMovedAndKept (c, host.patch());
    }
    play ("deep_kick", { "decay 500ms" });
    EXPECT_DOUBLE_EQ (valueAt (host.patch(), "aenv.decay"), 500.0);
    play ("deep_kick", { "longer tail" });
    EXPECT_EQ (host.record.title, "Longer tail");
    EXPECT_TRUE (host.record.text.contains ("decay")) << host.record.text;
}

// "Pitch it up 2 semitones": the note moves by the transpose; the pitch offset a modulation
// sweeps stays at rest.
TEST_F (SideEdits, APitchInSemitonesIsTheTranspose)
{
    const std::tuple<const char*, const char*, const char*, double> cases[] = {
        { "deep_kick", "pitch it up 2 semitones", "body", 2.0 },
        { "deep_kick", "pitch down 3 st", "body", -3.0 },
        { "deep_kick", "pitch it up an octave", "body", 12.0 },
        { "supersaw_lead", "pitch it up 2 semitones", "saws", 2.0 },
    };
    for (const auto& [sound, request, osc, semitones] : cases)
    {
        SCOPED_TRACE (juce::String (sound) + ": " + request);
        play (sound, { request });
        EXPECT_TRUE (answer.handled) << answer.reply;
        EXPECT_DOUBLE_EQ ((double) paramIn (host.patch(), osc, "semi"), semitones);
        EXPECT_EQ ((double) paramIn (host.patch(), osc, "pitch"), (double) paramIn (loadedSound (sound), osc, "pitch"));
        EXPECT_FALSE (host.record.text.contains ("modulation target")) << host.record.text;
    }
}
// How much and what kind said with an added effect: "a touch of reverb" is less than the usual
// quarter wet, "a slow chorus" or "a slow vibrato" a slow one; said plainly, the usual amount and
// speed.
TEST_F (SideEdits, AnAmountOrASpeedSaidWithAnAddedEffect)
{
    const std::tuple<const char*, const char*, const char*, const char*, double, double> cases[] = {
        { "acid_bass", "add a touch of reverb", "reverb1", "mix", 0.01, 0.2 },
        { "acid_bass", "add a little reverb", "reverb1", "mix", 0.01, 0.2 },
        { "acid_bass", "add a touch of hall reverb", "reverb1", "mix", 0.01, 0.2 },
        // A sound with no delay: where one is on a send, a bit of it turns that send up instead.
        { "fm_bass", "add a bit of delay", "delay1", "mix", 0.01, 0.2 },
        { "acid_bass", "add reverb", "reverb1", "mix", 0.25, 0.25 },
        { "glass_pad", "add a slow chorus", "chorus1", "rate", 0.05, 0.3 },
        { "glass_pad", "add a fast chorus", "chorus1", "rate", 1.0, 5.0 },
        // An added modulator's speed too, also when it is said before "with an lfo".
        { "choir_pad", "add a slow vibrato", "lfo1", "rate", 2.5, 4.5 },
        { "choir_pad", "add vibrato", "lfo1", "rate", 5.0, 6.0 },
        { "gated_pad", "slow filter sweep with an lfo", "lfo1", "rate", 0.05, 0.5 },
        { "screamer_lead", "slow pwm with an lfo", "lfo1", "rate", 0.05, 0.5 },
    };
    for (const auto& [sound, request, module, param, low, high] : cases)
    {
        SCOPED_TRACE (juce::String (sound) + ": " + request);
        play (sound, { request });
        EXPECT_TRUE (answer.handled) << answer.reply;
        const auto v = (double) paramIn (host.patch(), module, param);
        EXPECT_GE (v, low);
        EXPECT_LE (v, high);
    }
}

// "More voices" on a pad is the unison, as "5 voices" is; after a quality in the same request too.
TEST_F (SideEdits, MoreVoicesIsTheUnison)
{
    for (const char* request : { "more voices", "thicker, more voices" })
    {
        SCOPED_TRACE (request);
        play ("glass_pad", { request });
        EXPECT_TRUE (answer.handled) << answer.reply;
        EXPECT_FALSE (answer.reply.contains ("not understood")) << answer.reply;
        EXPECT_GT ((double) paramIn (host.patch(), "wt", "unison"), (double) paramIn (loadedSound ("glass_pad"), "wt", "unison"));
    }
}
// A quality asked of a sound is made with what that sound is made of, and nothing past it: a
// struck bar rings less by its own decay and an arpeggio's notes grow by their gate and envelope
// while the room stays as set; a bowed string bites by its bow, not by an added drive; an
// organ's boom comes down on an EQ with every stop still drawn; boxiness is a low-mid cut.
TEST_F (SideEdits, AQualityMovesWhatTheSoundIsMadeOf)
{
    const Case cases[] = {
        { "marimba", "a little less ring", { "bar.decay" }, { "room_verb.size" } },
        { "chord_arp", "longer notes", { "arp.gate" }, { "verb.size" } },
        { "chord_arp", "shorter notes", { "arp.gate" }, { "verb.size" } },
        { "solo_violin", "more bite", { "str.pressure" }, {} },
        // "Tighter" draws the note in; the filter's strike and the level stay.
        { "acid_bass", "tighter", { "aenv.decay", "aenv.release" }, { "aenv.sustain", "fenv.decay" } },
        { "acid_bass", "tighter, less release", { "aenv.release" }, { "aenv.sustain" } },
        { "church_organ", "make it less boomy", { "eq1.low_gain" }, { "p16.level", "p8.level", "p4.level" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sound) + ": " + c.request);
        play (c.sound, { c.request });
        ASSERT_TRUE (answer.handled) << answer.reply;
        expectMovedAndKept (c, host.patch());
    }
    for (const char* request : { "tighter", "tighter, less release" })
    {
        SCOPED_TRACE (request);
        play ("acid_bass", { request });
        EXPECT_EQ (test::routeAmount (host.patch(), "fenv", "filt.cutoff"), test::routeAmount (loadedSound ("acid_bass"), "fenv", "filt.cutoff"));
        EXPECT_EQ ((double) host.patch().getProperty ("master_gain_db", {}), (double) loadedSound ("acid_bass").getProperty ("master_gain_db", {}));
    }
    play ("solo_violin", { "more bite" });
    EXPECT_EQ (changes::dispatch::countOfType (host.patch(), "drive"), 0);
    play ("church_organ", { "make it less boomy" });
    EXPECT_EQ (host.changes.back().target, "thinner");
    for (const char* boxy : { "less boxy", "it sounds boxy" })
    {
        SCOPED_TRACE (boxy);
        play ("solo_violin", { boxy });
        ASSERT_FALSE (host.changes.empty()) << answer.reply;
        EXPECT_EQ (host.changes.back().target, "less_muddy");
    }
}
} // namespace
} // namespace kt
