#include "BankConversation.h"

// A follow-up said with the talk a player puts around it ("slower though", "but a bit less",
// "yeah more") does what the follow-up said plainly does after the same first step; run through the
// whole pipeline on factory sounds.

namespace kt
{
namespace
{
using FollowUpsWithAsides = test::BankConversation;

TEST_F (FollowUpsWithAsides, TheAsideChangesNothingOfTheFollowUp)
{
    struct Case
    {
        const char* sound;
        const char* first;
        const char* said;  // the follow-up with its aside
        const char* plain; // the same follow-up said plainly
    };
    const Case cases[] = {
        { "whistle_lead", "more vibrato", "but slower", "slower" },
        { "whistle_lead", "more vibrato", "slower though", "slower" },
        { "poly_keys", "more chorus", "faster though", "faster" },
        { "poly_keys", "brighter", "but a bit more", "a bit more" },
        { "sub_bass", "more glide", "yeah less", "less" },
        { "choir_pad", "longer release", "yeah even more", "even more" },
    };
    for (const auto& c : cases)
        test::expectSaidAsPlain (*this, c.sound, c.plain, c.said, c.first);
}
} // namespace
} // namespace kt
