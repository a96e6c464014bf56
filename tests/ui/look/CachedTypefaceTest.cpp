/*
 * Compares CachedTypeface with the plain face it wraps: same coverage and measures, but fewer
 * builds. A counting face sits between the two and shows when a request got past the cache, while
 * edge tables are flattened into lists of numbers so that they can be compared. Further tests fill
 * the store past its limit and look at the type of the shared editor faces.
 */
#include "ui/look/CachedTypeface.h"
#include "ui/look/Typefaces.h"

#include <gtest/gtest.h>

#include <vector>

namespace kt::ui
{
namespace
{
// A face that counts how often its glyph outlines are built, and otherwise is the given face.
class CountingFace : public juce::Typeface
{
public:
    // The name and style go to the base class, so a wrapper that asks this face for them gets
    // those of the real one.
    explicit CountingFace (juce::Typeface::Ptr f) : juce::Typeface (f->getName(), f->getStyle()), face (f) {}
    float getAscent() const override { return face->getAscent(); }
    float getDescent() const override { return face->getDescent(); }
    float getHeightToPointsFactor() const override { return face->getHeightToPointsFactor(); }
    float getStringWidth (const juce::String& t) override { return face->getStringWidth (t); }
    void getGlyphPositions (const juce::String& t, juce::Array<int>& g, juce::Array<float>& x) override { face->getGlyphPositions (t, g, x); }
    bool getOutlineForGlyph (int glyph, juce::Path& p) override { return face->getOutlineForGlyph (glyph, p); }
    juce::EdgeTable* getEdgeTableForGlyph (int glyph, const juce::AffineTransform& t, float h) override
    {
        // Counted before the call, so a glyph that yields no table counts as a build as well. The
        // other methods forward without counting.
        ++builds;
        return face->getEdgeTableForGlyph (glyph, t, h);
    }
    int builds = 0;

private:
    juce::Typeface::Ptr face;
};

// Every run of coverage an edge table hands the renderer, line by line.
struct Coverage
{
    std::vector<int> runs;
    // A -1 and the line number open each line's runs, so equal runs on different lines do not
    // compare as equal.
    void setEdgeTableYPos (int y) { runs.insert (runs.end(), { -1, y }); }
    void handleEdgeTablePixel (int x, int alpha) { runs.insert (runs.end(), { x, 1, alpha }); }
    // Full coverage is written as alpha 255, in the same form as the general callbacks: a full
    // pixel at 7 becomes 7, 1, 255 either way.
    void handleEdgeTablePixelFull (int x) { runs.insert (runs.end(), { x, 1, 255 }); }
    void handleEdgeTableLine (int x, int width, int alpha) { runs.insert (runs.end(), { x, width, alpha }); }
    void handleEdgeTableLineFull (int x, int width) { runs.insert (runs.end(), { x, width, 255 }); }
    void handleEdgeTableRectangle (int x, int y, int w, int h, int alpha) { runs.insert (runs.end(), { x, y, w, h, alpha }); }
    void handleEdgeTableRectangleFull (int x, int y, int w, int h) { runs.insert (runs.end(), { x, y, w, h, 255 }); }
};

std::vector<int> coverageOf (const juce::EdgeTable* table)
{
    Coverage c;
    if (table != nullptr)
    {
        const auto b = table->getMaximumBounds();
        // The bounds come first, so a table without coverage still gives four numbers and differs
        // from a null table, which gives none.
        c.runs.insert (c.runs.end(), { b.getX(), b.getY(), b.getWidth(), b.getHeight() });
        table->iterate (c);
    }
    return c.runs;
}
} // namespace

TEST (CachedTypeface, EachGlyphSizeIsBuiltOnceAndHandsOutTheSameCoverage)
{
    const auto inter = Typefaces::resource (Typefaces::interRegular);
    auto bare = juce::Typeface::createSystemTypefaceFor (inter.data, inter.size);
    // The Ptr handed to the cache owns this face through its reference count. The raw pointer is
    // only for reading the counter and must not be used once the cache is gone.
    auto* counting = new CountingFace (bare);
    CachedTypeface cached { juce::Typeface::Ptr (counting) };
    EXPECT_EQ (cached.getName(), "Inter");
    EXPECT_EQ (cached.getStyle(), "Regular");

    juce::Array<int> glyphs;
    juce::Array<float> offsets;
    bare->getGlyphPositions ("Ag ", glyphs, offsets);
    ASSERT_EQ (glyphs.size(), 3);
    auto scale = [] (float h) { return juce::AffineTransform::scale (h, h); };
    struct Case
    {
        const char* what;
        int glyph;
        float height;
        // A running total, not a count per row, so the order of the cases matters: the seven
        // requests end at four builds.
        int buildsAfter;
    };
    const Case cases[] = {
        { "A at 12", glyphs[0], 12.0f, 1 },
        { "A at 12 again: kept", glyphs[0], 12.0f, 1 },
        { "A at 12.5: another size", glyphs[0], 12.5f, 2 },
        { "g at 12", glyphs[1], 12.0f, 3 },
        { "a space has no outline", glyphs[2], 12.0f, 4 },
        { "nor the second time, and it is not built again", glyphs[2], 12.0f, 4 },
        { "A at 12 still kept", glyphs[0], 12.0f, 4 },
    };
    for (const auto& c : cases)
    {
        // The caller owns the returned table and deletes it here, so a repeated request must hand
        // out a table of its own, not the kept one.
        std::unique_ptr<juce::EdgeTable> got (cached.getEdgeTableForGlyph (c.glyph, scale (c.height), c.height));
        // Asked of the bare face directly, which leaves the counter untouched.
        std::unique_ptr<juce::EdgeTable> want (bare->getEdgeTableForGlyph (c.glyph, scale (c.height), c.height));
        EXPECT_EQ (counting->builds, c.buildsAfter) << c.what;
        EXPECT_EQ (got == nullptr, want == nullptr) << c.what;
        EXPECT_EQ (coverageOf (got.get()), coverageOf (want.get())) << c.what;
    }
    // Measures and layout are the wrapped face's.
    EXPECT_EQ (cached.getStringWidth ("Marlin"), bare->getStringWidth ("Marlin"));
    EXPECT_EQ (cached.getAscent(), bare->getAscent());
}

TEST (CachedTypeface, TheStoreStartsAgainWhenFull)
{
    const auto inter = Typefaces::resource (Typefaces::interRegular);
    CachedTypeface cached { juce::Typeface::createSystemTypefaceFor (inter.data, inter.size) };
    juce::Array<int> glyphs;
    juce::Array<float> offsets;
    cached.getGlyphPositions ("A", glyphs, offsets);
    ASSERT_EQ (glyphs.size(), 1);
    // As a zoom would: a new size at every step.
    for (size_t i = 0; i <= CachedTypeface::keptOutlines; ++i)
    {
        const float h = 4.0f + 0.01f * (float) i;
        delete cached.getEdgeTableForGlyph (glyphs[0], juce::AffineTransform::scale (h, h), h);
        ASSERT_LE (cached.outlinesKept(), CachedTypeface::keptOutlines);
    }
    EXPECT_EQ (cached.outlinesKept(), 1u);
}

TEST (CachedTypeface, TheEditorsFacesAreKept)
{
    juce::SharedResourcePointer<Typefaces> faces;
    // The cast gives null for a face that is not wrapped, and the slot number in the message tells
    // which one.
    for (int slot = 0; slot < Typefaces::numSlots; ++slot)
        EXPECT_NE (dynamic_cast<CachedTypeface*> (faces->face ((Typefaces::Slot) slot).get()), nullptr) << slot;
}
} // namespace kt::ui
