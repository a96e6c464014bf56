/*
 * Guesses the computer keyboard's layout and supplies the letters and texts that go with it.
 * Detection takes a name from the keyboard file or the environment and leaves its meaning to
 * keyboardLayoutFromName. Labels and help texts are built from the same letter records that
 * layoutKeys returns, so a changed letter shows up in them without further edits. The records are
 * constant and nothing else is kept between calls.
 */
#include "ui/editor/KeyboardLayouts.h"

#include "ui/panels/PlayingBar.h"

#include <cstdlib>

namespace kt::ui::keys
{
namespace
{
// Stored in the enumeration's order of detection results: QWERTY, AZERTY, QWERTZ.
const LayoutKeys qwertyKeys { "awsedftgyhujkolp;", "                 ", 'z', 'x' };
// Position 0 has two letters here, q and a.
const LayoutKeys azertyKeys { "qzsedftgyhujkolpm", "a                ", 'w', 'x' };
const LayoutKeys qwertzKeys { "awsedftgzhujkolp\xf6", "                ;", 'y', 'x' };

// ASCII lower case: the result must not depend on the user's locale.
juce::String asciiLower (const juce::String& text)
{
    juce::String out;
    // Only A to Z change, each to another single byte, so the result is as long as the input.
    out.preallocateBytes (text.getNumBytesAsUTF8());
    for (auto c : text)
        out += (juce::juce_wchar) (c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
    return out;
}

// The words must be in lower case: contains() minds case, and the text has been through
// asciiLower.
bool containsAny (const juce::String& text, std::initializer_list<const char*> words)
{
    for (const auto* w : words)
        if (text.contains (w))
            return true;
    return false;
}

// For ASCII letters: callers pass the octave letters and note positions 0 to 8, while the 0xF6 of
// QWERTZ sits at position 16.
juce::String upperLetter (char c)
{
    return juce::String::charToString ((juce::juce_wchar) (c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c));
}
} // namespace

const LayoutKeys& layoutKeys (Layout layout)
{
    switch (layout)
    {
        case Layout::azerty: return azertyKeys;
        case Layout::qwertz: return qwertzKeys;
        case Layout::qwerty: break;
    }
    return qwertyKeys;
}

juce::String layoutName (Layout layout)
{
    switch (layout)
    {
        case Layout::azerty: return "AZERTY";
        case Layout::qwertz: return "QWERTZ";
        case Layout::qwerty: break;
    }
    return "QWERTY";
}

juce::String keyLabel (int layout)
{
    // The cast is unchecked; layoutKeys answers a number outside the enumeration with the QWERTY
    // record.
    const auto& k = layoutKeys ((Layout) layout);
    return upperLetter (k.octaveDown) + " / " + upperLetter (k.octaveUp);
}

// The tests run from specific to general and the first hit wins, so their order is part of the
// result. Full layout names come first, then words, then two-letter codes.
Layout keyboardLayoutFromName (const juce::String& name)
{
    const auto t = asciiLower (name);
    if (t.contains ("azerty"))
        return Layout::azerty;
    if (t.contains ("qwertz"))
        return Layout::qwertz;
    if (t.contains ("qwerty"))
        return Layout::qwerty;
    // Ahead of the French tests, or "fr_CA.UTF-8" would end as AZERTY through its "fr".
    if (containsAny (t, { "canadian", "_ca", "-ca" }))
        return Layout::qwerty;
    // Ahead of "french", so that "Swiss French" gives QWERTZ.
    if (containsAny (t, { "swiss", "german", "austrian", "czech", "slovak", "hungarian", "sloven", "croatian", "bosnian",
                          "serbian-latin" }))
        return Layout::qwertz;
    if (containsAny (t, { "french", "belgian" }))
        return Layout::azerty;
    // Belarusian in Belarus; the "be" below would take it for Belgium.
    if (t.length() > 4 && t.startsWith ("be_by"))
        return Layout::qwerty;
    const auto two = t.substring (0, 2);
    // "fr_CH.UTF-8" is QWERTZ because of its "ch", "fr_FR.UTF-8" AZERTY.
    if (two == "fr" || two == "be")
        return t.contains ("ch") ? Layout::qwertz : Layout::azerty;
    // Country codes, as keyboard files use, stand beside language codes, as locales use: cz and cs
    // are both Czech.
    for (const auto* prefix : { "de", "ch", "at", "cz", "cs", "sk", "hu", "si", "sl", "hr" })
        if (two == prefix)
            return Layout::qwertz;
    return Layout::qwerty;
}

Layout detectKeyboardLayout (const LayoutSources& sources)
{
    juce::FileInputStream in (sources.keyboardFile);
    if (in.openedOk())
    {
        while (! in.isExhausted())
        {
            const auto line = in.readNextLine();
            // XKBLAYOUT="de,us" is read as de. The first such line decides even when its value is
            // empty or unknown, which gives QWERTY without a look at the environment.
            if (line.length() >= 10 && line.startsWith ("XKBLAYOUT="))
                return keyboardLayoutFromName (line.fromFirstOccurrenceOf ("=", false, false)
                                                   .removeCharacters ("\"")
                                                   .upToFirstOccurrenceOf (",", false, false));
        }
    }
    // An injected lookup replaces the process environment entirely. An unset variable becomes an
    // empty string, which the loop below skips.
    const auto variable = [&sources] (const char* name) -> juce::String {
        if (sources.environment)
            return sources.environment (name);
        const char* value = std::getenv (name);
        return value != nullptr ? juce::String::fromUTF8 (value) : juce::String();
    };
    // LC_ALL overrides LANG, as it does for locales; the first one that is not empty decides, even
    // if its name is not recognised.
    for (const auto* name : { "LC_ALL", "LANG" })
        if (const auto value = variable (name); value.isNotEmpty())
            return keyboardLayoutFromName (value);
    return Layout::qwerty;
}

HelpTexts helpTexts (Layout layout)
{
    const auto& k = layoutKeys (layout);
    // Picks letters by semitone above C: 0, 2, 4, 5 are C, D, E, F and 1, 3, 6, 8 the first four
    // black keys. QWERTY gives "A S D F" and "W E T Y", QWERTZ "W E T Z" for the black ones.
    const auto letters = [&k] (std::initializer_list<int> positions) {
        juce::StringArray out;
        for (const int p : positions)
            out.add (upperLetter (k.notes[p]));
        return out.joinIntoString (" ");
    };
    const auto label = keyLabel ((int) layout);
    HelpTexts t;
    // The ellipsis goes through fromUTF8 because a String made from a plain char pointer expects
    // ASCII.
    t.keys = "Keyboard: the computer keys play notes (" + letters ({ 0, 2, 4, 5 }) + juce::String::fromUTF8 ("\xe2\x80\xa6")
             + " white keys, " + letters ({ 1, 3, 6, 8 }) + juce::String::fromUTF8 ("\xe2\x80\xa6") + " black keys, " + label
             + " octave; " + layoutName (layout) + ", change it in Settings). Turn it off to play only from a MIDI keyboard.";
    t.octave = "Octave of the computer keys (" + label + ")";
    return t;
}

void keyboardHelpText (editorparts::PlayingBar& bar, int layout)
{
    const auto t = helpTexts ((Layout) layout);
    bar.setKeyboardHelp (t.keys, t.octave);
}
} // namespace kt::ui::keys
