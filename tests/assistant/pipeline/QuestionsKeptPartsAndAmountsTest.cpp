#include "BankConversation.h"

// What a request must leave alone and how far its steps may go: a part kept is kept whatever
// reaches it (a route into it as much as its own knobs), wherever the keeping is said; a card
// says what the moved setting does on that kind of part; a tone change is no change of voicing;
// and a filter step on a sound already filtered from the other side stays inside the band it
// lets through. Run through the whole pipeline on factory sounds.

namespace kt
{
namespace
{
using KeptAndAmounts = test::BankConversation;

TEST_F (KeptAndAmounts, AKeptFilterKeepsTheRoutesIntoItWhereverTheKeepingIsSaid)
{
    struct Case
    {
        const char* sound;
        const char* request;
        const char* route;  // "<from>><to>", into the kept filter
        const char* moved;  // what the change itself moves
    };
    const Case cases[] = {
        { "brass_section", "dont touch the filter, just make it punchier", "fenv>filt.cutoff", "aenv.attack" },
        { "brass_section", "punchier, dont touch the filter", "fenv>filt.cutoff", "aenv.attack" },
        { "brass_section", "keep the filter, make it punchier", "fenv>filt.cutoff", "aenv.attack" },
        { "brass_section", "punchier but leave the filter alone", "fenv>filt.cutoff", "aenv.attack" },
        { "acid_bass", "leave the filter alone, make it punchier", "fenv>filt.cutoff", "aenv.decay" },
        { "poly_keys", "more punch but keep the filter", "fenv>filt.cutoff", "aenv.decay" },
        { "supersaw_lead", "keep the filter as it is, make it snappier", "fenv>filt.cutoff", "aenv.decay" },
        { "soft_pluck", "dont touch the filter, just make it punchier", "fenv>filt.cutoff", "aenv.decay" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sound) + ": " + c.request);
        play (c.sound, { c.request });
        ASSERT_NE (answer.outcome, Outcome::refused) << answer.reply;
        const auto loaded = test::loadedSound (c.sound);
        const juce::String route (c.route);
        const auto from = route.upToFirstOccurrenceOf (">", false, false), to = route.fromFirstOccurrenceOf (">", false, false);
        EXPECT_EQ (test::routeAmount (host.patch(), from, to), test::routeAmount (loaded, from, to));
        EXPECT_NE (test::valueAt (host.patch(), c.moved), test::valueAt (loaded, c.moved)) << "the change was not made";
        EXPECT_FALSE (host.record.text.contains ("moves it more")) << host.record.text;
    }
}

TEST_F (KeptAndAmounts, APositionIsExplainedAsWhatItIsOnThatPart)
{
    struct Case
    {
        const char* sound;
        const char* request;
        const char* path;
        const char* says;    // the card holds these words
        const char* notSays; // and not these
    };
    const Case cases[] = {
        { "solo_violin", "bow closer to the bridge", "str.position", "bow", "table" },
        { "bowed_cello", "bow closer to the bridge", "str.position", "bow", "table" },
        { "nylon_pluck", "pluck closer to the bridge", "string.position", "plucked", "table" },
        { "evolving_pad", "wavetable position up", "wt.position", "table", "string" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sound) + ": " + c.request);
        play (c.sound, { c.request });
        ASSERT_NE (answer.outcome, Outcome::refused) << answer.reply;
        EXPECT_NE (test::valueAt (host.patch(), c.path), test::valueAt (test::loadedSound (c.sound), c.path));
        EXPECT_TRUE (host.record.text.contains (c.says)) << host.record.text;
        EXPECT_FALSE (host.record.text.contains (c.notSays)) << host.record.text;
    }
}

TEST_F (KeptAndAmounts, AToneChangeLeavesTheVoicingAlone)
{
    // A darker sound plays the same notes: no layer moves by an octave or a step. (The pad's own
    // brighter lifts its shimmer an octave: on a triangle under a sine, with no filter, that
    // octave is what brightens it.)
    const test::MovedAndKeptCase cases[] = {
        { "shimmer_pad", "darker", {}, { "oct.octave", "oct.semi", "tri.octave" } },
        { "shimmer_pad", "a bit darker", {}, { "oct.octave", "tri.octave" } },
    };
    test::playEachMovedAndKept (*this, { std::begin (cases), std::end (cases) });
}

