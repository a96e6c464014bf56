#include "BankConversation.h"

#include <cmath>

// The same envelope, length or velocity change said the many ways players say it: each wording
// must move the settings the plain request moves, the same way, on sounds of different build (a
// two-envelope FM bass, a filtered keyboard, a plucked model, a kick). A wording that is refused,
// or that moves other settings than the plain request, is the fault these tables catch.

namespace kt
{
namespace
{
using test::loadedSound;

using EnvelopeWordings = test::BankConversation;

struct SaidLike
{
    const char* sound;
    const char* plain;   // the request whose reading is right
    const char* wording; // the same request as a player types it
};

// Each setting the plain request changed, with the way it went; routes by their path alone.
std::map<juce::String, int> movesOf (EnvelopeWordings& t, const juce::String& sound, const juce::String& request)
{
    t.play (sound, { request });
    std::map<juce::String, int> moves;
    if (t.answer.outcome == Outcome::refused)
        return moves;
    const auto before = loadedSound (sound);
    for (const auto& path : t.host.record.changedPaths)
    {
        const double was = test::pathValue (before, path, 0.0), now = test::pathValue (t.host.patch(), path, 0.0);
        moves[path] = std::isnan (was) || std::isnan (now) ? 0 : (now > was) - (now < was);
    }
    return moves;
}

void expectSaidLike (EnvelopeWordings& t, std::initializer_list<SaidLike> cases)
{
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sound) + ": \"" + c.wording + "\" as \"" + c.plain + "\"");
        const auto plain = movesOf (t, c.sound, c.plain);
        ASSERT_FALSE (plain.empty()) << "the plain request changed nothing: " << t.answer.reply;
        const auto said = movesOf (t, c.sound, c.wording);
        EXPECT_NE (t.answer.outcome, Outcome::refused) << t.answer.reply;
        EXPECT_EQ (said, plain);
    }
}

// "the notes are too short" was refused where "the notes too short" and "it is too short" were
// read: a complaint linked its subject by "is" alone, never by the plural "are".
TEST_F (EnvelopeWordings, AComplaintAboutTheNotesLinkedByAre)
{
    expectSaidLike (*this, {
        { "poly_keys", "longer", "the notes are too short" },
        { "fm_bass", "longer", "notes are too short" },
        { "acoustic_pluck", "shorter", "the notes are too long" },
        { "punch_kick", "shorter", "notes are way too long" },
    });
}
// How long a note lasts, said by a verb or a complaint of its own: "extend" and "trim" the way
// "lengthen" and "shorten" were read, notes held, stretched or chopped, notes that "hang" or
// "last" as notes that ring, "ring out" with "less" or "longer" (whose "out" was read as the
// output), and a note that "cuts off" or "stops" too soon as a release too short. Each was
// refused.
TEST_F (EnvelopeWordings, HowLongANoteLastsSaidByAVerbOrAComplaint)
{
    expectSaidLike (*this, {
        { "fm_bass", "longer release", "extend the release" },
        { "acoustic_pluck", "longer release", "can you extend the release a bit" },
        { "poly_keys", "shorter release", "trim the release" },
        { "punch_kick", "shorter tail", "trim the tail" },
        { "poly_keys", "longer decay", "extend the decay" },
        { "fm_bass", "longer", "make the notes hang longer" },
        { "acoustic_pluck", "shorter", "notes hang too long" },
        { "bowed_cello", "longer", "hold the notes longer" },
        { "warm_pad", "longer", "stretch the notes out" },
        { "punch_kick", "shorter", "chop the notes shorter" },
        { "poly_keys", "longer", "notes should last longer" },
        { "fm_bass", "longer", "it should ring out longer" },
        { "poly_keys", "shorter", "less ring out" },
        { "fm_bass", "longer release", "it cuts off too quickly" },
        { "poly_keys", "longer release", "the notes stop too abruptly" },
        { "acoustic_pluck", "longer release", "it cuts off too abruptly" },
    });
}

// The start of a note said plainly: "fast attack", "tighter attack" and "hard start" as "faster
// attack", "soft attack" and "soft start" as "softer attack" (on a drum, the softer hit it gives
// there rather than a slow attack).
TEST_F (EnvelopeWordings, TheStartOfANoteSaidPlainly)
{
    expectSaidLike (*this, {
        { "warm_pad", "faster attack", "fast attack please" },
        { "poly_keys", "faster attack", "tighter attack" },
        { "bowed_cello", "faster attack", "hard start" },
        { "fm_bass", "softer attack", "soft start" },
        { "warm_pad", "softer attack", "soft attack" },
        { "acoustic_pluck", "softer attack", "a soft start please" },
        { "punch_kick", "softer attack", "soft attack" },
    });
}

