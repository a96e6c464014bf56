#pragma once

#include "ui/graph/GraphGesture.h"

#include <memory>

namespace kt::ui
{
// The gesture a left press on `hit` starts, or null when the press starts none (a click, or
// an instant action). Makes the gesture's undo step where it takes one at the press.
std::unique_ptr<GraphGesture> makeGesture (GraphCanvas& canvas, const GraphHit& hit, const juce::MouseEvent& e);
// The Pan gesture, for the presses that pan whatever they land on.
std::unique_ptr<GraphGesture> makePan (GraphCanvas& canvas);
} // namespace kt::ui
