#include "BankConversation.h"

// What a request moves beside what it asks for (a setting said after an added part, the parts
// that shape a ring) and what its card says, on factory sounds through the whole pipeline with
// the real dispatcher.

namespace kt
{
namespace
{
using AddedPartsAndRings = test::BankConversation;

// A setting said alone after an addition is the added part's; a module already there with a
// setting of that name keeps its own.
TEST_F (AddedPartsAndRings, ASettingSaidAfterAnAdditionIsTheAddedPartsOwn)
{
    const std::tuple<const char*, const char*, const char*, const char*> cases[] = {
        { "digital_pluck", "arp it, 1/16 up", "1/16", "pp.division" },
        { "digital_pluck", "add an arp, 1/16", "1/16", "pp.division" },
        { "digital_pluck", "arp it, 1/8 down", "1/8", "pp.division" },
    };
    for (const auto& [sound, request, division, kept] : cases)
    {
        SCOPED_TRACE (juce::String (sound) + ": " + request);
        play (sound, { request });
        ASSERT_TRUE (answer.handled) << answer.reply;
        EXPECT_FALSE (answer.reply.contains ("already")) << answer.reply;
        EXPECT_EQ (test::paramIn (host.patch(), "arp1", "division").toString(), division);
        test::expectMovedAndKept ({ sound, request, {}, { kept } }, host.patch());
    }
}
// A longer ring lengthens what rings, the body and the envelope after it: the envelope of the
// strike that excites the body stays short, and a drum's room stays the size it was.
TEST_F (AddedPartsAndRings, ALongerRingLeavesTheStrikeAndTheRoom)
{
    test::playEachMovedAndKept (*this, {
        { "membrane_tom", "let it ring longer", { "aenv.decay", "skin.decay" }, { "senv.decay", "senv.release", "room_verb.size" } },
        { "membrane_tom", "longer", { "aenv.release" }, { "senv.decay", "senv.release" } },
        // With no body to ring, the only level envelope is the note's length.
        { "hand_clap", "longer", { "aenv.decay" }, { "room.size" } },
    });
}
// Less of a fully wet effect on a send turns the send down and leaves the effect wet: dry sound
// let through it would play beside the main chain's.
TEST_F (AddedPartsAndRings, LessOfAFullyWetSendEffectTurnsTheSendDown)
{
    const std::tuple<const char*, juce::StringArray> cases[] = {
        { "soft_horn", { "more reverb", "less" } },
        { "pipe_flute", { "less reverb" } },
        { "arp_pluck", { "less reverb" } },
    };
    for (const auto& [sound, steps] : cases)
    {
        SCOPED_TRACE (juce::String (sound) + ": " + steps.joinIntoString (" | "));
        const auto loadedSend = test::loadedSound (sound).getProperty ("sends", {})[0].getProperty ("level_db", {});
        play (sound, steps);
        ASSERT_TRUE (answer.handled) << answer.reply;
        test::expectMovedAndKept ({ sound, "", { "room_verb.size" }, { "room_verb.mix" } }, host.patch());
        EXPECT_LT ((double) host.patch().getProperty ("sends", {})[0].getProperty ("level_db", {}), (double) loadedSend + 0.5);
    }
}

// The card's notes are true of the patch: a part added after what the patch has was measured
// short says so rather than that nothing here could do it, a wavetable's copies spread wider
// before a chorus is added, and a word of another quality says which one it was read as.
TEST_F (AddedPartsAndRings, TheCardsNotesAreTrueOfThePatch)
{
    struct Case
    {
        const char* sound;
        const char* request;
        const char* noted;   // a note the card must hold ("" for none)
        const char* moved;   // a setting the patch had that must move ("" for none)
    };
    const Case cases[] = {
        { "funky_clav", "funkier", "Read \"funkier\" as punchier", "" },
        { "music_box", "more plinky", "Read \"more plinky\" as punchier", "" },
        { "digital_pluck", "wider", "", "wt.spread" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sound) + ": " + c.request);
        play (c.sound, { c.request });
        ASSERT_TRUE (answer.handled) << answer.reply;
        const auto notes = host.record.notes.joinIntoString ("|");
        EXPECT_FALSE (notes.contains ("Nothing in this patch could do it")) << notes;
        if (*c.noted != 0)
        {
            EXPECT_TRUE (notes.contains (c.noted)) << notes;
        }
        if (*c.moved != 0)
            test::expectMovedAndKept ({ c.sound, c.request, { c.moved }, {} }, host.patch());
    }
    // A quality asked by its own name says nothing of how it was read.
    play ("funky_clav", { "punchier" });
    EXPECT_FALSE (host.record.notes.joinIntoString ("|").contains ("Read ")) << host.record.notes.joinIntoString ("|");
}
} // namespace
} // namespace kt
