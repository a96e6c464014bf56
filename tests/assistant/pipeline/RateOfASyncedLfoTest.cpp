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
        test::expectSaidAsPlain (*this, c.sound, c.plain, c.wording);
        SCOPED_TRACE (juce::String (c.sound) + ": " + c.wording);
        EXPECT_FALSE (host.record.changedPaths.joinIntoString (" ").contains (".rate")) << host.record.changedPaths.joinIntoString (" ");
    }
}
} // namespace
} // namespace kt
