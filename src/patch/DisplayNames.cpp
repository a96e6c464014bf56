/*
 * Turns identifiers into the words shown on screen. displayName and paramLabel break an identifier
 * into pieces and pass them through the same abbreviation list and capitaliseWord, while
 * choiceLabel treats its entry as one piece. moduleTitle looks in a fixed table first and falls
 * back to displayName. The two tables are function-local statics, built on first use and not
 * changed afterwards.
 */
#include "patch/DisplayNames.h"
#include "patch/UnicodeText.h"

#include <map>

namespace kt
{
using juce::juce_wchar;

namespace
{
bool isDigit (juce_wchar c) { return c >= '0' && c <= '9'; }

// Beyond ASCII, a character counts as a letter when either case fold changes it, so characters
// without case do not count. The sharp s (0xdf) is listed by itself because it has no
// single-character capital.
bool isLetter (juce_wchar c)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
        return true;
    return c >= 0x80 && (foldToUpper (c) != c || foldToLower (c) != c || c == 0xdf);
}

const juce::StringArray& abbreviations()
{
    static const juce::StringArray words { "lfo", "vca", "eq", "peq", "fm", "pw", "am", "lp",
                                           "hp",  "bp",  "adsr", "bpm", "fx", "ms", "db" };
    return words;
}

bool isAbbreviation (const juce::String& word)
{
    // The list is in lower case and compared exactly, so the word is folded first: "LFO" and "lfo"
    // both match. New entries must be lower case too.
    return abbreviations().contains (toLowerCaseText (word), false);
}

const std::map<juce::String, juce::String>& kindTitles()
{
    static const std::map<juce::String, juce::String> titles {
        { "osc", "Oscillator" },   { "noise", "Noise" },        { "filter", "Filter" },
        { "drive", "Drive" },      { "vca", "VCA" },            { "ring", "Ring Mod" },
        { "comb", "Comb" },        { "string", "String" },      { "pipe", "Pipe" },
        { "resonator", "Resonator" }, { "env", "Envelope" },    { "lfo", "LFO" },
        { "ramp", "Ramp" },        { "seq", "Sequencer" },      { "shapes", "Shape Seq" },
        { "peq", "Parametric EQ" }, { "wavetable", "Wavetable" }, { "sample", "Sample" },
        { "arp", "Arpeggiator" },  { "output", "Output" },      { "chorus", "Chorus" },
        { "phaser", "Phaser" },    { "flanger", "Flanger" },    { "delay", "Delay" },
        { "reverb", "Reverb" },    { "eq", "EQ" },              { "compressor", "Compressor" },
        { "multiband", "Multiband" }, { "stereo", "Stereo View" },
    };
    return titles;
}

juce::StringArray splitNonEmpty (const juce::String& text, const char* separator)
{
    juce::StringArray pieces;
    // The empty last argument turns off quote handling, so a quote mark is an ordinary character.
    // "a__b" gives a, an empty piece and b, and the empty one is then dropped.
    pieces.addTokens (text, separator, "");
    pieces.removeEmptyStrings (false);
    return pieces;
}
} // namespace

juce::String capitaliseWord (const juce::String& word)
{
    // Returns before the pointer below could step past the terminator of an empty word.
    if (word.isEmpty())
        return {};
    if (isAbbreviation (word))
        return toUpperCaseText (word);
    auto p = word.getCharPointer();
    const auto first = p.getAndAdvance();
    return juce::String::charToString (foldToUpper (first)) + juce::String (p);
}

juce::String displayName (const juce::String& identifier)
{
    juce::String spaced;
    juce_wchar previous = 0;
    for (auto p = identifier.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        if (c == '_' || c == '-')
            spaced += ' ';
        else
        {
            // "lfo2" becomes "lfo 2", which lets capitaliseWord recognise the abbreviation. In
            // "osc12" the 2 follows a digit, so the number stays whole.
            if (isDigit (c) && isLetter (previous))
                spaced += ' ';
            spaced += juce::String::charToString (c);
        }
        previous = c;
    }

    auto pieces = splitNonEmpty (spaced, " ");
    for (auto& piece : pieces)
        piece = capitaliseWord (piece);
    return pieces.joinIntoString (" ");
}

juce::String paramLabel (const juce::String& paramId)
{
    if (paramId == "quantize")
        return "Values";

    // Digits are not split off here, unlike in displayName: "osc2_pw" becomes "Osc2 PW".
    auto pieces = splitNonEmpty (paramId.replaceCharacter ('-', '_'), "_");
    for (int i = 0; i < pieces.size(); ++i)
    {
        if (isAbbreviation (pieces[i]))
            pieces.set (i, toUpperCaseText (pieces[i]));
        else if (i == 0)
            pieces.set (i, capitaliseWord (pieces[i]));
    }
    return pieces.joinIntoString (" ");
}

juce::String choiceLabel (const juce::String& entry)
{
    if (entry == "sample_hold")
        return "S&H";
    // Must come before the digit test, which would change the case of an entry such as "1/4t".
    if (entry.isEmpty() || entry.containsChar ('/') || entry.containsChar ('.'))
        return entry;
    if (entry.containsAnyOf ("0123456789"))
        return toUpperCaseText (entry);
    return capitaliseWord (entry).replaceCharacter ('_', ' ');
}

juce::String moduleTitle (const juce::String& type)
{
    const auto& titles = kindTitles();
    // The lookup is exact, case included.
    if (const auto found = titles.find (type); found != titles.end())
        return found->second;
    return displayName (type);
}
} // namespace kt
