#include "BankConversation.h"

// Less harshness, bite or edge asked of a struck sound whose top is its resonator's brightness
// (bells, a marimba) takes that brightness down and leaves the start of the note as it was, as
// the filter and the drive of other sounds are turned for the same words; run through the whole
// pipeline on factory sounds.

namespace kt
{
namespace
{
using LessEdgeOfStruckSounds = test::BankConversation;

TEST_F (LessEdgeOfStruckSounds, TheResonatorsBrightnessComesDownAndTheAttackStays)
{
    struct Case
    {
        const char* sound;
        const char* request;
        const char* bright; // the resonator's brightness, as valueAt reads it
    };
    const Case cases[] = {
        { "glass_bells", "less harsh", "bell.bright" },
        { "glass_bells", "less edge", "bell.bright" },
        { "church_bell", "less harsh", "bell.bright" },
        { "marimba", "not so harsh", "bar.bright" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sound) + ": " + c.request);
        const auto before = test::loadedSound (c.sound);
        play (c.sound, { c.request });
        EXPECT_NE (answer.outcome, Outcome::refused) << answer.reply;
        EXPECT_LT (test::valueAt (host.patch(), c.bright), test::valueAt (before, c.bright)) << answer.reply;
        EXPECT_EQ (test::valueAt (host.patch(), "aenv.attack"), test::valueAt (before, "aenv.attack")) << answer.reply;
    }
}
// "Too harsh" is less harshness as "less harsh" says it: the edge comes off the tone, by the
// filter, the drive or the resonator the sound has, and the start of each note stays.
TEST_F (LessEdgeOfStruckSounds, TooHarshTakesTheEdgeOffAndKeepsTheAttack)
{
    struct Case
    {
        const char* sound;
        const char* request;
    };
    const Case cases[] = {
        { "glass_bells", "too harsh" },
        { "marimba", "too harsh" },
        { "poly_keys", "too harsh" },
        { "supersaw_lead", "way too harsh" },
        { "acoustic_pluck", "its too harsh" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sound) + ": " + c.request);
        const auto before = test::loadedSound (c.sound);
        play (c.sound, { c.request });
        EXPECT_NE (answer.outcome, Outcome::refused) << answer.reply;
        EXPECT_NE (juce::JSON::toString (host.patch(), true), juce::JSON::toString (before, true)) << answer.reply;
        EXPECT_EQ (test::valueAt (host.patch(), "aenv.attack"), test::valueAt (before, "aenv.attack")) << answer.reply;
    }
}
} // namespace
} // namespace kt
