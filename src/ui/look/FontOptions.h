#pragma once

#include <juce_graphics/juce_graphics.h>

#include <optional>

namespace kt::ui
{
// How to make a font: one face, a size and the extra letter spacing. The size is held either as
// a point height (the em size, what the editor's own sizes mean) or as the framework's font
// height (ascent plus descent); the font is made from these options at the point of use.
class FontOptions
{
public:
    FontOptions() = default;
    explicit FontOptions (juce::Typeface::Ptr face);

    FontOptions withPointHeight (float points) const;
    FontOptions withHeight (float height) const;
    FontOptions withKerningFactor (float kerning) const;

    const juce::String& getName() const { return name; }
    const juce::String& getStyle() const { return style; }
    const juce::Typeface::Ptr& getTypeface() const { return typeface; }
    // The size that was set, in its own form; the other form reads empty.
    std::optional<float> getPointHeight() const { return pointHeight; }
    std::optional<float> getHeight() const { return height; }
    float getKerningFactor() const { return kerning; }

    // The font: the face (or the framework's default face when there is none), sized by the
    // point height through the face's own metrics, or by the font height, then the spacing.
    juce::Font toFont() const;
    operator juce::Font() const { return toFont(); }

private:
    juce::String name, style;
    juce::Typeface::Ptr typeface;
    std::optional<float> pointHeight, height;
    float kerning = 0.0f;
};
} // namespace kt::ui
