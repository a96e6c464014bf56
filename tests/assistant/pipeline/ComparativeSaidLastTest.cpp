#include "BankConversation.h"

// Requests whose reading ends on a comparative ("turn it down its too loud" reads with "quieter"
// last), so that the comparative-after-its-subject reading swaps the last two words: the swapped
// words read as the same comparative again, and the request must still come to an answer once,
// turning the level the way the player said, run through the whole pipeline on factory sounds.

namespace kt
{
namespace
{
using ComparativeSaidLast = test::BankConversation;

TEST_F (ComparativeSaidLast, AComparativeReadLastIsSwappedOnceAndAnswered)
{
    struct Case
    {
        const char* sound;
        const char* request;
        int sign; // which way the master level goes
    };
    const Case cases[] = {
        { "vocal_lead", "turn it down its too loud", -1 },
        { "sub_bass", "turn it down its too loud", -1 },
        { "poly_keys", "turn it up its too quiet", 1 },
        { "glass_bells", "turn it up its too quiet", 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sound) + ": " + c.request);
        const auto before = test::loadedSound (c.sound);
        play (c.sound, { c.request });
        ASSERT_NE (answer.outcome, Outcome::refused) << answer.reply;
        const double moved = (double) host.patch().getProperty ("master_gain_db", 0.0)
                             - (double) before.getProperty ("master_gain_db", 0.0);
        EXPECT_GT (moved * c.sign, 0.5) << answer.reply;
    }
}
} // namespace
} // namespace kt
