/*
 * Keeps two fixed tables, note lengths in beats and built-in modulation sources, with look-ups
 * between names and indices. The named tables are built on first use and shared from then on.
 * Since callers hold indices, the row order is part of the contract.
 */
#include "patch/TempoDivisions.h"

#include <iterator>

namespace kt
{
const std::vector<TempoDivision>& tempoDivisions()
{
    // T is two thirds of the plain length and D one and a half times it: "1/8" is 0.5, so "1/8 T"
    // is 1/3 and "1/8 D" 0.75. Rows are not sorted by length ("1/16 D" precedes the shorter "1/8
    // T"), so a binary search on beats would fail.
    static const std::vector<TempoDivision> table {
        { "1/32", 0.125 },
        { "1/16 T", 1.0 / 6.0 },
        { "1/16", 0.25 },
        { "1/16 D", 0.375 },
        { "1/8 T", 1.0 / 3.0 },
        { "1/8", 0.5 },
        { "1/8 D", 0.75 },
        { "1/4 T", 2.0 / 3.0 },
        { "1/4", 1.0 },
        { "1/4 D", 1.5 },
        { "1/2", 2.0 },
        { "1/2 D", 3.0 },
        { "1 bar", 4.0 },
        { "2 bars", 8.0 },
        { "4 bars", 16.0 },
        { "8 bars", 32.0 },
        { "16 bars", 64.0 },
    };
    return table;
}

int divisionIndex (const juce::String& name)
{
    const auto& table = tempoDivisions();
    for (size_t i = 0; i < table.size(); ++i)
        if (table[i].name == name)
            return (int) i;
    return 0;
}

double divisionBeats (int index)
{
    // Read by modules on the audio thread: a constant copy of the beats column, so that a
    // first call there never builds the named table.
    static constexpr double beats[] = { 0.125, 1.0 / 6.0, 0.25, 0.375, 1.0 / 3.0, 0.5, 0.75, 2.0 / 3.0, 1.0,
                                        1.5,   2.0,       3.0,  4.0,   8.0,       16.0, 32.0, 64.0 };
    // Row for row the same as tempoDivisions; a change there must be made here too. Index -3 gives
    // 0.125, index 99 gives 64.
    constexpr int last = (int) std::size (beats) - 1;
    return beats[index < 0 ? 0 : index > last ? last : index];
}

juce::StringArray divisionNames()
{
    juce::StringArray names;
    for (const auto& division : tempoDivisions())
        names.add (division.name);
    return names;
}

const std::vector<BuiltinSource>& builtinSources()
{
    static const std::vector<BuiltinSource> table {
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
    return table;
}

int builtinSourceIndex (const juce::String& name)
{
    const auto& table = builtinSources();
    for (size_t i = 0; i < table.size(); ++i)
        if (table[i].name == name)
            return (int) i;
    // Not 0, which is the valid index of "velocity".
    return -1;
}
} // namespace kt
