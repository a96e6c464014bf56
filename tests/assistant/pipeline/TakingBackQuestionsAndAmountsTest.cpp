#include "BankConversation.h"

// Taking back part of the change before, questions about what the sound can do, and how far a
// request said in a player's words goes, on factory sounds through the whole pipeline.

namespace kt
{
namespace
{
using test::loadedSound;
using test::pathValue;
using TakingBackAndAmounts = test::BankConversation;

// "Half as much" or "too much" after a change: half of it is taken back, toward where the sound
// was. An effect the change added had none of its mix before, so its mix goes down, not toward
// the kind's default.
TEST_F (TakingBackAndAmounts, HalfOfTheChangeGoesBackTowardTheSoundBefore)
{
    struct Case
    {
        const char* sound;
        const char* first;
        const char* second;
        const char* path;
    };
    const Case cases[] = {
        { "soft_pluck", "longer decay", "half as much", "aenv.decay" },
        { "soft_pluck", "longer decay", "only half", "aenv.decay" },
        { "soft_pluck", "add chorus", "too much", "chorus1.mix" },
        { "soft_pluck", "add chorus", "half as much", "chorus1.mix" },
        { "warm_pad", "add a delay", "too much", "delay1.mix" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sound) + ": " + c.first + " / " + c.second);
        const double start = pathValue (loadedSound (c.sound), c.path, 0.0);
        play (c.sound, { c.first });
        ASSERT_TRUE (answer.handled) << answer.reply;
        const double changed = pathValue (host.patch(), c.path, 0.0);
        ASSERT_NE (changed, start);
        play (c.sound, { c.first, c.second });
        ASSERT_TRUE (answer.handled) << answer.reply;
        EXPECT_NEAR ((pathValue (host.patch(), c.path, 0.0) - start) / (changed - start), 0.5, 0.05);
    }
}
} // namespace
} // namespace kt
