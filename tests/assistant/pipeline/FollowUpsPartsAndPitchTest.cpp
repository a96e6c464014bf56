#include "BankConversation.h"

// Follow-ups after a change was taken back, requests with a clause that only describes the result,
// and the cards and amounts of edits on factory sounds, through the whole pipeline.

namespace kt
{
namespace
{
using test::loadedSound;
using FollowUpsPartsAndPitch = test::BankConversation;

// "Instead" only says the request stands in for what came before: after an undo (or on its own)
// a quality said with it is the quality said plainly, on sounds of different build.
TEST_F (FollowUpsPartsAndPitch, InsteadAfterAnUndoIsThePlainRequest)
{
    struct Case
    {
        const char* sound;
        std::vector<juce::String> steps; // ends in the request said with "instead"
        const char* plain;               // the same request said alone on the loaded sound
    };
    const Case cases[] = {
        { "evolving_pad", { "brighter", "undo that", "wider instead" }, "wider" },
        { "solo_violin", { "darker", "undo", "warmer instead" }, "warmer" },
        { "berlin_seq", { "brighter", "undo that", "make it wider instead" }, "wider" },
        { "evolving_pad", { "narrower instead" }, "narrower" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sound) + ": " + c.steps.back());
        play (c.sound, { c.plain });
        ASSERT_TRUE (answer.handled) << answer.reply;
        const auto plainPatch = juce::JSON::toString (host.patch());
        play (c.sound, juce::StringArray (c.steps.data(), (int) c.steps.size()));
        EXPECT_TRUE (answer.handled) << answer.reply;
        EXPECT_NE (answer.outcome, Outcome::refused) << answer.reply;
        EXPECT_EQ (juce::JSON::toString (host.patch()), plainPatch);
    }
}
// "Pitched" is the word form a player types for the pitch: it moves what "pitch" moves, with no
// note that a typo was read, on sources of different build.
TEST_F (FollowUpsPartsAndPitch, PitchedIsThePitchNotATypo)
{
    const std::tuple<const char*, const char*, const char*> cases[] = {
        { "laser_zap", "lower pitched", "lower pitch" },
        { "laser_zap", "higher pitched", "higher pitch" },
        { "solo_violin", "lower pitched", "lower pitch" },
        { "evolving_pad", "make it higher pitched", "higher pitch" },
    };
    for (const auto& [sound, said, plain] : cases)
    {
        SCOPED_TRACE (juce::String (sound) + ": " + said);
        play (sound, { plain });
        ASSERT_TRUE (answer.handled) << answer.reply;
        const auto plainPatch = juce::JSON::toString (host.patch());
        play (sound, { said });
        EXPECT_EQ (answer.outcome, Outcome::plain) << answer.reply;
        EXPECT_FALSE (answer.reply.contains ("Understood")) << answer.reply;
        EXPECT_EQ (juce::JSON::toString (host.patch()), plainPatch);
    }
}
// A second clause in a player's word for the same direction (a bowing term for short notes, a
// mood for a darker tone) is read as that direction, not reported as a step not understood.
TEST_F (FollowUpsPartsAndPitch, SecondClauseInAPlayersWordIsRead)
{
    struct Case
    {
        const char* sound;
        const char* request;
        const char* shorter; // "id.param" that ends lower than the sound had it
    };
    const Case cases[] = {
        { "solo_violin", "faster attack, more spiccato", "aenv.release" },
        { "berlin_seq", "more spiccato please", "aenv.release" },
        { "evolving_pad", "darker and more ominous", "filt.cutoff" },
        { "berlin_seq", "gloomier", "filt.cutoff" },
        { "solo_violin", "darker, more sinister", "body.bright" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sound) + ": " + c.request);
        play (c.sound, { c.request });
        EXPECT_TRUE (answer.handled) << answer.reply;
        EXPECT_FALSE (answer.reply.contains ("not understood")) << answer.reply;
        const auto path = juce::StringArray::fromTokens (c.shorter, ".", "");
        EXPECT_LT ((double) test::paramIn (host.patch(), path[0], path[1]),
                   (double) test::paramIn (loadedSound (c.sound), path[0], path[1]));
    }
}

// "Less square" where several oscillators play: the card names the wave the player said, the
// part that came down, not "oscillator", which does not tell which one.
TEST_F (FollowUpsPartsAndPitch, LessOfAWaveNamesTheWave)
{
    struct Case
    {
        const char* sound;
        const char* request;
        const char* lowered; // the id of the oscillator playing that wave
        const char* title;
    };
    const Case cases[] = {
        { "berlin_seq", "less square", "sq", "Less square" },
        { "warm_pad", "less of the square", "pulse", "Less square" },
        { "poly_keys", "less triangle", "tri", "Less triangle" },
        { "rubber_bass", "less sine oscillator", "sub", "Less sine" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sound) + ": " + c.request);
        play (c.sound, { c.request });
        ASSERT_TRUE (answer.handled) << answer.reply;
        EXPECT_LT ((double) test::paramIn (host.patch(), c.lowered, "level"),
                   (double) test::paramIn (loadedSound (c.sound), c.lowered, "level"));
        EXPECT_EQ (host.lastCommand().title, c.title);
    }
}

// "No slide" turns the stored setting off; a knob that adds some of it back is named on the card,
// with what is still heard. A knob that moves something else is not.
TEST_F (FollowUpsPartsAndPitch, NoSettingTellsOfAKnobStillAddingIt)
{
    struct Case
    {
        const char* sound;
        const char* request;
        const char* knob; // the knob the card names, or "" for none
    };
    const Case cases[] = {
        { "berlin_seq", "no slide", "Slide" },
        { "acid_bass", "no resonance", "Squelch" },
        { "reese_bass", "no detune", "Detune" },
        { "berlin_seq", "no resonance", "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sound) + ": " + c.request);
        play (c.sound, { c.request });
        ASSERT_TRUE (answer.handled) << answer.reply;
        const auto notes = host.lastCommand().notes.joinIntoString (" | ");
        if (*c.knob != 0)
            EXPECT_TRUE (notes.contains ("The " + juce::String (c.knob) + " knob still adds some")) << notes;
        else
            EXPECT_FALSE (notes.contains ("knob still adds")) << notes;
    }
}

// A longer loop reaches steps with no note written: the card says they play the root. Steps that
// have notes (a loop shortened, then lengthened back) need no such word.
TEST_F (FollowUpsPartsAndPitch, LongerLoopTellsOfStepsWithNoNote)
{
    struct Case
    {
        std::vector<juce::String> steps;
        const char* note; // the note on the last step's card, or "" for none of its kind
    };
    const Case cases[] = {
        { { "16 steps" }, "Steps 9 to 16 have no note of their own yet: they play the root" },
        { { "12 steps" }, "Steps 9 to 12 have no note of their own yet: they play the root" },
        { { "4 steps", "8 steps" }, "" },
        { { "4 steps" }, "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.steps.back());
        play ("berlin_seq", juce::StringArray (c.steps.data(), (int) c.steps.size()));
        ASSERT_TRUE (answer.handled) << answer.reply;
        const auto notes = host.lastCommand().notes;
        if (*c.note != 0)
            EXPECT_TRUE (notes.contains (c.note)) << notes.joinIntoString (" | ");
        else
            EXPECT_FALSE (notes.joinIntoString (" ").contains ("no note of their own")) << notes.joinIntoString (" | ");
    }
}

} // namespace
} // namespace kt
