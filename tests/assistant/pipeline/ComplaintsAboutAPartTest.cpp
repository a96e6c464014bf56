#include "BankConversation.h"

// A complaint said about a part of the sound, with the part as its subject ("the bass is way too
// much", "the top end is harsh"), and where the sound sits in the mix ("it's buried in the mix"):
// each is the plain request a player would type for it, as far as its amount words say.

namespace kt
{
namespace
{
using test::loadedSound;
using ComplaintsAboutAPart = test::BankConversation;

struct Case
{
    const char* sound;
    const char* said;
    const char* plain;
};

void expectSameAsPlain (test::BankConversation& t, const Case& c)
{
    test::expectSaidAsPlain (t, c.sound, c.plain, c.said);
}

// An excess of a part, a band or a setting is less of it, scaled by the amount said before it; a
// quality of a band is that quality there; said of the whole sound it stays the whole sound's.
TEST_F (ComplaintsAboutAPart, SaidOfAPartItIsThePlainRequest)
{
    const Case cases[] = {
        { "acid_bass", "the bass is way too much", "way less bass" },
        { "acid_bass", "the bass is a bit much", "a bit less bass" },
        { "acid_bass", "the bass is too loud", "less bass" },
        { "fm_bass", "the lows are overpowering", "less lows" },
        { "fm_bass", "the low end is a bit much", "a bit less low end" },
        { "warm_pad", "the highs are a bit much", "a bit less highs" },
        // A reverb the pad has is turned down, never a second one added.
        { "warm_pad", "the reverb is a bit much", "a bit less reverb" },
        { "warm_pad", "the reverb is too loud", "less reverb" },
        { "acid_bass", "the drive is way too much", "way less drive" },
        { "acoustic_pluck", "the attack is too slow", "faster attack" },
        // Harsh is the tone's edge, wherever it is heard: the start of the note stays.
        { "acid_bass", "the top end is harsh", "less harsh in the top end" },
        { "chord_stab", "the top end is harsh", "less harsh in the top end" },
        { "chord_stab", "the top end is a bit harsh", "a bit less harsh in the top end" },
        // A band that makes a quality's own words with it is that quality.
        { "supersaw_lead", "the highs are a bit harsh", "a bit less harsh highs" },
        { "acid_bass", "the attack gentler", "gentler attack" },
        { "chord_stab", "it sounds too harsh", "less harsh" },
        // The lead, the pad: the sound itself.
        { "supersaw_lead", "the lead is too loud", "quieter" },
        { "warm_pad", "the pad is too bright", "darker" },
    };
    for (const auto& c : cases)
        expectSameAsPlain (*this, c);
}

// Buried or lost in the mix asks for the presence that cuts through it; sticking out of it, for
// less of that presence.
TEST_F (ComplaintsAboutAPart, WhereItSitsInTheMix)
{
    const Case cases[] = {
        { "acid_bass", "it sits buried in the mix", "cut through the mix more" },
        { "acid_bass", "it's buried in the mix", "cut through the mix more" },
        { "warm_pad", "it's buried in the mix", "cut through the mix more" },
        { "warm_pad", "it gets lost in the mix", "cut through the mix more" },
        { "supersaw_lead", "it gets lost in the mix", "cut through the mix more" },
        { "supersaw_lead", "make it stand out in the mix", "cut through the mix more" },
        { "acid_bass", "it sits too far back in the mix", "cut through the mix more" },
        { "warm_pad", "it's getting buried in the mix", "cut through the mix more" },
        { "acid_bass", "it sticks out too much in the mix", "darker and less bite" },
        { "supersaw_lead", "it sticks out too much in the mix", "darker and less bite" },
        { "supersaw_lead", "cut through the mix less", "darker and less bite" },
        { "warm_pad", "it's too up front in the mix", "darker and less bite" },
    };
    for (const auto& c : cases)
        expectSameAsPlain (*this, c);
}
// After a change, "a bit much" said of it is a bit too much: the step back "too much" takes.
TEST_F (ComplaintsAboutAPart, ABitMuchAfterAChangeStepsBack)
{
    const Case cases[] = {
        { "acid_bass", "that's a bit much", "that's a bit too much" },
        { "warm_pad", "it's a bit much", "a bit too much" },
        { "chord_stab", "a little much", "too much" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sound) + ": " + c.said);
        play (c.sound, { "brighter", c.plain });
        ASSERT_NE (answer.outcome, Outcome::refused) << answer.reply;
        const auto expected = juce::JSON::toString (host.patch());
        play (c.sound, { "brighter" });
        ASSERT_NE (juce::JSON::toString (host.patch()), expected) << "\"" << c.plain << "\" takes nothing back";
        play (c.sound, { "brighter", c.said });
        EXPECT_NE (answer.outcome, Outcome::refused) << answer.reply;
        EXPECT_EQ (juce::JSON::toString (host.patch()), expected) << answer.reply;
    }
}
} // namespace
} // namespace kt
