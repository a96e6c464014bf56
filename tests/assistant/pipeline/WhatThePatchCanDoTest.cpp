#include "BankConversation.h"

#include <cmath>

// Requests for something the loaded patch can do, read on the part that does it: a quality added
// by its name ("add a growl"), run through the whole pipeline on factory sounds.

namespace kt
{
namespace
{
using test::loadedSound;
using test::modulesOfType;

using WhatThePatchCanDo = test::BankConversation;

// "add a growl" is more of the quality the word names, as "more growl" is: never a refusal for
// want of a part called so.
TEST_F (WhatThePatchCanDo, AQualityAddedByNameIsMoreOfIt)
{
    struct Case
    {
        const char* sound;
        const char* request;
        const char* title; // of the card
    };
    const Case cases[] = {
        { "reed_clarinet", "add a growl", "Dirtier" },
        { "brass_section", "add some growl", "Dirtier" },
        { "brass_section", "add a little buzz", "Dirtier" },
        { "warm_pad", "add some edge", "Harsher" },
        { "brass_section", "add a bit of warmth", "Warmer" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sound) + ": " + c.request);
        play (c.sound, { c.request });
        ASSERT_TRUE (answer.handled) << answer.reply;
        EXPECT_EQ (host.record.title, juce::String (c.title));
    }
    // Adding a part by its own name still adds that part.
    play ("brass_section", { "add a chorus" });
    EXPECT_EQ (modulesOfType (host.patch(), "chorus") + (int) host.patch().getProperty ("fx", {}).size(),
               modulesOfType (loadedSound ("brass_section"), "chorus") + (int) loadedSound ("brass_section").getProperty ("fx", {}).size() + 1)
        << answer.reply;
}
} // namespace
} // namespace kt
