/*
 * Collects font settings by value: each with-method changes a copy and leaves its own object
 * alone, so calls can be chained, and toFont() turns the result into a font.
 */
#include "ui/look/FontOptions.h"

namespace kt::ui
{
FontOptions::FontOptions (juce::Typeface::Ptr face) : typeface (std::move (face))
{
    if (typeface != nullptr)
    {
        name = typeface->getName();
        style = typeface->getStyle();
    }
}

FontOptions FontOptions::withPointHeight (float points) const
{
    auto copy = *this;
    copy.pointHeight = points;
    copy.height.reset();
    return copy;
}

FontOptions FontOptions::withHeight (float newHeight) const
{
    auto copy = *this;
    copy.height = newHeight;
    // Without this reset an earlier point height would win, because toFont() looks at it first:
    // withPointHeight (12) followed by withHeight (20) would still give 12 points.
    copy.pointHeight.reset();
    return copy;
}

FontOptions FontOptions::withKerningFactor (float newKerning) const
{
    auto copy = *this;
    copy.kerning = newKerning;
    return copy;
}

juce::Font FontOptions::toFont() const
{
    juce::Font font = typeface != nullptr ? juce::Font (typeface) : juce::Font();
    if (pointHeight)
        font = font.withPointHeight (*pointHeight);
    else if (height)
        font = font.withHeight (*height);
    return font.withExtraKerningFactor (kerning);
}
} // namespace kt::ui
