#include "patch/DisplayNames.h"

#include <map>

namespace kt
{
using juce::juce_wchar;

namespace
{
// Simple one-to-one case pairs: ASCII, Latin-1, Latin Extended-A, Greek and Cyrillic.
juce_wchar upperOf (juce_wchar c)
{
    if (c >= 'a' && c <= 'z')
        return (juce_wchar) (c - 32);
    if (c < 0x80)
        return c;
    if ((c >= 0xe0 && c <= 0xfe && c != 0xf7))
        return c - 32;
    if (c == 0xff)
        return 0x178;
    if (c == 0x131)
        return 'I';
    if ((c >= 0x100 && c <= 0x12f) || (c >= 0x132 && c <= 0x137) || (c >= 0x14a && c <= 0x177))
        return (c & 1) ? c - 1 : c;
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17e))
        return (c & 1) ? c : c - 1;
    if (c == 0x3c2)
        return 0x3a3;
    if (c >= 0x3b1 && c <= 0x3cb)
        return c - 32;
    switch (c)
    {
        case 0x3ac: return 0x386;
        case 0x3ad: return 0x388;
        case 0x3ae: return 0x389;
        case 0x3af: return 0x38a;
        case 0x3cc: return 0x38c;
        case 0x3cd: return 0x38e;
        case 0x3ce: return 0x38f;
        default: break;
    }
    if (c >= 0x430 && c <= 0x44f)
        return c - 32;
    if (c >= 0x450 && c <= 0x45f)
        return c - 80;
    return c;
}

juce_wchar lowerOf (juce_wchar c)
{
    if (c >= 'A' && c <= 'Z')
        return c + 32;
    if (c < 0x80)
        return c;
    if (c >= 0xc0 && c <= 0xde && c != 0xd7)
        return c + 32;
    if (c == 0x178)
        return 0xff;
    if (c == 0x130)
        return 'i';
    if ((c >= 0x100 && c <= 0x12f) || (c >= 0x132 && c <= 0x137) || (c >= 0x14a && c <= 0x177))
        return (c & 1) ? c : c + 1;
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17e))
        return (c & 1) ? c + 1 : c;
    if (c >= 0x391 && c <= 0x3ab && c != 0x3a2)
        return c + 32;
    switch (c)
    {
        case 0x386: return 0x3ac;
        case 0x388: return 0x3ad;
        case 0x389: return 0x3ae;
        case 0x38a: return 0x3af;
        case 0x38c: return 0x3cc;
        case 0x38e: return 0x3cd;
        case 0x38f: return 0x3ce;
        default: break;
    }
    if (c >= 0x410 && c <= 0x42f)
        return c + 32;
    if (c >= 0x400 && c <= 0x40f)
        return c + 80;
    return c;
}

juce::String mapCase (const juce::String& text, juce_wchar (*map) (juce_wchar))
{
    juce::String result;
    result.preallocateBytes (text.getNumBytesAsUTF8());
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
        result += juce::String::charToString (map (p.getAndAdvance()));
    return result;
}

juce::String toUpper (const juce::String& text) { return mapCase (text, upperOf); }
juce::String toLower (const juce::String& text) { return mapCase (text, lowerOf); }

bool isDigit (juce_wchar c) { return c >= '0' && c <= '9'; }

bool isLetter (juce_wchar c)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
        return true;
    return c >= 0x80 && (upperOf (c) != c || lowerOf (c) != c || c == 0xdf);
}

const juce::StringArray& abbreviations()
{
    static const juce::StringArray words { "lfo", "vca", "eq", "peq", "fm", "pw", "am", "lp",
                                           "hp",  "bp",  "adsr", "bpm", "fx", "ms", "db" };
    return words;
}

bool isAbbreviation (const juce::String& word)
{
    return abbreviations().contains (toLower (word), false);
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
    pieces.addTokens (text, separator, "");
    pieces.removeEmptyStrings (false);
    return pieces;
}
} // namespace

juce::String capitaliseWord (const juce::String& word)
{
    if (word.isEmpty())
        return {};
    if (isAbbreviation (word))
        return toUpper (word);
    auto p = word.getCharPointer();
    const auto first = p.getAndAdvance();
    return juce::String::charToString (upperOf (first)) + juce::String (p);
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

    auto pieces = splitNonEmpty (paramId.replaceCharacter ('-', '_'), "_");
    for (int i = 0; i < pieces.size(); ++i)
    {
        if (isAbbreviation (pieces[i]))
            pieces.set (i, toUpper (pieces[i]));
        else if (i == 0)
            pieces.set (i, capitaliseWord (pieces[i]));
    }
    return pieces.joinIntoString (" ");
}

juce::String choiceLabel (const juce::String& entry)
{
    if (entry == "sample_hold")
        return "S&H";
    if (entry.isEmpty() || entry.containsChar ('/') || entry.containsChar ('.'))
        return entry;
    if (entry.containsAnyOf ("0123456789"))
        return toUpper (entry);
    return capitaliseWord (entry).replaceCharacter ('_', ' ');
}

juce::String moduleTitle (const juce::String& type)
{
    const auto& titles = kindTitles();
    if (const auto found = titles.find (type); found != titles.end())
        return found->second;
    return displayName (type);
}
} // namespace kt
