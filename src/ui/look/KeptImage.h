#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace kt::ui
{
// A component's drawing kept in an image between repaints, redrawn only where the component was
// repainted since, while it is drawn at one device pixel per unit. At higher scales the component
// draws directly: the framework copies an image at about the same cost per pixel as a plain fill,
// so a copy of four times the pixels costs more than drawing the panel's few paths and texts.
// Invalid areas are kept at every scale, so the image is right when the scale comes back to 1.
// Message thread.
class KeptImage final : public juce::CachedComponentImage
{
public:
    explicit KeptImage (juce::Component& owner);

    void paint (juce::Graphics& g) override;
    bool invalidateAll() override;
    bool invalidate (const juce::Rectangle<int>& area) override;
    void releaseResources() override;

    // Gives the component a kept image (the component owns it).
    static void keepDrawingOf (juce::Component& component);

private:
    juce::Component& owner;
    juce::Image image;
    juce::RectangleList<int> valid;
};
} // namespace kt::ui
