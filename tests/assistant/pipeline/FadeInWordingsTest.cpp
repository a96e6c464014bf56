#include "BankConversation.h"

// How fast a note fades in is its attack: "fade in faster", "shorter fade-in", "fade in 1 second"
// were read as a sample's loop fade and refused ("Nothing in this patch has a fade") on every
// sound without a sampler. The fade-in of an LFO, said as such, stays the LFO's.

namespace kt
{
namespace
{
using FadeInWordings = test::BankConversation;

TEST_F (FadeInWordings, MoveWhatThePlainRequestMoves)
{
    struct Case
    {
        const char* sound;
        const char* plain;
        const char* wording;
    };
    const Case cases[] = {
        { "shimmer_pad", "faster attack", "fade in faster" },
        { "shimmer_pad", "shorter attack", "shorter fade-in" },
        { "string_ensemble", "faster attack", "it should fade in quicker" },
        { "music_box", "longer attack", "longer fade in" },
        { "brass_section", "attack 1 second", "fade in 1 second" },
        { "square_lead", "attack 200 ms", "fade-in time 200ms" },
        { "bowed_cello", "longer vibrato fade", "vibrato fade in longer" },
    };
    for (const auto& c : cases)
        test::expectSaidAsPlain (*this, c.sound, c.plain, c.wording);
}
} // namespace
} // namespace kt
