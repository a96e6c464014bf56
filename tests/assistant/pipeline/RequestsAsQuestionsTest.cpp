#include "BankConversation.h"

// A change asked as a question ("is there a way to make it mono?"), and a complaint said of one
// part of the note or of the keyboard ("the attack is too bright", "harsh on the high notes"),
// on factory sounds of every build through the whole pipeline.

namespace kt
{
namespace
{
using test::loadedSound;
using RequestsAsQuestions = test::BankConversation;

// A question that asks for a change is that change, as its plain request makes it; a question
// about the patch (no plain request) is answered and leaves the patch as it was.
TEST_F (RequestsAsQuestions, AQuestionAskingForAChangeIsThatChange)
{
    struct Case
    {
        const char* sound;
        const char* asked;
        const char* plain; // empty: a question, answered
    };
    const Case cases[] = {
        { "digital_pluck", "is there a way to make it mono?", "make it mono" },
        { "fm_bass", "is there a way to make it darker", "darker" },
        { "fm_bell", "is there any way to make it ring longer", "ring longer" },
        { "acoustic_pluck", "is it possible to make it brighter?", "brighter" },
        { "chord_stab", "any way to add some reverb?", "add some reverb" },
        { "fm_bell", "can it sustain while i hold the key", "sustain while i hold the key" },
        { "fm_bell", "is there a way to add a tremolo?", "add a tremolo" },
        { "fm_bell", "is there a tremolo?", "" },
        { "digital_pluck", "can it do fm?", "" },
        { "digital_pluck", "is there a way to save my patch?", "" },
    };
    for (const auto& c : cases)
    {
        if (juce::String (c.plain).isNotEmpty())
        {
            test::expectSaidAsPlain (*this, c.sound, c.plain, c.asked);
            continue;
        }
        SCOPED_TRACE (juce::String (c.sound) + ": " + c.asked);
        play (c.sound, { c.asked });
        EXPECT_EQ (juce::JSON::toString (host.patch(), true), juce::JSON::toString (loadedSound (c.sound), true)) << answer.reply;
        EXPECT_FALSE (answer.handled) << answer.reply;
    }
}

// "Humanize" on a hit with no pitch to drift: the reply offers what it can move instead, and
// that request does it.
TEST_F (RequestsAsQuestions, HumanizeWithNoPitchSaysWhatToAskInstead)
{
    play ("hand_clap", { "can you humanize it" });
    EXPECT_EQ (answer.outcome, Outcome::refused);
    const juce::String offered = "add analog drift on the cutoff";
    ASSERT_TRUE (answer.reply.contains ("\"" + offered + "\"")) << answer.reply;
    play ("hand_clap", { offered });
    EXPECT_NE (answer.outcome, Outcome::refused) << answer.reply;
    EXPECT_EQ (test::routeAmount (loadedSound ("hand_clap"), "lfo1", "bp.cutoff"), 0.0);
    EXPECT_NE (test::routeAmount (host.patch(), "lfo1", "bp.cutoff"), 0.0) << answer.reply;
}

// A complaint about one part of the note moves that part: the strike of the envelope on the
// filter or on the FM for a bright attack, the breath noise for an airy flute, the blowing for an
// aggressive one; the key tracking for a tone of the high or the low notes. What says the rest of
// the sound stays as it was.
TEST_F (RequestsAsQuestions, AComplaintAboutAPartOfTheNoteMovesThatPart)
{
    struct Case
    {
        const char* sound;
        const char* said;
        const char* path; // as pathValue reads it
        int way;
        const char* kept;
    };
    const Case cases[] = {
        { "fm_bell", "the attack is too bright", "route.menv>car.fm_depth", -1, "car.fm_depth" },
        { "chord_stab", "the attack is too bright", "route.fenv>filt.cutoff", -1, "filt.cutoff" },
        { "acid_bass", "the attack is a bit too bright", "route.fenv>filt.cutoff", -1, "filt.cutoff" },
        { "pipe_flute", "too airy", "pipe.noise", -1, "pipe.damping" },
        { "pipe_flute", "it's a bit too airy", "pipe.noise", -1, "pipe.damping" },
        { "pipe_flute", "more aggressive", "pipe.noise", 1, "pipe.damping" },
        { "pipe_flute", "more aggressive", "route.blow>pipe.breath", 1, "pipe.damping" },
        { "supersaw_lead", "harsh on the high notes", "filt.keytrack", -1, "filt.cutoff" },
        { "supersaw_lead", "shrill on the high notes", "filt.keytrack", -1, "filt.cutoff" },
        { "supersaw_lead", "too dull on the low notes", "filt.keytrack", -1, "filt.cutoff" },
        { "chord_stab", "too bright on the low notes", "filt.keytrack", 1, "filt.cutoff" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sound) + ": " + c.said);
        play (c.sound, { c.said });
        ASSERT_NE (answer.outcome, Outcome::refused) << answer.reply;
        const auto loaded = loadedSound (c.sound);
        const double before = test::pathValue (loaded, c.path, 0.0), after = test::pathValue (host.patch(), c.path, 0.0);
        EXPECT_GT ((after - before) * c.way, 0.0) << host.record.title << ": " << before << " -> " << after;
        EXPECT_EQ (test::pathValue (host.patch(), c.kept, 0.0), test::pathValue (loaded, c.kept, 0.0)) << c.kept << " moved";
    }
}

// A tone said of the high or the low notes of a sound with no filter to follow the keys, or a
// tone no filter makes, is that tone: a bare word of it is a complaint, as "it's harsh" is.
TEST_F (RequestsAsQuestions, AToneOfARegisterWithoutKeyTrackingIsTheTone)
{
    struct Case
    {
        const char* sound;
        const char* said;
        const char* plain;
    };
    const Case cases[] = {
        { "acoustic_pluck", "harsh on the high notes", "less harsh" },
        { "acoustic_pluck", "a bit harsh on the high notes", "a bit less harsh" },
        { "fm_bell", "harsh on the high notes", "less harsh" },
        { "fm_bass", "too thin on the low notes", "too thin" },
    };
    for (const auto& c : cases)
        test::expectSaidAsPlain (*this, c.sound, c.plain, c.said);
}
} // namespace
} // namespace kt
