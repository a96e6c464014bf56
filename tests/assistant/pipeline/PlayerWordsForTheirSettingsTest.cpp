#include "BankConversation.h"

#include <cmath>

// How players ask for a setting the patch already has, in their own words rather than the
// setting's name: the start or onset of a note is its attack ("softer start", "it takes too long
// to come in"), distance is the room the sound sits in ("further away"), bowing places go by their
// Italian names ("sul ponticello"), an eight-bit sound is a crushed one, double stops are two
// voices, a low sound heard on small speakers needs the harmonics a saturator makes. Each wording
// runs through the whole pipeline on sounds of different build, and must move the lever the
// plain wording moves.

namespace kt
{
namespace
{
using test::expectLever;
using test::Lever;
using test::loadedSound;
using test::pathValue;

using PlayerWordsForTheirSettings = test::BankConversation;

TEST_F (PlayerWordsForTheirSettings, EachWordingMovesTheSettingItNames)
{
    const Lever cases[] = {
        // The start of a note, however it is said, is its attack; on a bowed sound the bow's
        // envelope swells with the level's.
        { "bowed_cello", "softer start, let it swell in", "Slower attack", "aenv.attack", +1 },
        { "bowed_cello", "softer start, let it swell in", "Slower attack", "bowenv.attack", +1 },
        { "bowed_cello", "slower onset", "Slower attack", "aenv.attack", +1 },
        { "choir_pad", "softer start", "Slower attack", "aenv.attack", +1 },
        { "solo_violin", "gentler start please", "Slower attack", "aenv.attack", +1 },
        { "fm_bass", "quicker start", "Faster attack", "aenv.attack", -1 },
        // Coming in late is an attack too long.
        { "evolving_pad", "it takes too long to come in", "Faster attack", "aenv.attack", -1 },
        { "choir_pad", "it takes forever to come in", "Faster attack", "aenv.attack", -1 },
        { "solo_violin", "it takes forever to come in", "Faster attack", "aenv.attack", -1 },
        { "evolving_pad", "make it come in sooner", "Faster attack", "aenv.attack", -1 },
        { "choir_pad", "comes in too slowly", "Faster attack", "aenv.attack", -1 },
        { "evolving_pad", "the notes come in too slowly", "Faster attack", "aenv.attack", -1 },
        // A clicky attack is the click a few milliseconds more attack takes off.
        { "fm_bass", "less clicky attack", "", "aenv.attack", +1 },
        { "fm_bass", "less clicky start", "", "aenv.attack", +1 },
        { "fm_bass", "the attack is too clicky", "", "aenv.attack", +1 },
        // Further away is more of the room the sound sits in, on a send or an insert.
        { "bowed_cello", "make it sound further away", "", "send.room", +1 },
        { "choir_pad", "further away", "", "send.room", +1 },
        { "solo_violin", "make it sound far away", "", "hall.mix", +1 },
        { "evolving_pad", "more distant", "", "send.room", +1 },
        // Bowing at the bridge is the string's position down, over the fingerboard up.
        { "bowed_cello", "sul ponticello", "", "str.position", -1 },
        { "solo_violin", "sul ponticello", "", "str.position", -1 },
        { "bowed_cello", "bow nearer the bridge", "", "str.position", -1 },
        { "bowed_cello", "sul tasto", "", "str.position", +1 },
        { "solo_violin", "sul tasto", "", "str.position", +1 },
        { "bowed_cello", "play sul ponticello", "", "str.position", -1 },
        { "bowed_cello", "bow over the fingerboard", "", "str.position", +1 },
        // What comes from the bow is the bowed string's own bite.
        { "bowed_cello", "more bite from the bow", "", "str.pressure", +1 },
        { "solo_violin", "more bite from the bow", "", "str.pressure", +1 },
        // Eight-bit is the crusher the patch has.
        { "chip_lead", "more 8 bit", "", "crush.mix", +1 },
        { "chip_lead", "less 8-bit", "", "crush.mix", -1 },
        // A low sound heard on small speakers needs harmonics: the saturator the patch has.
        { "boom_808", "make it hit harder on small speakers", "Dirtier", "sat.drive", +1 },
        { "boom_808", "make it audible on phone speakers", "Dirtier", "sat.drive", +1 },
        // A click at the start of a kick is its pitch envelope's snap.
        { "boom_808", "add a click at the start", "Punchier", "penv.decay", -1 },
    };
    for (const auto& c : cases)
        expectLever (*this, c);
}

// "Cut more" of a band, or a band rolled off, is that band down, as "less" of it is; said of an
// effect, less of it (not the effect taken out). A band named beside a frequency is the region the
// frequency is in: the EQ boosts or cuts there.
TEST_F (PlayerWordsForTheirSettings, BandsCutByTheirNamesAndAtAFrequency)
{
    const Lever cases[] = {
        { "solo_violin", "cut more low end", "", "eq.gain2", -1 },
        { "solo_violin", "cut more bass", "", "eq.gain2", -1 },
        { "solo_violin", "roll off some low end", "", "eq.gain2", -1 },
        { "boom_808", "cut more low end", "", "tone.gain2", -1 },
        { "warm_pad", "cut more highs", "", "eq1.high_gain", -1 },
        { "warm_pad", "cut a bit more low end", "", "eq1.low_gain", -1 },
        { "solo_violin", "cut more reverb", "", "hall.mix", -1 },
        { "warm_pad", "tame the highs around 3k", "", "eq1.mid_gain", -1 },
        { "poly_keys", "cut the low mids at 300 hz", "", "eq1.mid_gain", -1 },
        { "warm_pad", "boost the low end at 80 hz", "", "eq1.low_gain", +1 },
    };
    for (const auto& c : cases)
        expectLever (*this, c);
    // The reverb cut more stays in the patch.
    play ("solo_violin", { "cut more reverb" });
    EXPECT_FALSE (test::paramIn (host.patch(), "hall", "mix").isVoid());
    // The frequency said is where the band sits.
    play ("warm_pad", { "tame the highs around 3k" });
    EXPECT_NEAR (pathValue (host.patch(), "eq1.mid_freq"), 3000.0, 1.0);
}

// A drive's mode is a word, not a level: eight-bit on a sound whose drive folds is its crush mode.
TEST_F (PlayerWordsForTheirSettings, EightBitIsTheCrushModeOfTheDrive)
{
    for (const char* request : { "more 8 bit", "make it eight bit", "more chiptune" })
    {
        SCOPED_TRACE (request);
        play ("laser_zap", { request });
        ASSERT_NE (answer.outcome, Outcome::refused) << answer.reply;
        EXPECT_EQ (test::paramIn (host.patch(), "fold", "mode").toString(), "crush");
    }
}

// Double stops, or two notes at once, are two voices on a sound that plays one.
TEST_F (PlayerWordsForTheirSettings, DoubleStopsAreTwoVoices)
{
    for (const char* sound : { "solo_violin", "bowed_cello" })
        for (const char* request : { "let me play double stops", "i want to play two notes at once" })
        {
            SCOPED_TRACE (juce::String (sound) + ": " + request);
            play (sound, { request });
            ASSERT_NE (answer.outcome, Outcome::refused) << answer.reply;
            EXPECT_GE ((int) host.patch().getProperty ("voice", {}).getProperty ("polyphony", 0), 2);
        }
}
} // namespace
} // namespace kt
