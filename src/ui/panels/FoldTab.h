#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace kt
{
// The tab that folds a side panel away and brings it back.
class FoldTab : public juce::Component, public juce::SettableTooltipClient
{
public:
    FoldTab (bool panelOnLeft, const juce::String& what);

    std::function<void()> onClick;
    const bool panelOnLeft;  // the panel it folds lies to its left
    bool folded = false;     // the panel is hidden
    bool hovered = false;
    const juce::String what; // "the modules"

    void paint (juce::Graphics& g) override;
    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
};
} // namespace kt