// How hard the keys are struck, said by what it does: "stronger" and "weaker" velocity, "key
// velocity", velocity that should "do more" or "matter less", a sound that should "respond to how
// hard i play" or "reacts too much to velocity". Each was refused.
TEST_F (EnvelopeWordings, VelocitySaidByWhatItDoes)
{
    expectSaidLike (*this, {
        { "fm_bass", "more velocity sensitivity", "stronger velocity response" },
        { "poly_keys", "less velocity sensitivity", "weaker velocity response" },
        { "acoustic_pluck", "more velocity sensitivity", "more key velocity" },
        { "bowed_cello", "more velocity sensitivity", "velocity should do more" },
        { "punch_kick", "less velocity sensitivity", "make velocity matter less" },
        { "warm_pad", "more velocity sensitivity", "make it respond to how hard i play" },
        { "fm_bass", "more velocity sensitivity", "i want it to respond more to how hard i play" },
        { "poly_keys", "less velocity sensitivity", "it responds less to how hard i play" },
        { "acoustic_pluck", "less velocity sensitivity", "it reacts too much to velocity" },
        { "supersaw_lead", "more velocity sensitivity", "it doesn't respond to velocity enough" },
    });
}
// "no velocity sensitivity", "turn off velocity", "disable velocity" were read as a route from
// the velocity whose setting was still to be said ("say which"), a reading meant for a controller
// that does the taking out ("make the mod wheel mute the filter"); "velocity off" and "no touch
// sensitivity" took the velocity out. The controller said after the verb is what goes.
TEST_F (EnvelopeWordings, VelocityTakenOutBeforeItIsNamed)
{
    expectSaidLike (*this, {
        { "fm_bass", "velocity off", "no velocity sensitivity" },
        { "poly_keys", "velocity off", "turn off velocity sensitivity" },
        { "acoustic_pluck", "velocity off", "disable velocity" },
        { "bowed_cello", "velocity off", "remove the velocity sensitivity" },
        { "punch_kick", "velocity off", "no velocity response please" },
    });
    play ("poly_keys", { "make the mod wheel mute the filter" });
    EXPECT_EQ (answer.outcome, Outcome::refused);
    EXPECT_TRUE (answer.reply.startsWith ("The mod wheel can move a setting")) << answer.reply;
}
// "i want it to swell in", "i want it to be punchier": past the opening "i want", the "to" before
// the quality was a word the quality reading did not know, and the request was refused.
TEST_F (EnvelopeWordings, AQualityWantedWithTo)
{
    expectSaidLike (*this, {
        { "poly_keys", "swell in", "i want it to swell in" },
        { "acoustic_pluck", "fade in", "i want it to fade in" },
        { "fm_bass", "punchier", "i want it to be punchier" },
        { "bowed_cello", "longer", "i'd like it to ring longer" },
    });
}

// A note that should start at once said by how it hits ("make it hit right away", "the notes
// should start immediately", "more immediate"), and a start made gentler by taking its edge off.
TEST_F (EnvelopeWordings, AStartSaidByHowItHits)
{
    expectSaidLike (*this, {
        { "poly_keys", "faster attack", "make it hit right away" },
        { "bowed_cello", "faster attack", "the notes should start immediately" },
        { "warm_pad", "faster attack", "more immediate" },
        { "fm_bass", "softer attack", "take the edge off the attack" },
        { "poly_keys", "softer attack", "less sharp start" },
        { "punch_kick", "softer attack", "take the edge off the attack" },
    });
}
// No response to velocity said as a number after "to" ("velocity to 0", read as a route to a
// setting still to be said) or as a word ("zero velocity", "ignore velocity", "fixed velocity",
// "not velocity sensitive"). A setting after "to" is still a route.
TEST_F (EnvelopeWordings, NoVelocitySaidAsANumberOrAWord)
{
    expectSaidLike (*this, {
        { "fm_bass", "velocity off", "velocity to 0" },
        { "acoustic_pluck", "velocity off", "set the velocity to 0" },
        { "poly_keys", "velocity off", "zero velocity sensitivity" },
        { "bowed_cello", "velocity off", "make it not velocity sensitive" },
        { "punch_kick", "velocity off", "ignore velocity" },
        { "warm_pad", "velocity off", "fixed velocity please" },
        { "fm_bass", "velocity off", "same volume no matter how hard i play" },
    });
    play ("warm_pad", { "velocity to cutoff" });
    EXPECT_GT (test::routeAmount (host.patch(), "velocity", "filt.cutoff"), 0.0) << answer.reply;
}
// The release said with when it is heard ("when i let go", "after i let go of the keys"): the
// words only say what the release is, and the request was refused with them. The choke said so
// keeps its own reading.
TEST_F (EnvelopeWordings, TheReleaseSaidWithWhenItIsHeard)
{
    expectSaidLike (*this, {
        { "poly_keys", "longer release", "longer release when i let go" },
        { "fm_bass", "shorter release", "shorter release after i let go of the keys" },
        { "acoustic_pluck", "longer release", "it stops too abruptly when i let go" },
        { "warm_pad", "longer release", "longer release when i release the keys" },
        { "bowed_cello", "release 30 ms", "choke it when i let go" },
        // Not the cutoff, nor a faster modulator: the note's end.
        { "fm_bass", "shorter release", "cut it off faster when i let go" },
        { "warm_pad", "shorter release", "cut it off sooner when i let go" },
        { "poly_keys", "shorter release", "cut it off quicker" },
    });
}
} // namespace
} // namespace kt
