#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace kt::editorparts
{
// The patch name box of the top bar with its two step arrows. It reports clicks through its
// hooks and draws the texts its owner gives it.
class PatchSelector : public juce::Component, public juce::SettableTooltipClient
{
public:
    PatchSelector();

    std::function<void (int)> onStep; // -1 previous, +1 next patch
    std::function<void()> onOpen;     // the patch menu
    juce::String title;               // the patch name
    juce::String detail;              // where it comes from
    int hoverZone = -1;               // -1 none, 0 left arrow, 1 name, 2 right arrow

    void paint (juce::Graphics& g) override;
    void mouseMove (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;

private:
    void setHoverZone (int zone);
};
} // namespace kt::editorparts
