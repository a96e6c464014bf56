#include "BankConversation.h"

// Effects the assistant adds or turns down on factory sounds: where an added effect lands in a
// chain that does not stand in rank order, which effect "more" turns up when the request names
// one by the patch's own name, and the sentence a filter's cutoff gets when the filter is not a
// low-pass.

namespace kt
{
namespace
{
using test::loadedSound;
using test::paramIn;

using EffectPlaces = test::BankConversation;

juce::StringArray effectTypes (const juce::var& patch)
{
    juce::StringArray types;
    if (const auto* fx = patch.getProperty ("fx", {}).getArray())
        for (const auto& m : *fx)
            types.add (m.getProperty ("type", {}).toString());
    return types;
}

// The hats' chain starts with its widener: a reverb added by rank still goes after the drive and
// the EQ, so that its tail is not clipped by the drive.
TEST_F (EffectPlaces, AnAddedEffectGoesAfterEveryEffectThatRanksBeforeIt)
{
    const struct
    {
        const char* sound;
        const char* request;
        const char* added;
        std::vector<const char*> after;
    } cases[] = {
        { "closed_hats", "add a bit of reverb", "reverb", { "drive", "eq" } },
        { "closed_hats", "add a delay", "delay", { "drive", "eq" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sound) + ": " + c.request);
        play (c.sound, { c.request });
        ASSERT_TRUE (answer.handled) << answer.reply;
        const auto types = effectTypes (host.patch());
        const int at = types.indexOf (c.added);
        ASSERT_GE (at, 0) << types.joinIntoString (", ");
        for (const auto* before : c.after)
        {
            const int other = types.indexOf (before);
            ASSERT_GE (other, 0) << before;
            EXPECT_LT (other, at) << types.joinIntoString (", ");
        }
    }
}

// "More tube drive" where the organ's soft drive is called Tube turns that one up: a second drive
// after it would leave the one the player named as it was, and the next "a bit less" would then
// take the wrong one down.
TEST_F (EffectPlaces, MoreOfAnEffectNamedByItsOwnNameRaisesThatOne)
{
    play ("drawbar_organ", { "more tube drive" });
    ASSERT_TRUE (answer.handled) << answer.reply;
    EXPECT_EQ (effectTypes (host.patch()), effectTypes (loadedSound ("drawbar_organ")));
    EXPECT_GT ((double) paramIn (host.patch(), "tube", "drive"), (double) paramIn (loadedSound ("drawbar_organ"), "tube", "drive"));
}

// The card says what the cutoff does in the filter's own mode.
TEST_F (EffectPlaces, ACutoffCardFollowsTheFiltersMode)
{
    const struct
    {
        const char* sound;
        const char* request;
        const char* says;
        const char* doesNotSay;
    } cases[] = {
        { "closed_hats", "hp cutoff 5k", "lows", "highs" },
        { "rubber_bass", "cutoff 500", "highs", "lows" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sound) + ": " + c.request);
        play (c.sound, { c.request });
        ASSERT_TRUE (answer.handled) << answer.reply;
        EXPECT_TRUE (host.record.text.contains (c.says)) << host.record.text;
        EXPECT_FALSE (host.record.text.contains (c.doesNotSay)) << host.record.text;
    }
}
} // namespace
} // namespace kt
