#include "BankConversation.h"

// "Still too bright", "it's still too loud": "still" before "too" or "more" says the sound is as
// it was, never that its movement is to be held still, run through the whole pipeline on
// factory sounds that move and on one that does not.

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
} // namespace
} // namespace kt
