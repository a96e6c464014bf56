/*
 * Pins the tables of tempo divisions and built-in modulation sources, along with the lookups that
 * turn names into indices and indices into beats. Row order matters because a row's position is
 * its index. The two name lookups differ on failure: an unknown division becomes index 0, an
 * unknown source becomes -1.
 */
#include "patch/TempoDivisions.h"

#include <gtest/gtest.h>

TEST (Tempo, DivisionTable)
{
    struct Row { const char* name; double beats; };
    // Beats are quarter notes: T takes two thirds of the plain length (1/8 T = 0.5 * 2/3 = 1/3), D
    // one and a half times (1/8 D = 0.75), and a bar is 4. Rows are not sorted by length: 1/16 D
    // (0.375) comes before 1/8 T (0.333).
    const Row rows[] = {
        { "1/32", 0.125 },  { "1/16 T", 1.0 / 6.0 }, { "1/16", 0.25 },  { "1/16 D", 0.375 },
        { "1/8 T", 1.0 / 3.0 }, { "1/8", 0.5 },      { "1/8 D", 0.75 }, { "1/4 T", 2.0 / 3.0 },
        { "1/4", 1.0 },     { "1/4 D", 1.5 },        { "1/2", 2.0 },    { "1/2 D", 3.0 },
        { "1 bar", 4.0 },   { "2 bars", 8.0 },       { "4 bars", 16.0 }, { "8 bars", 32.0 },
        { "16 bars", 64.0 },
    };
    const auto& table = kt::tempoDivisions();
    // Has to stop the test on a mismatch, since the loop below runs over the table and indexes
    // rows with the same i.
    ASSERT_EQ (table.size(), std::size (rows));
    const auto names = kt::divisionNames();
    ASSERT_EQ (names.size(), (int) std::size (rows));
    for (size_t i = 0; i < table.size(); ++i)
    {
        EXPECT_EQ (table[i].name, rows[i].name);
        EXPECT_EQ (table[i].beats, rows[i].beats) << rows[i].name;
        EXPECT_EQ (names[(int) i], rows[i].name);
        EXPECT_EQ (kt::divisionIndex (rows[i].name), (int) i);
        EXPECT_EQ (kt::divisionBeats ((int) i), rows[i].beats) << rows[i].name;
    }
}

TEST (Tempo, LookupsFallBackOrClamp)
{
    struct NameCase { const char* name; int index; };
    // Names match exactly, including case and spaces, so "1/8d" and "1/16 " fall back to 0. That
    // is also the index of "1/32", so the result alone does not tell a failed lookup from a real
    // one.
    const NameCase names[] = {
        { "1/8 D", 6 }, { "4 bars", 14 }, { "1/16", 2 }, { "16 bars", 16 },
        { "1/64", 0 },  { "1/8d", 0 },    { "1/8 d", 0 }, { "", 0 }, { "1/16 ", 0 },
    };
    for (const auto& c : names)
        EXPECT_EQ (kt::divisionIndex (c.name), c.index) << c.name;

    struct BeatCase { int index; double beats; };
    // Indices outside 0 to 16 are clamped to the nearest end: -1 gives the first row's 0.125 and
    // 17 the last row's 64.
    const BeatCase beats[] = {
        { -1, 0.125 }, { -1000, 0.125 }, { 0, 0.125 }, { 12, 4.0 }, { 16, 64.0 }, { 17, 64.0 }, { 40, 64.0 },
    };
    for (const auto& c : beats)
        EXPECT_EQ (kt::divisionBeats (c.index), c.beats) << c.index;
}

TEST (Tempo, BuiltinSources)
{
    struct Row { const char* name; const char* range; const char* help; };
    // Range and help are compared word for word, so rewording a text in the table means changing
    // it here too.
    const Row rows[] = {
        { "velocity", "0..1", "Note velocity (how hard the key was hit)." },
        { "key", "octaves", "Note position relative to C4 (C5 = 1, C3 = -1)." },
        { "random", "-1..1", "A random value drawn at each note (analog-style variation)." },
        { "modwheel", "0..1", "Modulation wheel (MIDI CC1)." },
        { "gate", "0 or 1", "1 while the key is held, 0 after release." },
        { "aftertouch", "0..1", "How hard the key is pressed once down (channel or polyphonic aftertouch)." },
        { "expression", "0..1", "Expression pedal (MIDI CC11); 1 when none is plugged in." },
        { "breath", "0..1", "Breath controller (MIDI CC2): blow harder, the value rises." },
        { "bend", "-1..1", "The pitch-bend wheel, as a source (the voice's pitch still bends by the bend range)." },
    };
    const auto& table = kt::builtinSources();
    ASSERT_EQ (table.size(), std::size (rows));
    for (size_t i = 0; i < table.size(); ++i)
    {
        EXPECT_EQ (table[i].name, rows[i].name);
        EXPECT_EQ (table[i].range, rows[i].range);
        EXPECT_EQ (table[i].help, rows[i].help);
        EXPECT_EQ (kt::builtinSourceIndex (rows[i].name), (int) i);
    }

    const char* unknown[] = { "Gate", "mod wheel", "", "velocity ", "lfo" };
    for (auto* name : unknown)
        EXPECT_EQ (kt::builtinSourceIndex (name), -1) << name;
}
