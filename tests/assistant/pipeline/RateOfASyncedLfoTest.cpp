#include "BankConversation.h"

// The rate of an LFO synced to the tempo said with more or less ("lfo rate up", "lower the lfo
// rate"): the synced LFO runs at its note length, so the rate moved and nothing was heard while the
// card said "More rate". It must do what "faster lfo" or "slower lfo" does, the note length.

namespace kt
{
namespace
{
using RateOfASyncedLfo = test::BankConversation;

TEST_F (RateOfASyncedLfo, MovesTheNoteLengthAsTheSpeedDoes)
{
    struct Case
    {
        const char* sound;
        const char* plain;
        const char* wording;
    };
    const Case cases[] = {
        { "wobble_bass", "faster lfo", "lfo rate up" },
        { "wobble_bass", "slower lfo", "lower the lfo rate" },
        { "wobble_bass", "faster wob", "more rate on the wob" },
        { "wobble_bass", "slower lfo", "lfo rate down a bit" },
        { "berlin_seq", "faster lfo", "lfo rate up" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sound) + ": \"" + c.wording + "\" as \"" + c.plain + "\"");
        play (c.sound, { c.plain });
        const auto plain = juce::JSON::toString (host.patch(), true);
        ASSERT_NE (plain, juce::JSON::toString (test::loadedSound (c.sound), true)) << "the plain request changed nothing: " << answer.reply;
        play (c.sound, { c.wording });
        EXPECT_NE (answer.outcome, Outcome::refused) << answer.reply;
        EXPECT_EQ (juce::JSON::toString (host.patch(), true), plain);
        EXPECT_FALSE (host.record.changedPaths.joinIntoString (" ").contains (".rate")) << host.record.changedPaths.joinIntoString (" ");
    }
}
} // namespace
} // namespace kt
