#include "BankConversation.h"

// "Higher" or "lower" said after a setting was set or moved moves that same setting up or down,
// whichever way it went before, run through the whole pipeline on factory sounds.

namespace kt
{
namespace
{
using test::pathValue;

using HigherOrLowerAfterASetting = test::BankConversation;

TEST_F (HigherOrLowerAfterASetting, TheSettingJustSetMovesTheWaySaid)
{
    struct Case
    {
        const char* sound;
        const char* first;
        const char* then;
        const char* path;
        int way;
    };
    const Case cases[] = {
        { "gated_pad", "cutoff 1200hz", "bit higher", "filt.cutoff", +1 },
        { "gated_pad", "resonance 0.5", "a bit lower", "filt.resonance", -1 },
        { "chord_stab", "cutoff 800 hz", "higher", "filt.cutoff", +1 },
        { "rubber_bass", "cutoff 450hz", "a little lower", "filt.cutoff", -1 },
        { "supersaw_lead", "less resonance", "higher", "filt.resonance", +1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sound) + ": " + c.first + " / " + c.then);
        play (c.sound, { c.first });
        ASSERT_NE (answer.outcome, Outcome::refused) << answer.reply;
        const double set = pathValue (host.patch(), c.path, 0.0);
        play (c.sound, { c.first, c.then });
        EXPECT_NE (answer.outcome, Outcome::refused) << answer.reply;
        const double after = pathValue (host.patch(), c.path, 0.0);
        EXPECT_GT ((after - set) * c.way, 0.0) << set << " -> " << after;
    }
}
} // namespace
} // namespace kt
