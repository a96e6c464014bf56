#include "BankConversation.h"

// What a request says beside its change, and what its reply and card say of it: a clause that
// only describes the result the change heads for ("narrower pulse, more nasal") or the era it
// is for ("add a phaser, 70s style") is no second change that failed. Each runs through the
// whole pipeline on factory sounds.

namespace kt
{
namespace
{
using test::loadedSound;
using test::pathValue;

using SideEditsRepliesAndPatchAnswers = test::BankConversation;

struct DescribedCase
{
    const char* sound;
    const char* request;
    const char* moved; // "<id>.<param>" the change itself moves
};

TEST_F (SideEditsRepliesAndPatchAnswers, AClauseDescribingTheChangeIsNoFailedStep)
{
    const DescribedCase cases[] = {
        // The card of the narrower pulse says it sounds more nasal: the player said the same.
        { "square_lead", "narrower pulse width, more nasal", "sq.pw" },
        { "square_lead", "narrower pulse, thinner", "sq.pw" },
        // An era said as a style is what the change is for, as a genre is.
        { "string_ensemble", "add a phaser, 70s style", "" },
        { "warm_pad", "brighter, 80s style", "filt.cutoff" },
        { "warm_pad", "more chorus, very 80s", "chor.mix" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sound) + ": " + c.request);
        play (c.sound, { c.request });
        EXPECT_TRUE (answer.handled) << answer.reply;
        EXPECT_NE (answer.outcome, Outcome::refused) << answer.reply;
        EXPECT_FALSE (answer.reply.contains ("not understood")) << answer.reply;
        if (juce::String (c.moved).isNotEmpty())
        {
            EXPECT_NE (pathValue (loadedSound (c.sound), c.moved, 0.0), pathValue (host.patch(), c.moved, 0.0));
        }
    }
}

TEST_F (SideEditsRepliesAndPatchAnswers, AClauseTheCardDoesNotSayIsStillReportedWhenItFails)
{
    // The pulse's card says nothing of "velvety": that clause is a wish the change did not meet.
    play ("square_lead", { "narrower pulse width, more velvety" });
    EXPECT_TRUE (answer.reply.contains ("Step 2 was not understood")) << answer.reply;
}

struct NoteCase
{
    const char* sound;
    const char* request;
    const char* note; // the card's note, whole
};

TEST_F (SideEditsRepliesAndPatchAnswers, ACardNamesEveryModuleItsChangeMoved)
{
    // A slip corrected ("damped") leaves the request read as one change; the note still names
    // each envelope the shorter release moved, not the first alone.
    const NoteCase cases[] = {
        { "vibraphone", "shorter release, more damped", "On Penv, Senv and Aenv" },
        { "poly_keys", "shorter release, more damped", "On Fenv and Aenv" },
        { "poly_keys", "shorter release", "On Fenv and Aenv" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sound) + ": " + c.request);
        play (c.sound, { c.request });
        ASSERT_TRUE (answer.handled) << answer.reply;
        EXPECT_TRUE (host.record.notes.contains (c.note)) << host.record.notes.joinIntoString (" | ");
    }
}

TEST_F (SideEditsRepliesAndPatchAnswers, AnAddedModuleIsToldWhereItsSettingStands)
{
    // No drive in either sound: the quality adds one and pushes it. Its drive had no value the
    // player heard, so the card says where it stands, not where it "went up from".
    for (const char* sound : { "square_lead", "warm_pad" })
    {
        SCOPED_TRACE (sound);
        play (sound, { "more grit" });
        ASSERT_TRUE (answer.handled) << answer.reply;
        EXPECT_TRUE (host.record.text.startsWith ("A drive is added with its drive at ")) << host.record.text;
        EXPECT_FALSE (host.record.text.contains ("its drive goes up")) << host.record.text;
    }
}

