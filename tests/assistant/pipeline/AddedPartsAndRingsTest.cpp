#include "BankConversation.h"

// What a request moves beside what it asks for: a setting said after an added part, the parts
// that shape a ring, on factory sounds through the whole pipeline with the real dispatcher.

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
} // namespace
} // namespace kt
