/*
 * Paints a component through an off-screen image and a list of the parts of it that are up to
 * date. JUCE reports changes through the invalidate calls, which only shrink that list; the next
 * paint redraws what is missing and copies the image to the screen.
 */
#include "ui/look/KeptImage.h"

#include <algorithm>

namespace kt::ui
{
KeptImage::KeptImage (juce::Component& c) : owner (c) {}

void KeptImage::paint (juce::Graphics& g)
{
    // The small margin absorbs rounding in a scale that is meant to be 1.
    if (g.getInternalContext().getPhysicalPixelScaleFactor() > 1.001f)
    {
        owner.paintEntireComponent (g, false);
        return;
    }
    const auto bounds = owner.getLocalBounds();
    if (image.isNull() || image.getBounds() != bounds)
    {
        image = juce::Image (owner.isOpaque() ? juce::Image::RGB : juce::Image::ARGB, std::max (1, bounds.getWidth()),
                             std::max (1, bounds.getHeight()), ! owner.isOpaque());
        valid.clear();
    }
    if (! valid.containsRectangle (bounds))
    {
        juce::Graphics into (image);
        auto& context = into.getInternalContext();
        // With the valid parts clipped out, the full component paint below touches only the stale
        // ones.
        for (const auto& r : valid)
            context.excludeClipRectangle (r);
        if (! owner.isOpaque())
        {
            // What was drawn there before is replaced, not drawn over.
            context.setFill (juce::Colours::transparentBlack);
            context.fillRect (bounds, true);
            context.setFill (juce::Colours::black);
        }
        // Alpha is ignored here because the copy below applies it; otherwise it would count twice.
        owner.paintEntireComponent (into, true);
        valid = juce::RectangleList<int> (bounds);
    }
    g.setColour (juce::Colours::black.withAlpha (owner.getAlpha()));
    g.drawImageAt (image, 0, 0);
}

bool KeptImage::invalidateAll()
{
    valid.clear();
    return true;
}

bool KeptImage::invalidate (const juce::Rectangle<int>& area)
{
    valid.subtract (area);
    return true;
}

void KeptImage::releaseResources()
{
    image = {};
    valid.clear();
}

void KeptImage::keepDrawingOf (juce::Component& component)
{
    component.setCachedComponentImage (new KeptImage (component));
}
} // namespace kt::ui