TEST_F (KeptAndAmounts, AThickerPadIsMoreOfWhatPlaysTheNoteNotASubUnderIt)
{
    // A triangle with a quieter sine an octave above: the triangle plays the note and is what
    // gets thicker; the sine stays the shimmer on top, and a pad gets no sine added under it.
    for (const char* request : { "thicker", "fatter", "make it fatter" })
    {
        SCOPED_TRACE (request);
        play ("shimmer_pad", { request });
        ASSERT_NE (answer.outcome, Outcome::refused) << answer.reply;
        EXPECT_EQ (test::partCount (host.patch()), test::partCount (test::loadedSound ("shimmer_pad")));
        EXPECT_GT (test::valueAt (host.patch(), "tri.unison"), 3.0);
        EXPECT_EQ (test::valueAt (host.patch(), "oct.octave"), 1.0);
    }
}

// The stored value of an effect's setting; NaN when the chain has no such effect or value.
double effectParam (const juce::var& patch, const juce::String& id, const juce::String& name)
{
    if (const auto* fx = patch.getProperty ("fx", {}).getArray())
        for (const auto& m : *fx)
            if (m.getProperty ("id", {}).toString() == id)
                if (const auto v = m.getProperty ("params", {}).getProperty (name, {}); ! v.isVoid())
                    return (double) v;
    return std::nan ("");
}

TEST_F (KeptAndAmounts, ADarkerHatKeepsItsHighCutClearOfItsHighPass)
{
    // Noise high-passed at 7 kHz, then a high cut: a high cut taken under the high-pass leaves
    // nothing to hear. However it is said, and said again, the high cut stays an octave above.
    const juce::StringArray asked[] = { { "darker" }, { "less sizzle" }, { "duller" }, { "much darker" },
                                        { "darker", "darker" }, { "darker", "even darker" } };
    for (const auto& steps : asked)
    {
        SCOPED_TRACE (steps.joinIntoString (" / "));
        play ("closed_hats", steps);
        ASSERT_NE (answer.outcome, Outcome::refused) << answer.reply;
        const double highPass = test::valueAt (host.patch(), "hp.cutoff");
        const double highCut = effectParam (host.patch(), "top", "highcut");
        EXPECT_GE (highCut, std::min (11000.0, 2.0 * highPass) - 1.0) << "high cut " << highCut << " over a high-pass at " << highPass;
    }
}

TEST_F (KeptAndAmounts, AComplaintAskedAsWhyIsTheComplaint)
{
    struct Case
    {
        const char* sound;
        const char* plain;
        const char* asked;
    };
    const Case cases[] = {
        { "brass_section", "too dull", "why does it sound so dull" },
        { "warm_pad", "too muddy", "why is it so muddy" },
        { "supersaw_lead", "too thin", "why does this sound so thin?" },
        { "chord_stab", "too harsh", "why does it sound harsh" },
        { "acid_bass", "too quiet", "why is it so quiet" },
    };
    for (const auto& c : cases)
        test::expectSaidAsPlain (*this, c.sound, c.plain, c.asked);
}

TEST_F (KeptAndAmounts, ASwellIsAnAttackOfHundredsOfMilliseconds)
{
    struct Case
    {
        const char* sound;
        const char* request;
    };
    const Case cases[] = {
        { "brass_section", "can u make it swell in slower like a string section" },
        { "brass_section", "swell in slower" },
        { "supersaw_lead", "make it swell in slower like a string section" },
        { "poly_keys", "make it swell in slower, like an ensemble" },
        { "chord_stab", "swell in slower like strings" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sound) + ": " + c.request);
        play (c.sound, { c.request });
        ASSERT_NE (answer.outcome, Outcome::refused) << answer.reply;
        EXPECT_GE (test::valueAt (host.patch(), "aenv.attack"), 300.0);
    }
}

TEST_F (KeptAndAmounts, ATailThatCutsOffIsALongerRelease)
{
    struct Case
    {
        const char* sound;
        const char* request;
    };
    const Case cases[] = {
        { "church_bell", "the tail cuts off when i let go of the key" },
        { "warm_pad", "the notes cut off when i let go" },
        { "brass_section", "the sound cuts off when i release the key" },
        { "poly_keys", "the tail gets cut off" },
        { "supersaw_lead", "the note cuts off after i let go of the keys" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sound) + ": " + c.request);
        play (c.sound, { c.request });
        ASSERT_NE (answer.outcome, Outcome::refused) << answer.reply;
        EXPECT_GT (test::valueAt (host.patch(), "aenv.release"), test::valueAt (test::loadedSound (c.sound), "aenv.release"));
    }
}

