/*
 * Runs tables of English and French phrases through parseTempoRequest, parseNoteName and noteAt.
 * The first takes raw text, while the two note parsers take a list already split into words plus
 * an index into it. Pitch classes count semitones up from C, so C is 0 and B is 11, and -1 means
 * that no note was found.
 */
#include "assistant/commands/TempoAndNotes.h"
#include "assistant/commands/Words.h"

#include <gtest/gtest.h>

namespace kt::commands
{
TEST (TempoAndNotes, TempoRequests)
{
    struct Case
    {
        const char* text;
        bool recognised;
        int direction;
    };
    const Case cases[] = {
        { "tempo 120", true, 0 },
        { "120 bpm", true, 0 },
        { "set the tempo to 92.5", true, 0 },
        { "tempo", false, 0 },
        { "slow down the arpeggiator", true, -1 },
        { "make the arp a little slower please", true, -1 },
        { "double time", true, 1 },
        { "Double-Time!", false, 0 }, // "!" stays on the word
        { "play it at double speed", false, 0 },
        { "faster filter", false, 0 },
        { "slower attack", false, 0 },
        { "plus lent", true, -1 },
        { "un peu plus vite", true, 1 },
        { "moins vite", true, -1 },
        { "accélère le rythme", true, 1 },
        { "halftime", true, -1 },
        { "way faster everything", true, 1 },
        { "", false, 0 },
    };
    for (const auto& c : cases)
    {
        const auto result = parseTempoRequest (juce::String::fromUTF8 (c.text));
        EXPECT_EQ (result.recognised, c.recognised) << c.text;
        // A row that is not recognised leaves its direction unchecked, so the 0 there carries no
        // expectation.
        if (c.recognised)
        {
            EXPECT_EQ (result.direction, c.direction) << c.text;
        }
    }
}

TEST (TempoAndNotes, NoteNames)
{
    struct Case
    {
        const char* words;
        int scaleIndex;
        int pitchClass;
    };
    // With a scale word at the index, the note is read from the words before it: "f sharp minor"
    // at 2 gives 5 + 1 = 6, and "c flat major" wraps from 0 down to 11. At index 0 nothing comes
    // before, so the note is the one after "in", the last such one when there are two.
    const Case cases[] = {
        { "d minor", 1, 2 },
        { "f sharp minor", 2, 6 },
        { "eb major", 1, 3 },
        { "melody in bb", 0, 10 },
        { "re mineur", 1, 2 },
        { "en si mineur", 2, 11 },
        { "la diese majeur", 2, 10 },
        { "c flat major", 2, 11 },
        { "a melody in c then in g", 0, 7 },
        { "melody in the minor", 0, -1 },
        { "minor", 0, -1 },
        { "make a melody", -1, -1 },
        { "in", 0, -1 },
        { "", 0, -1 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (parseNoteName (juce::StringArray::fromTokens (c.words, " ", ""), c.scaleIndex), c.pitchClass) << c.words;
}

TEST (TempoAndNotes, NoteAtChecksItsIndex)
{
    const auto words = juce::StringArray::fromTokens ("g sharp", " ", "");
    EXPECT_EQ (noteAt (words, 0), 8);
    EXPECT_EQ (noteAt (words, 1), -1);
    // The list holds two words, so 2 is the first index past its end.
    EXPECT_EQ (noteAt (words, 2), -1);
    EXPECT_EQ (noteAt (words, -1), -1);
    EXPECT_EQ (noteAt (juce::StringArray { "b" }, 0), 11);
    EXPECT_EQ (noteAt (juce::StringArray { "c", "flat" }, 0), 11);
    EXPECT_EQ (noteAt (juce::StringArray { "hb" }, 0), -1);
}
} // namespace kt::commands
