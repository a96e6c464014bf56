#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>

namespace kt::ui
{
class GraphCanvas;

enum class GraphHitKind : int32_t
{
    none = 0, nodeBody, nodeHeader, knob, inputPort, outputPort, cable, modulationCable, lane,
    modulationRing, chipKnob, stopLinking, step, stepButton, shapePalette, eqHandle, eqBand,
    eqBandType, compressorThreshold, crossover, filterResponse, filterType, sourceDisplay,
    sourceControl, bypassButton, addEffect, expressionNode, expressionSource
};
inline constexpr int graphHitKindCount = 28;

// What lies under a point: the kind, the node (-1 when not a node's) and the item in it.
struct GraphHit
{
    GraphHitKind kind = GraphHitKind::none;
    int32_t node = -1;
    int32_t item = -1;
    bool operator== (const GraphHit&) const = default;
};

// The gesture in progress.
enum GraphDragMode : int
{
    dragNone = 0, dragPan, dragMoveNode, dragMoveFx, dragKnob, dragPlug, dragModAmount, dragChipKnob,
    dragDrawSteps, dragBandHandle, dragThreshold, dragCrossover, dragFilterCurve, dragSource, dragMoveExpression
};

// One pointer gesture on the canvas, made from the Hit at the press for its DragMode and
// dropped at the release. Each gesture follows the pointer live (values through the host's live
// setter) and makes its one edit, if any, when it ends. Message thread.
class GraphGesture
{
public:
    virtual ~GraphGesture() = default;
    virtual GraphDragMode mode() const noexcept = 0;
    // The pointer moved with the button held; the position is in view pixels.
    virtual void drag (GraphCanvas& canvas, const juce::MouseEvent& e) = 0;
    // The button came up: the gesture commits what it changed, once.
    virtual void release (GraphCanvas& canvas, const juce::MouseEvent& e) = 0;
};
} // namespace kt::ui