TEST_F (SideEditsRepliesAndPatchAnswers, SlowingWhatWasJustSlowedIsNoTempoRequest)
{
    // The complaint slows the movement; "slow it down" after it is the same wish of the same part.
    const DescribedCase cases[] = {
        { "vibraphone", "the tremolo is too fast, slow it down a bit", "motor.rate" },
        { "reed_clarinet", "the vibrato is too fast, slow it down", "vib.rate" },
        { "square_lead", "the vibrato is too slow, speed it up a little", "vib.rate" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sound) + ": " + c.request);
        play (c.sound, { c.request });
        EXPECT_TRUE (answer.handled) << answer.reply;
        EXPECT_FALSE (answer.reply.contains ("tempo")) << answer.reply;
        EXPECT_NE (pathValue (loadedSound (c.sound), c.moved, 0.0), pathValue (host.patch(), c.moved, 0.0));
    }
}

struct QuestionCase
{
    const char* sound;
    const char* question;
    const char* said; // contained in the answer
    const char* also; // contained in the answer too; empty: not checked
};

// The reply says both texts, and the patch is as loaded.
void expectAnswerAlone (SideEditsRepliesAndPatchAnswers& t, const QuestionCase& c)
{
    t.play (c.sound, { c.question });
    EXPECT_TRUE (t.answer.reply.contains (c.said)) << t.answer.reply;
    EXPECT_TRUE (t.answer.reply.contains (c.also)) << t.answer.reply;
    EXPECT_EQ (juce::JSON::toString (t.host.patch()), juce::JSON::toString (loadedSound (c.sound)));
}

TEST_F (SideEditsRepliesAndPatchAnswers, QuestionsAboutThePatchAreAnsweredAndChangeNothing)
{
    const QuestionCase cases[] = {
        // A sound the patch has a module for: what it is, what plays into it, what moves it.
        { "glass_bells", "what makes the bell sound in this patch?", "Bell is a resonator: Wt plays into it", "Glass knob" },
        { "glass_bells", "where does the bell come from?", "Bell is a resonator", "" },
        // A sound the patch has a knob for: what the knob moves, and what moves the same setting.
        { "sync_lead", "what's making the sweep sound?", "The Sweep knob moves the pitch of Slave", "Senv moves the pitch of Slave" },
        // Saving is the editor's: where it is done, on any sound.
        { "poly_keys", "can i save this as a new preset?", "Ctrl+S", "folder" },
        { "acid_bass", "how do i save my patch?", "Ctrl+S", "" },
        // Nothing of that name in the patch: no answer made up, the sentence for questions.
        { "poly_keys", "what makes the bell sound in this patch?", "does not answer questions", "" },
        { "poly_keys", "can i play chords on this?", "does not answer questions", "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sound) + ": " + c.question);
        expectAnswerAlone (*this, c);
        EXPECT_FALSE (answer.handled);
    }
}

TEST_F (SideEditsRepliesAndPatchAnswers, TheWheelAskedForTheVibratosDepthSaysWhatItTurnsNow)
{
    // A route's depth cannot be moved by another route: the refusal says so, and what the wheel
    // already turns, so the player knows what they would give up and how to move it.
    const QuestionCase cases[] = {
        { "square_lead", "vibrato on the mod wheel", "cannot set how deep a vibrato goes", "The mod wheel turns the Vibrato rate knob now" },
        { "reed_clarinet", "mod wheel to vibrato depth", "cannot set how deep a vibrato goes", "The mod wheel turns the Breath knob now" },
        { "reed_clarinet", "mod wheel to the vibrato amount", "cannot set how deep a vibrato goes", "Breath knob" },
        // Not the wheel: nothing said of what the wheel turns.
        { "arp_pluck", "aftertouch to vibrato", "cannot set how deep a vibrato goes", "add vibrato" },
        // A tremolo's depth is a route's too: the tine's own tremolo is named, not a second one added.
        { "tine_keys", "tremolo on the mod wheel", "This patch's tremolo is always on", "The mod wheel turns the Tremolo rate knob now" },
        { "fm_bass", "put the tremolo on the mod wheel", "cannot set how deep a tremolo goes", "add tremolo" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sound) + ": " + c.question);
        expectAnswerAlone (*this, c);
        EXPECT_EQ (answer.outcome, Outcome::refused);
    }
}
} // namespace
} // namespace kt
