#pragma once

#include <juce_graphics/juce_graphics.h>

// The editor's named colours. Every piece of editor drawing takes its colours from here, so the
// look can be changed in one place. Values are ARGB.
namespace kt::ui::palette
{
// The values, as constants for code that keeps colours as ARGB words (the graph's node model).
namespace argb
{
inline constexpr juce::uint32 window = 0xff0e0e0e;
inline constexpr juce::uint32 panel = 0xff151515;
inline constexpr juce::uint32 calloutFill = 0xff161616;
inline constexpr juce::uint32 chipPressed = 0xff1b1b1b;
inline constexpr juce::uint32 surface = 0xff1c1c1c;
inline constexpr juce::uint32 frame = 0xff232323;
inline constexpr juce::uint32 outline = 0xff2a2a2a;
inline constexpr juce::uint32 track = 0xff2a2a2a;
inline constexpr juce::uint32 edge = 0xff3a3a3a;
inline constexpr juce::uint32 dim = 0xff858585;
inline constexpr juce::uint32 chipText = 0xffc6c6c6;
inline constexpr juce::uint32 builtin = 0xffcfcfcf;
inline constexpr juce::uint32 text = 0xfff2f2f2;
inline constexpr juce::uint32 accent = 0xffffd400;
inline constexpr juce::uint32 onAccent = 0xff121000;
inline constexpr juce::uint32 red = 0xffff1f1f;
inline constexpr juce::uint32 macro = 0xffe8402f;
inline constexpr juce::uint32 blue = 0xff1f6bff;
inline constexpr juce::uint32 yellow = 0xffffd400;
inline constexpr juce::uint32 canvas = 0xff0b0b0b;
inline constexpr juce::uint32 canvasGrid = 0xff141414;
inline constexpr juce::uint32 hole = 0xff050505;
inline constexpr juce::uint32 veil = 0x9e0b0b0b;
} // namespace argb

inline const juce::Colour window { argb::window };           // editor and window background
inline const juce::Colour panel { argb::panel };             // card behind the left column, alert windows
inline const juce::Colour calloutFill { argb::calloutFill }; // call-out box fill, graph node bodies
inline const juce::Colour chipPressed { argb::chipPressed }; // base of a pressed chip
inline const juce::Colour surface { argb::surface };         // buttons, text editors, combo boxes, tooltips
inline const juce::Colour frame { argb::frame };             // card outlines, graph frames
inline const juce::Colour outline { argb::outline };         // one-unit outlines, separator lines
inline const juce::Colour track { argb::track };             // slider tracks
inline const juce::Colour edge { argb::edge };               // tooltip and call-out outlines
inline const juce::Colour dim { argb::dim };                 // secondary and disabled text
inline const juce::Colour chipText { argb::chipText };       // chip label at rest
inline const juce::Colour builtin { argb::builtin };         // built-in modulation sources, unknown roles
inline const juce::Colour text { argb::text };               // primary text
inline const juce::Colour accent { argb::accent };           // primary buttons, toggled states, caret
inline const juce::Colour onAccent { argb::onAccent };       // text drawn on the accent
inline const juce::Colour red { argb::red };                 // middle of the brand gradient, errors
inline const juce::Colour macro { argb::macro };             // macros and their modulations
inline const juce::Colour blue { argb::blue };               // end of the brand gradient
inline const juce::Colour yellow { argb::yellow };           // start of the brand gradient
inline const juce::Colour canvas { argb::canvas };           // graph background
inline const juce::Colour canvasGrid { argb::canvasGrid };   // graph grid dots
inline const juce::Colour hole { argb::hole };               // graph ports and wells
inline const juce::Colour veil { argb::veil };               // graph shade over what is not in focus
} // namespace kt::ui::palette

namespace kt::ui
{
// The colour of a module kind's role ("source", "processor", "modulator", "player", "fx");
// any other role gets a light grey.
juce::Colour roleColour (const juce::String& role);
} // namespace kt::ui
