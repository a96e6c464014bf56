#include "BankConversation.h"

// Two ways players finish a thought. A follow-up that backs off the change just made ("ok thats too
// much", "back off a little", "too slow now" after a slower attack) does what the plain step back
// does; and an amount said as a clause of its own after a change ("brighter, just a bit", "add
// reverb, just a little") is how far that change goes, as the same words said without the comma.
// Run through the whole pipeline on factory sounds.

namespace kt
{
namespace
{
using BackingOff = test::BankConversation;

TEST_F (BackingOff, ABackingOffFollowUpDoesWhatThePlainStepBackDoes)
{
    struct Case
    {
        const char* sound;
        const char* first;
        const char* said;
        const char* plain;
    };
    const Case cases[] = {
        // Talk before the follow-up.
        { "brass_section", "open up the filter a bit", "ok thats too much", "thats too much" },
        { "brass_section", "brighter", "ok, too much", "too much" },
        { "brass_section", "darker", "ok thats a bit much", "thats a bit much" },
        { "brass_section", "brighter", "ok less", "less" },
        { "brass_section", "brighter", "hmm too much", "too much" },
        // Backing off a knob turned by its name.
        { "growl_bass", "more snarl", "back off", "less" },
        { "growl_bass", "more snarl", "ok back off a little", "less" },
        // The comparative the last request said, complained of: the last change went too far.
        { "shimmer_pad", "slower attack", "too slow now", "too much" },
        { "shimmer_pad", "slower attack", "ok too slow", "too much" },
        { "shimmer_pad", "faster attack", "too fast", "too much" },
        { "supersaw_lead", "faster lfo", "too fast", "too much" },
    };
    for (const auto& c : cases)
        test::expectSaidAsPlain (*this, c.sound, c.plain, c.said, c.first);
}

TEST_F (BackingOff, AComplaintOfAnotherWayIsNoStepBack)
{
    // "Too slow" after "brighter" says nothing of the brightening: it is not taken back.
    play ("warm_pad", { "brighter" });
    const auto brighter = juce::JSON::toString (host.patch(), true);
    play ("warm_pad", { "brighter", "too slow" });
    EXPECT_EQ (juce::JSON::toString (host.patch(), true), brighter) << answer.reply;
}

TEST_F (BackingOff, AnAmountSaidAfterAChangeIsHowFarItGoes)
{
    struct Case
    {
        const char* sound;
        const char* said;
        const char* plain;
    };
    const Case cases[] = {
        { "funky_clav", "brighter, just a bit", "brighter just a bit" },
        { "funky_clav", "add reverb, just a little", "add reverb just a little" },
        { "funky_clav", "more reverb, but only a little", "add a little reverb" },
        { "funky_clav", "darker, a lot", "much darker" },
        { "warm_pad", "more chorus, slightly", "slightly more chorus" },
    };
    for (const auto& c : cases)
    {
        test::expectSaidAsPlain (*this, c.sound, c.plain, c.said);
        EXPECT_FALSE (answer.reply.contains ("not understood")) << c.said << ": " << answer.reply;
    }
}
} // namespace
} // namespace kt
