#include "BankConversation.h"

// How the sound is now ("sounds like a toy", "sounds cheap", "its a bit toy-like"), said before a
// clause that asks for a change, is why the change is asked: the change is made as it is said
// alone, and the kind of sound the description names is no other sound to look for. Said alone,
// the description is still answered as before; run through the whole pipeline on factory sounds.

namespace kt
{
namespace
{
using DescriptionBesideAChange = test::BankConversation;

TEST_F (DescriptionBesideAChange, TheChangeIsMadeAsItIsSaidAlone)
{
    struct Case
    {
        const char* sound;
        const char* request;
        const char* plain; // the change asked, said alone
    };
    const Case cases[] = {
        { "fm_bell", "sounds like a toy, make it more glassy", "make it more glassy" },
        { "fm_bell", "its a bit toy-like, darker please", "darker please" },
        { "hand_clap", "sounds like a snare, make it more clappy", "snappier" },
        { "hand_clap", "it sounds like a snare, clappier", "snappier" },
        { "digital_pluck", "sounds cheap, make it fatter", "make it fatter" },
        { "digital_pluck", "it sounds cheap, make it fatter", "fatter" },
        { "supersaw_lead", "sounds like a kazoo, make it warmer", "make it warmer" },
        { "chord_stab", "sounds cheap, make it warmer", "warmer" },
        { "fm_bass", "sounds like a toy, more punch", "more punch" },
        { "acoustic_pluck", "sounds like nylon strings, brighter", "brighter" },
    };
    indexWholeBank();
    for (const auto& c : cases)
        test::expectSaidAsPlain (*this, c.sound, c.plain, c.request);
}

// A likeness or a description said with no change is still a pointer to another sound, and the
// sound it names is the one the bank holds under those words.
TEST_F (DescriptionBesideAChange, ASoundNamedAloneIsPointedTo)
{
    struct Case
    {
        const char* sound;
        const char* request;
        const char* pointed; // the bank sound the reply names
        const char* notPointed;
    };
    const Case cases[] = {
        { "acoustic_pluck", "make it sound more like nylon strings", "Nylon Pluck", "Bowed Cello" },
        { "acoustic_pluck", "nylon strings", "Nylon Pluck", "Comb Drone" },
        // The guitar playing is a guitar too, but not the one these words name.
        { "acoustic_pluck", "make it sound like a nylon string guitar", "Nylon Pluck", "already" },
        { "fm_bell", "sounds like a toy", "Music Box", "Nylon Pluck" },
        { "hand_clap", "sounds like a snare", "Snare Crack", "Nylon Pluck" },
    };
    indexWholeBank();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sound) + ": " + c.request);
        play (c.sound, { c.request });
        EXPECT_EQ (answer.outcome, Outcome::refused) << answer.reply;
        EXPECT_EQ (juce::JSON::toString (host.patch(), true), juce::JSON::toString (test::loadedSound (c.sound), true));
        EXPECT_TRUE (answer.reply.contains (c.pointed)) << answer.reply;
        EXPECT_FALSE (answer.reply.contains (c.notPointed)) << answer.reply;
    }
}
// "Sounds too 80s" says what is wrong as a description does, and a style there is too much of is
// taken back by the moves that bring it: a darker top and less chorus, named on the card.
TEST_F (DescriptionBesideAChange, AStyleThereIsTooMuchOfIsTakenBack)
{
    struct Case
    {
        const char* sound;
        const char* request;
    };
    const Case cases[] = {
        { "warm_pad", "sounds too 80s" },
        { "warm_pad", "its way too 80s" },
        { "supersaw_lead", "less 80s" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sound) + ": " + c.request);
        const auto loaded = test::loadedSound (c.sound);
        play (c.sound, { c.request });
        ASSERT_NE (answer.outcome, Outcome::refused) << answer.reply;
        EXPECT_LT (test::pathValue (host.patch(), "filt.cutoff"), test::pathValue (loaded, "filt.cutoff"));
        EXPECT_LT (test::pathValue (host.patch(), "chor.mix"), test::pathValue (loaded, "chor.mix"));
        EXPECT_EQ (host.record.title, "Less 80s");
    }
}
} // namespace
} // namespace kt
