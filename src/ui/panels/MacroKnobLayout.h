#pragma once

#include <juce_graphics/juce_graphics.h>

#include <functional>

namespace kt::editorparts
{
// The boxes of a used macro knob of w x h. Up to 163 wide it is compact (the dial on top, as
// large as keeps a pixel clear of the link button square, the name under it); from 164 it is
// wide (the dial at the left; the name, the linked names and the link button right of it).
struct MacroKnobLayout
{
    bool compact = true;
    juce::Rectangle<int> dial, linkButton, label, namesArea;
    juce::Rectangle<float> wheelTag; // empty when no tag is drawn
};
MacroKnobLayout macroKnobLayout (int w, int h, bool wheel, bool linking);

// The linked-names line for an area width: as many names as fit, then " +" and the rest's
// count; the first name alone for one name, else "n knobs", when nothing fits.
juce::String linkedNamesText (const juce::StringArray& names, float width, const std::function<float (const juce::String&)>& measure);
} // namespace kt::editorparts
