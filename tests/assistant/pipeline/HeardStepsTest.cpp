#include "BankConversation.h"

// One step of "more" or "less" has to be a step a player hears: a release of 40 ms made 60 ms,
// an attack of 2 ms made 5 ms or a clipper driven by 26 dB taken down by 4 dB all sound as they
// did. Each row says how far at least the setting moves from where the sound has it.

namespace kt
{
namespace
{
using test::loadedSound;
using test::valueAt;

using HeardSteps = test::BankConversation;

TEST_F (HeardSteps, OneStepMovesASettingFarEnoughToHear)
{
    const struct
    {
        const char* sound;
        const char* request;
        const char* path;
        double ratio; // above 1: the setting ends at least this many times higher; below 1: at most this share
        const char* title = nullptr; // the card's title, where the request named the part by the patch's own name
    } cases[] = {
        // A short organ release or attack moves to a length that is heard, not by half of nothing.
        { "drawbar_organ", "longer release", "aenv.release", 4.0 },
        { "drawbar_organ", "slower attack", "aenv.attack", 10.0 },
        // A soft clipper deep in saturation comes well down toward where it stops clipping.
        { "hand_clap", "less distortion", "glue.drive", 0.6 },
        { "closed_hats", "less distortion", "tame.drive", 0.6 },
        // A quieter layer is quieter by more than a decibel or two.
        { "drawbar_organ", "less key click", "click.level", 0.7, "Less click" },
        { "hand_clap", "less glue", "glue.drive", 0.6, "Less glue" },
        // A drum whose hit is 65 ms long gets tighter by more than a clamp at 60 ms leaves.
        { "closed_hats", "tighter", "aenv.decay", 0.7 },
        { "hand_clap", "tighter", "aenv.decay", 0.7 },
        // A palm mute is a short, dark note: the string stops ringing and loses its top.
        { "acoustic_pluck", "palm muted", "wire.decay", 0.4 },
        { "acoustic_pluck", "palm muted", "wire.damping", 1.3 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sound) + ": " + c.request);
        play (c.sound, { c.request });
        ASSERT_TRUE (answer.handled) << answer.reply;
        const double before = valueAt (loadedSound (c.sound), c.path), after = valueAt (host.patch(), c.path);
        ASSERT_GT (before, 0.0);
        if (c.ratio > 1.0)
            EXPECT_GE (after, before * c.ratio) << c.path << " " << before << " -> " << after;
        else
            EXPECT_LE (after, before * c.ratio) << c.path << " " << before << " -> " << after;
        if (c.title != nullptr)
            EXPECT_EQ (host.record.title, c.title);
    }
}
// "More sub" on a sound that has a sub oscillator is that oscillator louder: the filter that
// shapes the whole tone stays where it was.
TEST_F (HeardSteps, MoreSubRaisesTheSubLayerAlone)
{
    test::playEachMovedAndKept (*this, {
        { "rubber_bass", "more sub", { "sub.level" }, { "filt.cutoff", "pulse.level" } },
        { "rubber_bass", "subbier", { "sub.level" }, { "filt.cutoff", "pulse.level" } },
    });
}
// The music box's EQ cuts everything under 300 Hz and shelves at 120 Hz, where the box has
// nothing to lift: a request for more lows moves the shelf up over the low cut, onto the lows of
// the tines, and leaves the cut where the box was made.
TEST_F (HeardSteps, ALowShelfBoostLiftsTheLowsOverTheLowCut)
{
    for (const auto* request : { "more low end", "warmer" })
    {
        SCOPED_TRACE (request);
        play ("music_box", { request });
        ASSERT_TRUE (answer.handled) << answer.reply;
        const auto before = loadedSound ("music_box");
        EXPECT_GT (valueAt (host.patch(), "box.low_gain"), valueAt (before, "box.low_gain"));
        EXPECT_EQ (valueAt (host.patch(), "box.lowcut"), valueAt (before, "box.lowcut"));
        EXPECT_GE (valueAt (host.patch(), "box.low_freq"), 2.0 * valueAt (before, "box.lowcut"));
    }
}
} // namespace
} // namespace kt
