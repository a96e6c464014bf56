/*
 * Keeps laid-out text in a hash map and draws from it. drawText takes the font from the graphics
 * context and asks line for a layout; line and fitted each build a key from all their inputs and
 * pass find a function that runs only on a miss. Glyphs are kept at their final position, so the
 * same text in a moved box is a new entry.
 */
#include "ui/look/TextLayouts.h"

#include <juce_events/juce_events.h>

#include <cstring>

namespace kt::ui
{
namespace
{
size_t bitsOf (float value)
{
    std::uint32_t bits = 0;
    std::memcpy (&bits, &value, sizeof bits);
    return bits;
}

// Folds one value into the seed; the result depends on order, so swapping x and y normally gives
// another hash.
void mix (size_t& seed, size_t value) { seed ^= value + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2); }
} // namespace

bool TextLayouts::Key::operator== (const Key& o) const
{
    // The cheap fields first: the font's own comparison is the costly one.
    return x == o.x && y == o.y && width == o.width && height == o.height && justification == o.justification
           && isFitted == o.isFitted && maximumLines == o.maximumLines && minimumScale == o.minimumScale && useEllipses == o.useEllipses
           && text == o.text && font == o.font;
}

size_t TextLayouts::KeyHash::operator() (const Key& k) const noexcept
{
    size_t seed = (size_t) k.text.hashCode64();
    for (float v : { k.x, k.y, k.width, k.height, k.minimumScale, k.font.getHeight(), k.font.getHorizontalScale(), k.font.getExtraKerningFactor() })
        mix (seed, bitsOf (v));
    mix (seed, (size_t) k.justification);
    // Doubling leaves the lowest bit for isFitted: three fitted lines give 7, a single line from
    // line() gives 0. useEllipses is not hashed; operator== tells such keys apart.
    mix (seed, (size_t) k.maximumLines * 2 + (k.isFitted ? 1 : 0));
    mix (seed, (size_t) k.font.getStyleFlags());
    mix (seed, (size_t) k.font.getTypefaceName().hashCode64());
    return seed;
}

// The returned reference lasts until a later miss clears the full store, so use it before asking
// for another layout. With 1024 kept, the next new key empties the map and leaves one entry, while
// made goes on counting.
template <typename Make>
const juce::GlyphArrangement& TextLayouts::find (Key&& key, Make&& make)
{
    if (auto found = layouts.find (key); found != layouts.end())
        return found->second;
    if (layouts.size() >= keptLayouts)
        layouts.clear();
    ++made;
    return layouts.emplace (std::move (key), make()).first->second;
}

const juce::GlyphArrangement& TextLayouts::line (const juce::Font& font, const juce::String& text, juce::Rectangle<float> area,
                                                 juce::Justification justification, bool useEllipses)
{
    return find (Key { font, text, area.getX(), area.getY(), area.getWidth(), area.getHeight(), false, justification.getFlags(), 0, 0.0f, useEllipses },
                 [&] {
                     juce::GlyphArrangement glyphs;
                     // Laid out at the origin first, since only the width matters for cutting;
                     // justifyGlyphs then moves the glyphs into the box.
                     glyphs.addCurtailedLineOfText (font, text, 0.0f, 0.0f, area.getWidth(), useEllipses);
                     glyphs.justifyGlyphs (0, glyphs.getNumGlyphs(), area.getX(), area.getY(), area.getWidth(), area.getHeight(),
                                           justification);
                     return glyphs;
                 });
}

const juce::GlyphArrangement& TextLayouts::fitted (const juce::Font& font, const juce::String& text, juce::Rectangle<int> area,
                                                   juce::Justification justification, int maximumLines, float minimumHorizontalScale)
{
    return find (Key { font, text, (float) area.getX(), (float) area.getY(), (float) area.getWidth(), (float) area.getHeight(),
                       true, justification.getFlags(), maximumLines, minimumHorizontalScale, false },
                 [&] {
                     juce::GlyphArrangement glyphs;
                     glyphs.addFittedText (font, text, (float) area.getX(), (float) area.getY(), (float) area.getWidth(),
                                           (float) area.getHeight(), justification, maximumLines, minimumHorizontalScale);
                     return glyphs;
                 });
}

namespace
{
// Kept fonts hold their typefaces: the store goes with the framework's other caches when the
// framework shuts down, not after it.
struct Store : juce::DeletedAtShutdown
{
    TextLayouts layouts;
    // Clearing the pointer lets a later textLayouts() call create a new store instead of using the
    // deleted one.
    ~Store() override { instance() = nullptr; }
    static Store*& instance()
    {
        static Store* store = nullptr;
        return store;
    }
};
} // namespace

TextLayouts& textLayouts()
{
    auto& store = Store::instance();
    // Not deleted here: DeletedAtShutdown owns the store from its construction on.
    if (store == nullptr)
        store = new Store();
    return store->layouts;
}

void drawText (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area, juce::Justification justification,
               bool useEllipses)
{
    // The same early outs as the framework's drawText.
    if (text.isEmpty() || ! g.clipRegionIntersects (area.getSmallestIntegerContainer()))
        return;
    // Colour is not part of the key, because draw uses the context's current one; a text that only
    // changes colour reuses its layout.
    textLayouts().line (g.getCurrentFont(), text, area, justification, useEllipses).draw (g);
}

void drawText (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area, juce::Justification justification,
               bool useEllipses)
{
    drawText (g, text, area.toFloat(), justification, useEllipses);
}
} // namespace kt::ui
