#pragma once

#include <juce_graphics/juce_graphics.h>

#include <unordered_map>

namespace kt::ui
{
// The editor's texts laid out once and drawn from the kept layout on later repaints. The
// framework keeps the last 128 lines Graphics::drawText laid out, behind a lookup that compares
// whole fonts; a full repaint of the editor draws more lines than that, so every line was laid
// out again on every repaint. A layout here depends only on its inputs (font, text, box and
// placement), so a kept one draws exactly the pixels a fresh one would.
// Message thread only, like all painting.
class TextLayouts
{
public:
    // One line as Graphics::drawText sets it: cut to the box's width (ending in an ellipsis if
    // asked), then placed in the box.
    const juce::GlyphArrangement& line (const juce::Font& font, const juce::String& text, juce::Rectangle<float> area,
                                        juce::Justification justification, bool useEllipses);
    // Up to maximumLines lines as GlyphArrangement::addFittedText sets them.
    const juce::GlyphArrangement& fitted (const juce::Font& font, const juce::String& text, juce::Rectangle<int> area,
                                          juce::Justification justification, int maximumLines, float minimumHorizontalScale);

    // How many layouts are kept; past this many the store starts again (a resize that moves every
    // box, or a scrolled list, would otherwise keep every position ever drawn).
    static constexpr size_t keptLayouts = 1024;
    size_t layoutsKept() const { return layouts.size(); }
    size_t layoutsMade() const { return made; }

private:
    struct Key
    {
        juce::Font font;
        juce::String text;
        float x, y, width, height;
        bool isFitted;
        int justification, maximumLines;
        float minimumScale;
        bool useEllipses;
        bool operator== (const Key& other) const;
    };
    struct KeyHash
    {
        size_t operator() (const Key& key) const noexcept;
    };
    template <typename Make>
    const juce::GlyphArrangement& find (Key&& key, Make&& make);

    std::unordered_map<Key, juce::GlyphArrangement, KeyHash> layouts;
    size_t made = 0;
};

// The editor's one store of layouts.
TextLayouts& textLayouts();

// Graphics::drawText in the current font and colour, from a kept layout.
void drawText (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area, juce::Justification justification,
               bool useEllipses = true);
void drawText (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area, juce::Justification justification,
               bool useEllipses = true);
} // namespace kt::ui
