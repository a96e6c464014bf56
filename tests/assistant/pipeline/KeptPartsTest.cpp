#include "BankConversation.h"

// A part the player says to keep, in any of the ways players say it ("keep the reverb", "leave
// the reverb alone", "don't touch the reverb", "without touching the reverb"), stays as it was
// whatever the rest of the request would have moved of it; the rest still happens, and when the
// rest would only have moved the kept part, nothing changes and the reply says so.

namespace kt
{
namespace
{
using test::loadedSound;
using test::pathValue;
using KeptParts = test::BankConversation;

TEST_F (KeptParts, TheKeptPartStaysAndTheRestHappens)
{
    struct Case
    {
        const char* sound;
        const char* request;
        std::vector<const char*> kept; // settings left as the sound had them
        const char* moved = nullptr;   // a setting the rest of the request still moves
        const char* refusal = nullptr; // nothing else to do: a reply holding these words, the patch untouched
    };
    const Case cases[] = {
        // "Shorter" alone shrinks the plate as well as the notes.
        { "chord_stab", "shorter, keep the reverb", { "plate.size", "plate.mix" }, "aenv.release" },
        { "chord_stab", "shorter, dont touch the reverb", { "plate.size", "plate.mix" }, "aenv.release" },
        { "chord_stab", "shorter, don't touch the reverb", { "plate.size", "plate.mix" }, "aenv.release" },
        { "chord_stab", "shorter but leave the reverb alone", { "plate.size", "plate.mix" }, "aenv.release" },
        { "chord_stab", "shorter without touching the reverb", { "plate.size", "plate.mix" }, "aenv.release" },
        { "chord_stab", "shorter but don't change the reverb", { "plate.size", "plate.mix" }, "aenv.release" },
        { "supersaw_lead", "shorter, keep the reverb as is", { "fxverb.size", "fxverb.mix" }, "aenv.release" },
        { "supersaw_lead", "shorter, leave the reverb as it is", { "fxverb.size", "fxverb.mix" }, "aenv.release" },
        // A filter, a delay and a setting kept the same way.
        { "chord_stab", "brighter, keep the filter", { "filt.cutoff" }, "plate.damping" },
        { "supersaw_lead", "brighter but not the filter", { "filt.cutoff" }, "fxverb.damping" },
        { "arp_pluck", "wetter, keep the delay", { "pp.mix" }, "send.room" },
        // A setting the delay did not store stays unstored, at its default.
        { "arp_pluck", "darker, keep the delay", { "pp.tone" }, "filt.cutoff" },
        { "chord_stab", "punchier, keep the attack", { "aenv.attack", "pump.attack" }, "aenv.decay" },
        // All the request would move is what is kept.
        { "square_lead", "brighter, leave the filter alone", { "filt.cutoff" }, nullptr, "nothing changed" },
        { "chord_stab", "less reverb, keep the reverb", { "plate.mix" }, nullptr, "nothing changed" },
        { "chord_stab", "shorter reverb but leave the reverb alone", { "plate.size" }, nullptr, "nothing changed" },
        // A kept effect on a send keeps the send's level: it is heard through it.
        { "warm_pad", "wetter, keep the reverb", { "send.room", "room_verb.mix" }, nullptr, "nothing changed" },
        { "supersaw_lead", "wetter but dont touch the delay", { "send.echo" }, "fxverb.mix" },
    };
    // A setting left out of the patch reads as this, so one put back as a stored default shows.
    constexpr double unstored = -12345.0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sound) + ": " + c.request);
        const auto loaded = loadedSound (c.sound);
        play (c.sound, { c.request });
        for (const auto* path : c.kept)
            EXPECT_EQ (pathValue (host.patch(), path, unstored), pathValue (loaded, path, unstored)) << path;
        if (c.refusal != nullptr)
        {
            EXPECT_EQ (answer.outcome, Outcome::refused) << answer.reply;
            EXPECT_TRUE (answer.reply.contains (c.refusal)) << answer.reply;
            EXPECT_EQ (juce::JSON::toString (host.patch()), juce::JSON::toString (loaded));
            // No card of the steps that were taken back.
            EXPECT_FALSE (answer.record.has_value()) << answer.record->title;
            continue;
        }
        EXPECT_NE (answer.outcome, Outcome::refused) << answer.reply;
        EXPECT_NE (pathValue (host.patch(), c.moved, unstored), pathValue (loaded, c.moved, unstored)) << c.moved;
    }
}
} // namespace
} // namespace kt
