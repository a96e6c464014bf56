#include "BankConversation.h"

// "Is there a tremolo?", "does it have reverb?": whether the patch has a part of that kind or that
// name is answered from the patch, what it is when it has one and what to say for one when it has
// not, and nothing changes; run through the whole pipeline on factory sounds.

namespace kt
{
namespace
{
using test::loadedSound;

using WhetherThePatchHasAPart = test::BankConversation;

TEST_F (WhetherThePatchHasAPart, TheAnswerSaysWhatThePartIsOrHowToAddOne)
{
    struct Case
    {
        const char* sound;
        const char* question;
        const char* starts; // the answer's first words
        const char* names;  // and a part, knob or request it names
    };
    const Case cases[] = {
        { "vibraphone", "is there a tremolo?", "Yes", "Motor" },
        { "drawbar_organ", "is there a reverb?", "Yes", "Room" },
        { "drawbar_organ", "does it have reverb?", "Yes", "Room" },
        { "screamer_lead", "is there any vibrato", "Yes", "Vib" },
        { "screamer_lead", "is there a wah?", "Yes", "Wah knob" },
        { "drawbar_organ", "is there a tremolo?", "No", "add tremolo" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sound) + ": " + c.question);
        play (c.sound, { c.question });
        EXPECT_TRUE (answer.reply.startsWith (c.starts)) << answer.reply;
        EXPECT_TRUE (answer.reply.contains (c.names)) << answer.reply;
        EXPECT_EQ (juce::JSON::toString (host.patch()), juce::JSON::toString (loadedSound (c.sound)));
    }
}
} // namespace
} // namespace kt
