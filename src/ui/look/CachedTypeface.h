#pragma once

#include <juce_graphics/juce_graphics.h>

#include <map>
#include <memory>
#include <tuple>

namespace kt::ui
{
// One of the editor's faces with the rasterised outline of each glyph kept per size. The
// framework's renderer keeps a small cache of glyph outlines of its own, which a full repaint of
// the editor overruns (it settles at one miss in three); every miss builds the glyph's outline
// again from its curves. This face hands out a copy of the outline it built the first time, so
// the pixels are the same and only the building is saved. Everything else is the wrapped face's.
// Any thread (the renderer asks from whichever thread draws).
class CachedTypeface : public juce::Typeface
{
public:
    explicit CachedTypeface (juce::Typeface::Ptr face);

    float getAscent() const override;
    float getDescent() const override;
    float getHeightToPointsFactor() const override;
    float getStringWidth (const juce::String& text) override;
    void getGlyphPositions (const juce::String& text, juce::Array<int>& glyphs, juce::Array<float>& xOffsets) override;
    bool getOutlineForGlyph (int glyphNumber, juce::Path& path) override;
    juce::EdgeTable* getEdgeTableForGlyph (int glyphNumber, const juce::AffineTransform& transform, float fontHeight) override;
    bool isSuitableForFont (const juce::Font& font) const override;
    bool isHinted() const override;

    // How many outlines are kept; past this many the store starts again (a zoom that moves
    // through many sizes would otherwise keep them all).
    static constexpr size_t keptOutlines = 4096;
    size_t outlinesKept() const;

private:
    using Key = std::tuple<int, float, float, float, float, float, float, float>;
    juce::Typeface::Ptr face;
    mutable juce::CriticalSection lock;
    std::map<Key, std::unique_ptr<juce::EdgeTable>> outlines; // null: the glyph has no outline
};
} // namespace kt::ui
