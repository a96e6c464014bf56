#include "BankConversation.h"
#include "patch/ModuleDesc.h"

// A complaint or a quality that names a part of the sound ("the wobble is annoying", "less
// metallic", "too much ding on top") acts on that part as the sound has it: what is there comes
// down, nothing of its kind is added beside it, and the player's own words are read as typed.

namespace kt
{
namespace
{
using test::loadedSound;
using test::pathValue;
using ComplaintsNamingAPart = test::BankConversation;

// An annoyance said of a part is too much of it: that part comes down, and no new one comes in.
TEST_F (ComplaintsNamingAPart, AnAnnoyingPartComesDownAndNoneIsAdded)
{
    const test::Lever cases[] = {
        { "shimmer_pad", "the wobble is annoying", "Less movement", "route.trem>oct.level", +1 },
        { "shimmer_pad", "the wobble bothers me", "Less movement", "route.trem>oct.level", +1 },
        { "shimmer_pad", "the tremolo is a bit annoying", "Less tremolo", "route.trem>oct.level", +1 },
        { "shimmer_pad", "that tremolo is really annoying", "Less tremolo", "route.trem>oct.level", +1 },
        { "lofi_keys", "the dings are too loud", "Less bell", "bell.level", -1 },
        { "fm_bell", "the ding is annoying", "Less bell", "car.fm_depth", -1 },
        { "lofi_keys", "the wobble is distracting", "Less movement", "route.wow>keys.pitch", -1 },
        { "lofi_keys", "the crackle bothers me", "", "crackle.level", -1 },
        { "shimmer_pad", "the reverb is annoying", "Less reverb", "plate.mix", -1 },
        { "acid_bass", "the distortion is annoying", "Less drive", "dist.drive", -1 },
    };
    for (const auto& c : cases)
    {
        test::expectLever (*this, c);
        EXPECT_EQ (test::partCount (host.patch()), test::partCount (loadedSound (c.sound))) << c.sound << ": " << c.request;
        EXPECT_FALSE (host.record.title.startsWith ("Added")) << c.request << ": " << host.record.title;
    }
}

// The names of instruments and the sound words players type are read as typed, never turned
// into the vocabulary word a slip away ("clavinet" is no clarinet, "ding" no ring).
TEST_F (ComplaintsNamingAPart, SoundWordsAreReadAsTyped)
{
    struct Case
    {
        const char* sound;
        const char* said;
        const char* wrongWord;
    };
    const Case cases[] = {
        { "funky_clav", "make it sound like a real clavinet", "clarinet" },
        { "funky_clav", "more like a clav", "clap" },
        { "lofi_keys", "too much ding on top", "ring" },
        { "acoustic_pluck", "more twang", "" },
        { "marimba", "less plonky", "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sound) + ": " + c.said);
        play (c.sound, { c.said });
        EXPECT_FALSE (answer.reply.contains ("Understood")) << answer.reply;
        if (juce::String (c.wrongWord).isNotEmpty())
            EXPECT_FALSE (host.record.title.containsIgnoreCase (c.wrongWord)) << host.record.title;
        EXPECT_EQ (test::modulesOfType (host.patch(), "pipe"), test::modulesOfType (loadedSound (c.sound), "pipe"));
    }
}

// The part a quality word names on each sound: the bell layer a "ding" is, the struck body or the
// ring modulation a "metallic" tone comes from, a warm drive beside a crusher for "saturation".
TEST_F (ComplaintsNamingAPart, AQualityMovesThePartItNames)
{
    const test::Lever cases[] = {
        { "lofi_keys", "too much ding on top", "Less bell", "bell.level", -1 },
        { "lofi_keys", "less ding", "Less bell", "bell.level", -1 },
        { "fm_bell", "less ding", "Less bell", "car.fm_depth", -1 },
        { "church_bell", "less metallic", "", "bell.bright", -1 },
        { "church_bell", "not so metallic", "", "bell.bright", -1 },
        { "acid_bass", "add some saturation", "drive", "dist.drive", +1 },
        { "lofi_keys", "make it sound less digital", "Warmer", "crush.mix", -1 },
        { "chip_lead", "not so digital", "Warmer", "crush.mix", -1 },
    };
    for (const auto& c : cases)
        test::expectLever (*this, c);

    // A metallic complaint leaves the start of the note and the compressor as they were.
    play ("church_bell", { "less metallic" });
    EXPECT_EQ (pathValue (host.patch(), "aenv.attack", 0.0), pathValue (loadedSound ("church_bell"), "aenv.attack", 0.0));
    EXPECT_EQ (pathValue (host.patch(), "glue.ratio"), pathValue (loadedSound ("church_bell"), "glue.ratio"));
}

// Saturation is a warm drive: a crusher or a folder is of another character and stays as it was,
// a soft drive comes in beside it; a drive that already saturates is turned up.
TEST_F (ComplaintsNamingAPart, SaturationIsAWarmDriveNotMoreCrush)
{
    struct Case
    {
        const char* sound;
        const char* said;
        const char* kept; // the drive of another character, as loaded
    };
    const Case cases[] = {
        { "lofi_keys", "add some saturation", "crush.drive" },
        { "lofi_keys", "more saturation", "crush.drive" },
        { "lofi_keys", "ajoute de la saturation", "crush.drive" },
        { "chip_lead", "add a bit of saturation", "crush.drive" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sound) + ": " + c.said);
        play (c.sound, { c.said });
        ASSERT_NE (answer.outcome, Outcome::refused) << answer.reply;
        EXPECT_EQ (pathValue (host.patch(), c.kept), pathValue (loadedSound (c.sound), c.kept));
        EXPECT_EQ (pathValue (host.patch(), "drive1.mode"), (double) juce::String ("soft").hashCode()) << host.record.title;
    }

    // Warmer warms: it never pushes the crusher harder.
    play ("lofi_keys", { "warmer" });
    ASSERT_NE (answer.outcome, Outcome::refused) << answer.reply;
    EXPECT_EQ (pathValue (host.patch(), "crush.drive"), pathValue (loadedSound ("lofi_keys"), "crush.drive"));
}
// The part a player names by what it does: the resonance of a phaser is the feedback that makes
// its notches ring, a click is the start of the note, a bass that talks is its vowel moving, the
// body of a string is its resonator's size.
TEST_F (ComplaintsNamingAPart, APartNamedByWhatItDoes)
{
    const test::Lever cases[] = {
        { "tine_keys", "less resonance on the phaser", "", "phase.feedback", -1 },
        { "air_pad", "more resonance on the flanger", "", "flange.feedback", +1 },
        { "funky_clav", "the attack clicks", "", "aenv.attack", +1 },
        { "fm_bass", "the attack clicks", "", "aenv.attack", +1 },
        { "chord_stab", "it clicks", "", "aenv.attack", +1 },
        { "growl_bass", "make it talk more, like a dubstep yoy", "", "route.wenv>vox.vowel", +1 },
        { "growl_bass", "make it talk more", "", "route.wenv>vox.vowel", +1 },
        { "solo_violin", "bigger body", "", "body.size", +1 },
        { "acoustic_pluck", "bigger body", "", "body.size", +1 },
        { "bowed_cello", "smaller body", "", "body.size", -1 },
    };
    for (const auto& c : cases)
        test::expectLever (*this, c);

    // The clav's wah leaves its feedback at the phaser's own default.
    play ("funky_clav", { "less resonance on the wah" });
    EXPECT_NE (answer.outcome, Outcome::refused) << answer.reply;
    EXPECT_LT (pathValue (host.patch(), "wah.feedback"), commands::findParamDesc ("phaser", "feedback", 1)->defaultValue);
    EXPECT_EQ (pathValue (host.patch(), "quack.cutoff"), pathValue (loadedSound ("funky_clav"), "quack.cutoff"));

    // "More" after it goes on the same way.
    play ("solo_violin", { "bigger body", "more" });
    EXPECT_NE (answer.outcome, Outcome::refused) << answer.reply;
    EXPECT_GT (pathValue (host.patch(), "body.size"), pathValue (loadedSound ("solo_violin"), "body.size") * 1.2);

    // Where there is no body, a bigger one is the sound made fuller, no body added.
    play ("warm_pad", { "bigger body" });
    EXPECT_NE (answer.outcome, Outcome::refused) << answer.reply;
    EXPECT_EQ (test::partCount (host.patch()), test::partCount (loadedSound ("warm_pad")));
}

// A quality ruled out in a clause of its own, before the change or after it, is kept where it is
// as "but not" keeps it: the change runs, the quality ruled out is never made.
TEST_F (ComplaintsNamingAPart, AQualityRuledOutInItsOwnClauseIsNotMade)
{
    struct Case
    {
        const char* sound;
        const char* said;
        const char* moved; // down
        const char* kept;
    };
    const Case cases[] = {
        { "funky_clav", "dont make it darker, just less squelchy", "quack.resonance", "quack.cutoff" },
        { "funky_clav", "don't make it darker, just less squelchy", "quack.resonance", "quack.cutoff" },
        { "funky_clav", "less squelchy, not darker", "quack.resonance", "quack.cutoff" },
        { "funky_clav", "less squelchy but dont make it darker", "quack.resonance", "quack.cutoff" },
        { "acid_bass", "not darker, less resonant", "filt.resonance", "filt.cutoff" },
        { "chord_stab", "less resonance, but don't make it darker", "filt.resonance", "filt.cutoff" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sound) + ": " + c.said);
        play (c.sound, { c.said });
        ASSERT_NE (answer.outcome, Outcome::refused) << answer.reply;
        EXPECT_LT (pathValue (host.patch(), c.moved), pathValue (loadedSound (c.sound), c.moved));
        EXPECT_GE (pathValue (host.patch(), c.kept), pathValue (loadedSound (c.sound), c.kept));
    }
}
} // namespace
} // namespace kt
