#include "BankConversation.h"

// Requests that read like something missing but that the patch can do, refusals that say what to
// do instead, and questions answered from the patch, on factory sounds through the whole pipeline.

namespace kt
{
namespace
{
using test::loadedSound;
using test::valueAt;
using DoableAsks = test::BankConversation;

// The number at "id.param" (a module's or an effect's); NaN when the patch has no such setting.
double numberAt (const juce::var& patch, const juce::String& path)
{
    const auto id = path.upToFirstOccurrenceOf (".", false, false);
    const auto param = path.fromFirstOccurrenceOf (".", false, false);
    for (const char* list : { "modules", "fx" })
        if (const auto* items = patch.getProperty (list, {}).getArray())
            for (const auto& item : *items)
                if (item.getProperty ("id", {}).toString() == id)
                {
                    const auto value = item.getProperty ("params", {}).getProperty (param, {});
                    const auto number = value.isObject() ? value.getProperty ("value", {}) : value;
                    return number.isVoid() ? std::nan ("") : (double) number;
                }
    return std::nan ("");
}

// Each request is done, not refused: the setting named moves the way given (+1 up, -1 down);
// a path of an effect the sound lacks ("eq1.high_gain") must be there after.
TEST_F (DoableAsks, DoneWhereThePatchCanDoIt)
{
    struct Case
    {
        const char* sound;
        const char* request;
        const char* path;
        int way;
    };
    const Case cases[] = {
        // The highs and the lows are in the sound with or without an EQ: one is added to cut them.
        { "chord_stab", "tame the highs a bit", "eq1.high_gain", -1 },
        { "fm_bell", "less treble", "eq1.high_gain", -1 },
        { "chord_stab", "less lows", "eq1.low_gain", -1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sound) + ": " + c.request);
        play (c.sound, { c.request });
        EXPECT_TRUE (answer.handled) << answer.reply;
        EXPECT_NE (answer.outcome, Outcome::refused) << answer.reply;
        const auto loaded = loadedSound (c.sound);
        const double before = numberAt (loaded, c.path);
        const double after = numberAt (host.patch(), c.path);
        ASSERT_FALSE (std::isnan (after)) << c.path << " is not in the patch";
        const double from = std::isnan (before) ? 0.0 : before;
        if (c.way > 0)
            EXPECT_GT (after, from) << c.path;
        else
            EXPECT_LT (after, from) << c.path;
    }
}
} // namespace
} // namespace kt
