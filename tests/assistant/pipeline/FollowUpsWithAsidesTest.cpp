#include "BankConversation.h"

// A follow-up said with the talk a player puts around it ("slower though", "but a bit less",
// "yeah more") does what the follow-up said plainly does after the same first step; run through the
// whole pipeline on factory sounds.

namespace kt
{
namespace
{
using FollowUpsWithAsides = test::BankConversation;

TEST_F (FollowUpsWithAsides, TheAsideChangesNothingOfTheFollowUp)
{
    struct Case
    {
        const char* sound;
        const char* first;
        const char* said;  // the follow-up with its aside
        const char* plain; // the same follow-up said plainly
    };
    const Case cases[] = {
        { "whistle_lead", "more vibrato", "but slower", "slower" },
        { "whistle_lead", "more vibrato", "slower though", "slower" },
        { "poly_keys", "more chorus", "faster though", "faster" },
        { "poly_keys", "brighter", "but a bit more", "a bit more" },
        { "sub_bass", "more glide", "yeah less", "less" },
        { "choir_pad", "longer release", "yeah even more", "even more" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sound) + ": " + c.first + " / " + c.said);
        play (c.sound, { c.first });
        const auto first = juce::JSON::toString (host.patch(), true);
        play (c.sound, { c.first, c.plain });
        const auto plain = juce::JSON::toString (host.patch(), true);
        ASSERT_NE (plain, first) << "the plain follow-up changes nothing: " << answer.reply;
        play (c.sound, { c.first, c.said });
        EXPECT_NE (answer.outcome, Outcome::refused) << answer.reply;
        EXPECT_EQ (juce::JSON::toString (host.patch(), true), plain) << answer.reply;
    }
}
} // namespace
} // namespace kt
