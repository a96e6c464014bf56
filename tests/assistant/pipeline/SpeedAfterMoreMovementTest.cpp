#include "BankConversation.h"

// "Slower" or "faster" said after more movement of a sound changes how fast its modulator moves
// it, either way alike, instead of being read as a way back from the movement; run through the
// whole pipeline on factory sounds.

namespace kt
{
namespace
{
using SpeedAfterMoreMovement = test::BankConversation;

TEST_F (SpeedAfterMoreMovement, TheModulatorsRateGoesTheWaySaid)
{
    struct Case
    {
        const char* sound;
        const char* first;
        const char* then;
        const char* rate; // the modulator's rate, as valueAt reads it
        int sign;
    };
    const Case cases[] = {
        { "choir_pad", "more movement", "slower", "drift.rate", -1 },
        { "whistle_lead", "more movement", "slower", "vib.rate", -1 },
        { "vocal_lead", "more wobble", "slower though", "talk.rate", -1 },
        { "choir_pad", "more movement", "but slower", "drift.rate", -1 },
        { "whistle_lead", "more movement", "faster", "vib.rate", 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sound) + ": " + c.first + " / " + c.then);
        play (c.sound, { c.first });
        const double was = test::valueAt (host.patch(), c.rate);
        play (c.sound, { c.first, c.then });
        EXPECT_NE (answer.outcome, Outcome::refused) << answer.reply;
        EXPECT_GT ((test::valueAt (host.patch(), c.rate) - was) * c.sign, 0.0) << answer.reply;
    }
}
} // namespace
} // namespace kt
