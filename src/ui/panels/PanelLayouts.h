#pragma once

#include <juce_graphics/juce_graphics.h>

// Pure layouts of the panels: each takes a panel's size (and what it measures) and returns its
// parts' boxes, so that the panel's paint and mouse handling read the same boxes and a table
// of sizes can check them without drawing.
namespace kt::editorparts
{
// The patch selector: a left arrow of min(width, 30), a right arrow of min(rest, 30) at the
// right end, the name between. zoneAt gives -1 outside, 0 left arrow, 1 name, 2 right arrow.
struct SelectorZones
{
    juce::Rectangle<float> left, name, right;
    int zoneAt (float x) const;
};
SelectorZones patchSelectorZones (juce::Rectangle<float> bounds);

// The status tags: a status tag of min(statusText + 18, width - pill - 22, width), a gap of
// min(rest, 8), then the PLAYING pill of min(rest, playingText + 32); one row 24 high,
// vertically centred.
struct StatusTagBoxes
{
    juce::Rectangle<float> status, pill;
};
StatusTagBoxes statusTagBoxes (juce::Rectangle<float> bounds, float statusTextWidth, float playingTextWidth);
} // namespace kt::editorparts