TEST_F (KeptAndAmounts, AnAmountSaidAfterAQualityIsHowFarItGoes)
{
    struct Case
    {
        const char* sound;
        const char* plain;
        const char* said;
    };
    const Case cases[] = {
        { "warm_pad", "brighter a little", "brighter, but only a little" },
        { "warm_pad", "brighter a little", "brighter, only a little" },
        { "poly_keys", "brighter a little", "brighter, but only a little" },
        { "funky_clav", "darker a little", "darker, but only a little" },
        { "chord_stab", "darker a bit", "darker, but just a bit" },
    };
    for (const auto& c : cases)
    {
        test::expectSaidAsPlain (*this, c.sound, c.plain, c.said);
        EXPECT_FALSE (answer.reply.contains ("not understood")) << c.said << ": " << answer.reply;
    }
}

TEST_F (KeptAndAmounts, HowItSoundsThenWhatThePlayerWantsMakesTheChange)
{
    struct Case
    {
        const char* sound;
        const char* plain;
        const char* said;
    };
    const Case cases[] = {
        { "closed_hats", "more tick", "sounds like a shaker, i want more tick" },
        { "snare_crack", "punchier", "sounds like a toy, i want it punchier" },
        { "poly_keys", "more warmth", "it sounds cheap, i want more warmth" },
        { "acid_bass", "less resonance", "sounds like a kazoo, i need less resonance" },
    };
    for (const auto& c : cases)
        test::expectSaidAsPlain (*this, c.sound, c.plain, c.said);
    // The hat's tick is the word said, not a slip for "thick".
    play ("closed_hats", { "more tick" });
    EXPECT_FALSE (answer.reply.contains ("Understood")) << answer.reply;
}

TEST_F (KeptAndAmounts, AQualitySaidAfterThePartIsThatPartsQuality)
{
    // "make the attack less bright" is a less bright attack: one change, the darker way.
    struct Case
    {
        const char* sound;
        const char* plain;
        const char* said;
    };
    const Case cases[] = {
        { "chord_stab", "less bright attack", "make the attack less bright" },
        { "poly_keys", "less bright attack", "make the attack less bright" },
        { "supersaw_lead", "less bright attack", "the attack less bright" },
        { "acid_bass", "less bright attack", "make the attack less bright" },
    };
    for (const auto& c : cases)
        test::expectSaidAsPlain (*this, c.sound, c.plain, c.said);
}

TEST_F (KeptAndAmounts, MoreBodyLowersAHighPassByAStepThatKeepsItsBand)
{
    // A hat's high-pass at 7 kHz comes down by less than an octave (lower still it is another,
    // washy noise); a pad's high-pass at 250 Hz, below the notes' body, comes well down.
    const std::tuple<const char*, const char*, const char*, double, double> cases[] = {
        { "closed_hats", "more body", "hp.cutoff", 3500.0, 6500.0 },
        { "closed_hats", "too thin", "hp.cutoff", 3500.0, 6500.0 },
        { "closed_hats", "fatter", "hp.cutoff", 3500.0, 6500.0 },
        { "closed_hats", "make the hats thicker", "hp.cutoff", 3500.0, 6500.0 },
        { "glass_pad", "more body", "filt.cutoff", 20.0, 130.0 },
    };
    for (const auto& [sound, request, path, low, high] : cases)
    {
        SCOPED_TRACE (juce::String (sound) + ": " + request);
        play (sound, { request });
        ASSERT_NE (answer.outcome, Outcome::refused) << answer.reply;
        EXPECT_GE (test::valueAt (host.patch(), path), low);
        EXPECT_LE (test::valueAt (host.patch(), path), high);
    }
}

TEST_F (KeptAndAmounts, ARequestPutAsAQuestionIsTheRequest)
{
    // Said with a question mark as without one; what the sound is able to do stays a question.
    struct Case
    {
        const char* sound;
        const char* plain;
        const char* asked;
    };
    const Case cases[] = {
        { "square_lead", "glide between the notes", "could it glide between the notes?" },
        { "acid_bass", "glide between the notes", "can it glide between the notes?" },
        { "supersaw_lead", "slide between notes", "could it slide between notes?" },
        { "fm_bass", "glide between notes", "could it glide between notes?" },
    };
    for (const auto& c : cases)
        test::expectSaidAsPlain (*this, c.sound, c.plain, c.asked);
    for (const char* question : { "can i play chords on this?", "can it do fm?" })
    {
        play ("warm_pad", { question });
        EXPECT_EQ (juce::JSON::toString (host.patch()), juce::JSON::toString (test::loadedSound ("warm_pad"))) << question;
    }
}
} // namespace
} // namespace kt
