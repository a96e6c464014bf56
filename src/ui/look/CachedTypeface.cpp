/*
 * Wraps a typeface and builds the rasterised outline of a glyph once for each transform and
 * height, handing out copies after that. Metrics, glyph positions and paths go straight to the
 * wrapped face, with neutral answers when there is none. The outline store is the only state that
 * changes, and both methods that touch it hold the lock.
 */
#include "ui/look/CachedTypeface.h"

namespace kt::ui
{
// The base class is initialised before the member, so the name and style are read while wrapped
// still holds the face; the move comes after.
CachedTypeface::CachedTypeface (juce::Typeface::Ptr wrapped)
    : juce::Typeface (wrapped != nullptr ? wrapped->getName() : juce::String(), wrapped != nullptr ? wrapped->getStyle() : juce::String()),
      face (std::move (wrapped))
{
}

float CachedTypeface::getAscent() const { return face != nullptr ? face->getAscent() : 0.0f; }
float CachedTypeface::getDescent() const { return face != nullptr ? face->getDescent() : 0.0f; }
float CachedTypeface::getHeightToPointsFactor() const { return face != nullptr ? face->getHeightToPointsFactor() : 1.0f; }
float CachedTypeface::getStringWidth (const juce::String& text) { return face != nullptr ? face->getStringWidth (text) : 0.0f; }

void CachedTypeface::getGlyphPositions (const juce::String& text, juce::Array<int>& glyphs, juce::Array<float>& xOffsets)
{
    if (face != nullptr)
        face->getGlyphPositions (text, glyphs, xOffsets);
}

bool CachedTypeface::getOutlineForGlyph (int glyphNumber, juce::Path& path)
{
    return face != nullptr && face->getOutlineForGlyph (glyphNumber, path);
}

bool CachedTypeface::isSuitableForFont (const juce::Font& font) const { return face == nullptr || face->isSuitableForFont (font); }
bool CachedTypeface::isHinted() const { return face != nullptr && face->isHinted(); }

juce::EdgeTable* CachedTypeface::getEdgeTableForGlyph (int glyphNumber, const juce::AffineTransform& t, float fontHeight)
{
    if (face == nullptr)
        return nullptr;
    // The key holds the whole transform, its translation included, and is compared exactly: the
    // same glyph at offsets 0 and 0.5 makes two entries.
    const Key key { glyphNumber, t.mat00, t.mat01, t.mat02, t.mat10, t.mat11, t.mat12, fontHeight };
    // Held until the copy is made, so no other thread can clear the store while found points into
    // it.
    const juce::ScopedLock held (lock);
    auto found = outlines.find (key);
    if (found == outlines.end())
    {
        // Emptied before the insert, so the store never exceeds the limit: with 4096 entries kept,
        // the next new outline leaves it with 1.
        if (outlines.size() >= keptOutlines)
            outlines.clear();
        std::unique_ptr<juce::EdgeTable> built (face->getEdgeTableForGlyph (glyphNumber, t, fontHeight));
        // The kept copy holds only the room its lines use; what the renderer gets is the same.
        if (built != nullptr)
            built->optimiseTable();
        // A null result is kept as well, so a glyph without an outline is asked for only once.
        found = outlines.emplace (key, std::move (built)).first;
    }
    // The caller owns the copy and deletes it; the kept table stays here.
    return found->second != nullptr ? new juce::EdgeTable (*found->second) : nullptr;
}

size_t CachedTypeface::outlinesKept() const
{
    const juce::ScopedLock held (lock);
    return outlines.size();
}
} // namespace kt::ui
