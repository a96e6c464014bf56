#include "BankConversation.h"

// Requests that were heard as something else, or that moved a setting the player never asked
// about: each case names the lever the words point at on that sound, which way it must go (or
// where it must land), and what must stay as the sound has it.

namespace kt
{
namespace
{
using MisreadsAndWrongMoves = test::BankConversation;

struct Case
{
    const char* sound;
    const char* request;
    std::vector<std::pair<const char*, int>> moved; // +1 up, -1 down
    std::vector<std::pair<const char*, double>> landsOn;
    std::vector<const char*> kept;
};

void playEach (MisreadsAndWrongMoves& t, const std::vector<Case>& cases)
{
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sound) + ": " + c.request);
        const auto before = test::loadedSound (c.sound);
        t.play (c.sound, { c.request });
        ASSERT_TRUE (t.answer.handled) << t.answer.reply;
        const auto after = t.host.patch();
        // None of these asks for a part: a module added is a misreading.
        EXPECT_EQ (test::partCount (after), test::partCount (before)) << t.host.record.title;
        for (const auto& [path, way] : c.moved)
        {
            const double from = test::pathValue (before, path, 0.0);
            const double to = test::pathValue (after, path, 0.0);
            EXPECT_GT ((to - from) * way, 0.0) << path << ": " << from << " -> " << to << " (" << t.host.record.title << ")";
        }
        for (const auto& [path, value] : c.landsOn)
            EXPECT_NEAR (test::pathValue (after, path, 0.0), value, 1e-6) << path << " (" << t.host.record.title << ")";
        for (const auto* path : c.kept)
            EXPECT_EQ (test::pathValue (after, path, 0.0), test::pathValue (before, path, 0.0)) << path << " moved";
    }
}

// "Tune" before what it acts on is the verb that pitches the sound, so a slip in the way it goes
// is corrected like any other word: it is no request for a tune, a line of notes the sound never
// had. Whatever sets the pitch moves, and the envelopes keep their shape.
TEST_F (MisreadsAndWrongMoves, TuningWithASlipPitchesTheSound)
{
    playEach (*this, {
        { "snare_crack", "tune it donw", { { "body.semi", -1 } }, {}, { "aenv.sustain", "benv.sustain" } },
        { "chord_stab", "tune it dwon", { { "saw.semi", -1 }, { "sq.semi", -1 } }, {}, { "aenv.sustain" } },
        { "fm_bass", "tune it donw a bit", { { "car.semi", -1 } }, {}, { "aenv.sustain" } },
        { "acoustic_pluck", "tune it donw", { { "wire.tune", -1 } }, {}, { "aenv.sustain" } },
    });
}

// The formant filter runs through the vowels A, E, I, O, U from 0 to 1: a vowel named by its
// letter is a place on it, and "to" that place goes all the way there.
TEST_F (MisreadsAndWrongMoves, AVowelNamedByItsLetterIsWhereTheVowelGoes)
{
    playEach (*this, {
        { "vocal_lead", "vowel to a", {}, { { "vox.vowel", 0.0 } }, { "vox.cutoff" } },
        { "soft_horn", "vowel to e", {}, { { "vox.vowel", 0.25 } }, {} },
        { "choir_pad", "set the vowel to o", {}, { { "vox.vowel", 0.75 } }, {} },
        { "growl_bass", "change the vowel to u", {}, { { "vox.vowel", 1.0 } }, {} },
    });
}

// "It's distorting" is the complaint of a drive pushed too far: the drive comes down, never up
// (the word is not a slip of "distortion").
TEST_F (MisreadsAndWrongMoves, DistortingIsAComplaintThatCleansTheDrive)
{
    playEach (*this, {
        { "nylon_pluck", "its distorting", { { "pick_comp.drive", -1 } }, {}, {} },
        { "snare_crack", "it's distorting", { { "crack.drive", -1 } }, {}, {} },
        { "reese_bass", "it keeps distorting", { { "grit.drive", -1 } }, {}, {} },
        { "acid_bass", "it is distorting", { { "dist.drive", -1 } }, {}, {} },
    });
}

// More sustain holds the note louder: an envelope that only moves the tone (the FM depth, the
// cutoff) held higher would brighten every held note, so it keeps its own sustain.
TEST_F (MisreadsAndWrongMoves, MoreSustainHoldsTheLevelNotTheTone)
{
    playEach (*this, {
        { "fm_bass", "more sustain", { { "aenv.sustain", +1 } }, {}, { "menv.sustain" } },
        { "fm_bass", "sustain 0.7", {}, { { "aenv.sustain", 0.7 } }, { "menv.sustain" } },
        { "rubber_bass", "more sustain", { { "aenv.sustain", +1 } }, {}, { "fenv.sustain" } },
        { "chord_stab", "raise the sustain", { { "aenv.sustain", +1 } }, {}, { "fenv.sustain" } },
    });
}
} // namespace
} // namespace kt
