#pragma once

#include "ui/editor/KeyLayout.h"

#include <juce_core/juce_core.h>

#include <functional>

namespace kt::editorparts
{
class PlayingBar;
}

namespace kt::ui::keys
{
// The letters of one layout: position i of notes plays the base note + i (17 semitones from a C
// to the E above the next C); alternates holds a second letter for a position, a space where
// there is none; then the octave-down and octave-up letters. Single bytes: the "ö" of QWERTZ is
// 0xF6, the code point of the key's character.
struct LayoutKeys
{
    const char* notes;
    const char* alternates;
    char octaveDown, octaveUp;
};

// The record of a layout (QWERTY for a value outside the enumeration).
const LayoutKeys& layoutKeys (Layout layout);
// "QWERTY", "AZERTY" or "QWERTZ".
juce::String layoutName (Layout layout);
// The octave keys as the user reads them: "Z / X" for QWERTY, "W / X" AZERTY, "Y / X" QWERTZ.
juce::String keyLabel (int layout);

// Classifies one layout or locale name ("fr_CH.UTF-8", "de", "azerty"); QWERTY when nothing fits.
Layout keyboardLayoutFromName (const juce::String& name);

// Where detection looks: the system keyboard file and the environment. Tests inject both.
struct LayoutSources
{
    juce::File keyboardFile { "/etc/default/keyboard" };
    std::function<juce::String (const char*)> environment; // empty: the process environment
};
// The guess for Auto: the first XKBLAYOUT line of the keyboard file (its first layout), else
// LC_ALL, else LANG, else QWERTY.
Layout detectKeyboardLayout (const LayoutSources& sources = {});

// The help texts of the playing bar's computer-key controls for a layout.
struct HelpTexts
{
    juce::String keys, octave;
};
HelpTexts helpTexts (Layout layout);
// Writes them into the bar's Keyboard button and its two octave buttons.
void keyboardHelpText (editorparts::PlayingBar& bar, int layout);
} // namespace kt::ui::keys
