#include "BankConversation.h"

// "Still too bright", "it's still too loud": "still" before "too" or "more" says the sound is as
// it was, never that its movement is to be held still; "still too much" after taking some away
// takes more away. Run through the whole pipeline on factory sounds that move and on one that
// does not.

namespace kt
{
namespace
{
using test::loadedSound;
using test::valueAt;

using StillSaidAsYet = test::BankConversation;

TEST_F (StillSaidAsYet, StillBeforeTooOrMoreIsNoStillness)
{
    struct Case
    {
        const char* sound;
        juce::StringArray steps;
        const char* kept; // a setting of the sound's movement, as loaded
    };
    const Case cases[] = {
        { "warm_pad", { "too bright", "still too bright" }, "chor.depth" },
        { "warm_pad", { "its still too bright" }, "chor.depth" },
        { "warm_pad", { "darker", "still more" }, "chor.depth" },
        { "membrane_tom", { "too loud", "still too loud" }, "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sound) + ": " + c.steps.joinIntoString (" / "));
        play (c.sound, c.steps);
        EXPECT_NE (answer.outcome, Outcome::refused) << answer.reply;
        EXPECT_FALSE (host.record.title.contains ("Static")) << host.record.title;
        EXPECT_FALSE (answer.reply.contains ("static") || answer.reply.contains ("Nothing moves")) << answer.reply;
        if (juce::String (c.kept).isNotEmpty())
            EXPECT_EQ (valueAt (host.patch(), c.kept), valueAt (loadedSound (c.sound), c.kept)) << c.kept;
    }
}
// "Still too much" after taking some away takes more away, with a card that says so; after
// adding some it is the usual step back.
TEST_F (StillSaidAsYet, StillTooMuchAfterLessGoesOnTheSameWay)
{
    struct Case
    {
        const char* sound;
        const char* first;
        const char* then;
        const char* path;
        int way; // from where the first step left it
    };
    const Case cases[] = {
        { "warm_pad", "less reverb", "still too much", "room_verb.mix", -1 },
        { "rubber_bass", "less resonance", "still too much", "filt.resonance", -1 },
        { "vibraphone", "too much tremolo", "its still way too much", "route.motor>motor_amp.gain", +1 },
        { "warm_pad", "more reverb", "still too much", "room_verb.mix", -1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sound) + ": " + c.first + " / " + c.then);
        play (c.sound, { c.first });
        const double first = test::pathValue (host.patch(), c.path, 0.0);
        play (c.sound, { c.first, c.then });
        EXPECT_NE (answer.outcome, Outcome::refused) << answer.reply;
        EXPECT_TRUE (host.record.title.isNotEmpty());
        const double after = test::pathValue (host.patch(), c.path, 0.0);
        EXPECT_GT ((after - first) * c.way, 0.0) << first << " -> " << after;
        // Taken further, not to nothing: the tremolo still moves.
        EXPECT_NE (after, 0.0);
    }
}
} // namespace
} // namespace kt
