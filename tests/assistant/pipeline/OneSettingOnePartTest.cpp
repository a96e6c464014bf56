#include "BankConversation.h"

// Requests that name one setting or one part and must leave the rest of the patch as the sound has
// it: each case names what the request must move and what it must keep.

namespace kt
{
namespace
{
using Case = test::MovedAndKeptCase;
using OneSettingOnePart = test::BankConversation;

// A sustain said for the note is held by the envelopes that shape the note. An envelope that falls
// to nothing inside it and only opens a layer's gain (a tine's ping, a music box's tick, a pipe's
// chiff) is how the note starts: given a sustain, that start would hold under every held note.
TEST_F (OneSettingOnePart, ASustainLeavesTheEnvelopeOfAStartingLayer)
{
    test::playEachMovedAndKept (*this, {
        { "tine_keys", "more sustain", { "aenv.sustain" }, { "ping_env.sustain" } },
        { "tine_keys", "raise the sustain a bit", { "aenv.sustain" }, { "ping_env.sustain" } },
        { "tine_keys", "sustain 0.5", { "aenv.sustain" }, { "ping_env.sustain" } },
        { "music_box", "sustain 0.4", { "aenv.sustain" }, { "tenv.sustain" } },
        { "pan_pipes", "more sustain", { "blow.sustain" }, { "cenv.sustain" } },
    });
}
} // namespace
} // namespace kt
