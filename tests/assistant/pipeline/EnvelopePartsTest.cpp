#include "BankConversation.h"

// Which parts a length, a level or a pitch said by name moves. A time set by name moves every
// envelope that shapes the note as it does now (the music box's tick too); a plucked string's own
// decay is one more length of the note. The sustain, like the times, is every shaping envelope's
// (the filter envelope's with the amplifier's). A pitch step moves the tuned layers together, and one layer alone by an octave, so the layers stay in tune.

namespace kt
{
namespace
{

using EnvelopeParts = test::BankConversation;

TEST_F (EnvelopeParts, ALengthOrALevelMovesTheNotesOwnParts)
{
    test::playEachMovedAndKept (*this, {
        { "rubber_bass", "lower sustain", { "aenv.sustain", "fenv.sustain" }, {} },
        { "acoustic_pluck", "decay 4 seconds", { "aenv.decay", "wire.decay" }, { "body.decay" } },
        { "nylon_pluck", "longer decay", { "aenv.decay", "string.decay" }, {} },
        // A held drone's comb keeps its ring: the note does not die with the decay.
        { "comb_drone", "decay 2 seconds", { "aenv.decay" }, { "wire.decay" } },
        { "music_box", "decay 2 seconds", { "aenv.decay", "tenv.decay" }, {} },
    });
}
TEST_F (EnvelopeParts, APitchStepKeepsTheLayersInTune)
{
    test::playEachMovedAndKept (*this, {
        // The hat's two ring-modulated squares move together: their ratio is the metal's colour.
        { "closed_hats", "pitch it down", { "metal.semi", "metal2.semi" }, { "metal.pitch", "metal2.pitch" } },
        // The tick sits a fifth over the tine: an octave keeps the fifth, a semitone would not.
        { "music_box", "lower the pitch of the tick", { "tick.octave" }, { "tick.semi", "tick.pitch", "tine.octave" } },
        // Detune is heard on the tine that carries the box, not only on the faint tick above it.
        { "music_box", "detune it slightly", { "tine.detune" }, {} },
    });
}
} // namespace
} // namespace kt
