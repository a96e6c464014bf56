#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace kt
{
// The change card over the graph: what the last assistant change did, with steps further or
// back. It shows no texts yet; the hooks and the fold are here.
class DirectionCard : public juce::Component
{
public:
    DirectionCard();

    std::function<void (int)> onStep; // +1 further, -1 a little less
    std::function<void()> onUndo, onClose;
    std::function<void (bool)> onFold;

    static constexpr int titleHeight = 330;
    bool folded = false;
    bool stale = false;
    void setFolded (bool shouldFold);
};
} // namespace kt
