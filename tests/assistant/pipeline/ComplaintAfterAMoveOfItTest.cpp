#include "BankConversation.h"

// A move of "it" one way ("turn it down", "pull it back", "take it down") said with a complaint
// that names what is wrong ("it's too bright", "too boomy"), with or without a comma and on
// either side: the complaint is the change, as it is said alone, and the level is not turned as
// well; run through the whole pipeline on factory sounds.

namespace kt
{
namespace
{
using ComplaintAfterAMoveOfIt = test::BankConversation;

TEST_F (ComplaintAfterAMoveOfIt, TheComplaintAloneIsTheChange)
{
    struct Case
    {
        const char* sound;
        const char* request;
        const char* complaint; // said alone, the change the request must make
    };
    const Case cases[] = {
        { "poly_keys", "turn it down, it's too bright", "it's too bright" },
        { "poly_keys", "turn it down its too bright", "its too bright" },
        { "soft_horn", "turn it up, it's too dark", "it's too dark" },
        { "choir_pad", "bring it down it's way too loud", "it's way too loud" },
        { "poly_keys", "pull it back, it's too wet", "it's too wet" },
        { "poly_keys", "too boomy, take it down", "too boomy" },
        { "vocal_lead", "dial it back a bit, too much chorus", "too much chorus" },
        { "glass_bells", "tone it down its too harsh", "its too harsh" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sound) + ": " + c.request);
        const auto before = juce::JSON::toString (test::loadedSound (c.sound), true);
        play (c.sound, { c.complaint });
        const auto alone = juce::JSON::toString (host.patch(), true);
        ASSERT_NE (alone, before) << "the complaint alone changes nothing: " << answer.reply;
        play (c.sound, { c.request });
        EXPECT_NE (answer.outcome, Outcome::refused) << answer.reply;
        EXPECT_EQ (juce::JSON::toString (host.patch(), true), alone) << answer.reply;
    }
}
} // namespace
} // namespace kt
