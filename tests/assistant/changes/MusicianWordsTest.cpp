#include "DispatchFixtures.h"

#include "assistant/commands/ChangeParser.h"
#include "assistant/commands/FollowUps.h"
#include "../commands/RequestFixture.h"

#include <gtest/gtest.h>

// The shipped vocabulary read the way musicians talk: a quality's phrase that holds a part word
// ("ring longer") means the quality, a verb that is also a setting name ("tune it") does not name
// the setting, and a note length given for the delay's time reaches the delay.

namespace kt::changes
{
namespace
{
using dispatch::factorySound;
using dispatch::moduleById;
using dispatch::param;
using dispatch::Shipped;

TEST (MusicianWords, PhrasesReadAsTheirQualityOrSetting)
{
    const Shipped shipped;
    struct Case
    {
        const char* text;
        bool quality;
        const char* target;  // the quality, or the part; empty: not checked
        const char* setting; // the setting; empty: none expected
    };
    const Case cases[] = {
        { "make the notes ring longer", true, "longer", "" },
        { "let it ring out more", true, "longer", "" },
        { "let it ring", true, "longer", "" },
        { "add a ring modulator", false, "ring", "" },
        { "tune it down an octave", false, "", "octave" },
        { "tune it an octave lower", false, "", "octave" },
        { "a hair brighter", true, "brighter", "" },
        { "more brilliant", true, "brighter", "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        const auto change = parseChange (c.text);
        ASSERT_TRUE (change.has_value());
        EXPECT_EQ (change->quality, c.quality);
        if (juce::String (c.target).isNotEmpty())
        {
            EXPECT_EQ (change->target, c.target);
        }
        EXPECT_EQ (change->setting, c.setting);
    }
}

// The comparative after the setting reads as it does before it.
TEST (MusicianWords, TheComparativeAfterItsSetting)
{
    const Shipped shipped;
    const std::pair<const char*, const char*> cases[] = {
        { "the attack gentler", "gentler attack" },
        { "make the attack softer", "make the softer attack" },
        { "the release shorter", "shorter release" },
        { "the decay longer", "longer decay" },
    };
    for (const auto& [after, before] : cases)
    {
        SCOPED_TRACE (after);
        const auto expected = parseChange (before);
        ASSERT_TRUE (expected.has_value());
        EXPECT_EQ (commands::testing::changeText (parseChange (after)), commands::testing::changeText (expected));
    }
}

// After a change, "too much" in its common forms steps back like "less" (by as much as its
// amount says); with other words it is no follow-up.
TEST (MusicianWords, TooMuchStepsBack)
{
    const Shipped shipped;
    const auto last = parseChange ("more resonance");
    ASSERT_TRUE (last.has_value());
    const auto less = parseFollowUp ("less", last, {}, {});
    ASSERT_TRUE (less.change.has_value());
    struct Case
    {
        const char* text;
        bool followUp;
        double strength; // of the change, against that of "less"
    };
    const Case cases[] = {
        { "too much", true, 1.0 },        { "that's too much", true, 1.0 }, { "that is too much", true, 1.0 },
        { "way too much", true, 2.0 },    { "a bit too much", true, 0.5 },  { "too far", true, 1.0 },
        { "too much reverb", false, 0.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        const auto got = parseFollowUp (c.text, last, {}, {});
        ASSERT_EQ (got.change.has_value(), c.followUp);
        if (! c.followUp)
            continue;
        EXPECT_EQ (got.change->kind, less.change->kind);
        EXPECT_EQ (got.change->setting, less.change->setting);
        EXPECT_DOUBLE_EQ (got.change->strength, less.change->strength * c.strength);
    }
}

TEST (MusicianWords, ANoteLengthForTheDelayTimeSetsItsDivision)
{
    const Shipped shipped;
    // Neither has a delay; tine_keys's LFO and chord_arp's arp have a division of their own,
    // which must not take the request, nor may it be refused for want of a "time".
    for (const char* file : { "tine_keys.json", "chord_arp.json" })
    {
        SCOPED_TRACE (file);
        const auto sound = factorySound (file);
        ASSERT_TRUE (sound.isObject());
        const auto result = dispatchChange (sound, *parseChange ("delay time 1/4"));
        ASSERT_TRUE (result.changed()) << result.message;
        bool set = false;
        for (const auto& path : result.changedPaths)
            set = set || (path.endsWith (".division") && param (moduleById (result.patch, path.upToFirstOccurrenceOf (".", false, false)), "division").toString() == "1/4");
        EXPECT_TRUE (set) << result.changedPaths.joinIntoString (", ");
    }
}
} // namespace
} // namespace kt::changes
