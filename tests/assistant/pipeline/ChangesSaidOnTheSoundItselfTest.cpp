#include "BankConversation.h"

// A change said "on the strings", "on the pad", "on the music box" where the strings, the pad or
// the music box is the very sound loaded: the words name this patch, not a part of it, and the
// request must do what the change said alone does. Each was refused, "on the" left dangling
// once the sound's own kind was taken out, or the change left being a setting rather than a
// quality.

namespace kt
{
namespace
{
using ChangesOnTheSoundItself = test::BankConversation;

TEST_F (ChangesOnTheSoundItself, DoWhatTheChangeAloneDoes)
{
    struct Case
    {
        const char* sound;
        const char* plain;
        const char* wording;
    };
    const Case cases[] = {
        { "string_ensemble", "slower attack", "slower attack on the strings" },
        { "string_ensemble", "cutoff 2k", "cutoff 2k on the strings" },
        { "brass_section", "shorter release", "shorter release on the brass" },
        { "shimmer_pad", "longer release", "longer release on the pad" },
        { "wobble_bass", "brighter", "brighter on the bass" },
        { "square_lead", "attack 20 ms", "attack 20 ms on the lead" },
        { "chord_stab", "darker", "darker on the stab" },
        { "music_box", "longer release", "longer release on the music box" },
        { "chord_stab", "shorter decay", "shorter decay on the chords" },
    };
    for (const auto& c : cases)
        test::expectSaidAsPlain (*this, c.sound, c.plain, c.wording);
}
} // namespace
} // namespace kt
