#pragma once

#include "ui/graph/GraphViewTransform.h"

#include "patch/ModuleDesc.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace kt::ui
{
// Where a dragged effect would stand: the chain (-1 the main one, else a send), its position
// there, the marker's two ends (canvas units) and the caption, "Delay → [Reverb] → Master".
// Copies only, so that a layout rebuilt mid-drag leaves nothing dangling.
struct GraphDropZone
{
    int send = -1;
    int index = 0;
    juce::Point<float> from, to;
    juce::String text;
};

// What the canvas shows while the module browser drags a kind over it, read-only: whether a
// drag is over the canvas, the kind (null when the description names no catalogue kind), the
// pointer (view pixels), the insertion point found for it, and the areas a kind can go to
// (canvas units) inside the canvas's bounds (view pixels).
struct DropFeedback
{
    bool over = false;
    const ModuleDesc* desc = nullptr;
    juce::Point<float> point;
    const GraphDropZone* zone = nullptr;
    juce::Rectangle<float> voiceFrame, emptyHint, effectsArea;
    juce::Rectangle<float> bounds;
};

// The drag feedback, in view pixels: the dimmed graph around the area the kind can go to, its
// caption and the insertion marker; and the outline of a node about to be dropped where no
// insertion point lies under the pointer.
void drawDropZones (juce::Graphics& g, const DropFeedback& drop, const GraphViewTransform& view);
void drawDraggedOutline (juce::Graphics& g, const DropFeedback& drop, const GraphViewTransform& view);
// The view pixels the moving part of the feedback covers (marker and caption, or outline).
juce::Rectangle<int> dropFeedbackArea (const DropFeedback& drop, const GraphViewTransform& view);
} // namespace kt::ui
