/*
 * Looks up a table of role names and compares the exact ARGB value: matching is by the whole,
 * case-sensitive word, so "Source", "sources" and the empty string all get the grey.
 */
#include "ui/look/Palette.h"

#include <gtest/gtest.h>

namespace kt::ui
{
TEST (RoleColour, EachRoleHasItsColourAndUnknownRolesAreGrey)
{
    const struct
    {
        const char* role;
        juce::uint32 argb;
    } cases[] = {
        { "source", 0xffffd400 },   { "processor", 0xffff2a1f }, { "modulator", 0xff1f6bff },
        { "player", 0xff1f6bff },   { "fx", 0xfff2f2f2 },        { "", 0xffcfcfcf },
        { "Source", 0xffcfcfcf },   { "effect", 0xffcfcfcf },    { "sources", 0xffcfcfcf },
    };
    for (const auto& c : cases)
        EXPECT_EQ (roleColour (c.role).getARGB(), c.argb) << c.role;
}
} // namespace kt::ui
