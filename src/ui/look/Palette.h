#pragma once

#include <juce_graphics/juce_graphics.h>

// The editor's named colours. Every piece of editor drawing takes its colours from here, so the
// look can be changed in one place. Values are ARGB.
namespace kt::ui::palette
{
inline const juce::Colour window { 0xff0e0e0e };      // editor and window background
inline const juce::Colour panel { 0xff151515 };       // card behind the left column, alert windows
inline const juce::Colour calloutFill { 0xff161616 }; // call-out box fill
inline const juce::Colour chipPressed { 0xff1b1b1b }; // base of a pressed chip
inline const juce::Colour surface { 0xff1c1c1c };     // buttons, text editors, combo boxes, tooltips
inline const juce::Colour outline { 0xff2a2a2a };     // one-unit outlines, separator lines
inline const juce::Colour track { 0xff2a2a2a };       // slider tracks
inline const juce::Colour edge { 0xff3a3a3a };        // tooltip and call-out outlines
inline const juce::Colour dim { 0xff858585 };         // secondary and disabled text
inline const juce::Colour chipText { 0xffc6c6c6 };    // chip label at rest
inline const juce::Colour text { 0xfff2f2f2 };        // primary text
inline const juce::Colour accent { 0xffffd400 };      // primary buttons, toggled states, caret
inline const juce::Colour onAccent { 0xff121000 };    // text drawn on the accent
inline const juce::Colour red { 0xffff1f1f };         // middle of the brand gradient
inline const juce::Colour blue { 0xff1f6bff };        // end of the brand gradient
inline const juce::Colour yellow { 0xffffd400 };      // start of the brand gradient
} // namespace kt::ui::palette

namespace kt::ui
{
// The colour of a module kind's role ("source", "processor", "modulator", "player", "fx");
// any other role gets a light grey.
juce::Colour roleColour (const juce::String& role);
} // namespace kt::ui
