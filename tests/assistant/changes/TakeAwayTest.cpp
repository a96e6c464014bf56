#include "DispatchFixtures.h"

#include "assistant/commands/ChangeParser.h"

#include <gtest/gtest.h>

// Requests that take something away, or ask for more of what a send already holds, on factory
// sounds of different build: none of them may add a part the sound did not have.

namespace kt::changes
{
namespace
{
using dispatch::countOfType;
using dispatch::factorySound;
using dispatch::Shipped;

int sendCount (const juce::var& document)
{
    const auto* sends = document.getProperty ("sends", {}).getArray();
    return sends == nullptr ? 0 : sends->size();
}

double sendLevel (const juce::var& document)
{
    const auto* sends = document.getProperty ("sends", {}).getArray();
    return sends == nullptr || sends->isEmpty() ? -1000.0 : (double) sends->getFirst().getProperty ("level_db", 0.0);
}

struct TakeAwayCase
{
    const char* request;
    const char* sound;
    const char* refusal;  // the reply's start when the request must be refused, else empty
    const char* kept;     // a module type whose count must not change, else empty
    int sendsChange;      // sends after minus sends before
    bool sendLouder;      // the first send's level went up
};

// fm_bell, tine_keys: FM without a filter, their reverb on a send; pipe_flute: a physical pipe
// with a send reverb; acid_bass: a filtered bass.
const TakeAwayCase takeAwayCases[] = {
    { "less resonance", "fm_bell.json", "There is no filter in this patch: there is no resonance to lower.", "filter", 0, false },
    { "less resonance", "pipe_flute.json", "There is no filter in this patch", "filter", 0, false },
    { "resonance 0", "tine_keys.json", "There is no filter in this patch: there is no resonance to take away.", "filter", 0, false },
    { "less cutoff", "fm_bell.json", "There is no filter in this patch", "filter", 0, false },
    { "more reverb", "pipe_flute.json", "", "reverb", 0, true },
    { "more reverb", "fm_bell.json", "", "reverb", 0, true },
    { "remove the reverb", "pipe_flute.json", "", "", -1, false },
    { "remove the reverb", "tine_keys.json", "", "", -1, false },
    { "less resonance", "acid_bass.json", "", "filter", 0, false },
};

TEST (TakeAway, NothingIsAddedToTakeSomethingAway)
{
    const Shipped shipped;
    for (const auto& c : takeAwayCases)
    {
        SCOPED_TRACE (juce::String (c.request) + " on " + c.sound);
        const auto sound = factorySound (c.sound);
        ASSERT_TRUE (sound.isObject());
        const auto result = dispatch::dispatchTyped (sound, c.request);
        if (juce::String (c.refusal).isNotEmpty())
        {
            EXPECT_TRUE (result.message.startsWith (c.refusal)) << result.message;
            EXPECT_FALSE (result.changed());
            continue;
        }
        ASSERT_TRUE (result.changed()) << result.message;
        if (juce::String (c.kept).isNotEmpty())
        {
            EXPECT_EQ (countOfType (result.patch, c.kept), countOfType (sound, c.kept));
        }
        EXPECT_EQ (sendCount (result.patch) - sendCount (sound), c.sendsChange);
        if (c.sendLouder)
        {
            EXPECT_GT (sendLevel (result.patch), sendLevel (sound));
        }
    }
}

// More of a part the sound lacks, or a value for it, still adds it: only taking away (and opening
// a filter that is not there, which a new one could only close) is refused.
TEST (TakeAway, MoreOfAMissingPartStillAddsIt)
{
    const Shipped shipped;
    const auto sound = factorySound ("fm_bell.json");
    for (const char* request : { "more resonance", "cutoff to 2k", "set the cutoff to 1.5 khz" })
    {
        SCOPED_TRACE (request);
        const auto result = dispatch::dispatchTyped (sound, request);
        ASSERT_TRUE (result.changed()) << result.message;
        EXPECT_EQ (countOfType (result.patch, "filter"), countOfType (sound, "filter") + 1);
    }
}
} // namespace
} // namespace kt::changes
