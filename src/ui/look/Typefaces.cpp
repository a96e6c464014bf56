/*
 * Turns the compiled-in font files into shared typefaces, and builds the interface's font options,
 * text measuring and text drawing on them. A request for a font goes from a role or weight to a
 * slot, from the slot to a face in the shared holder, and from the face to options of a given
 * size. The holder is counted by its users, so the faces are loaded with the first one and
 * released with the last. Drawing takes finished line layouts and decides glyph by glyph whether
 * the font draws the character or a small path stands in for it.
 */
#include "ui/look/Typefaces.h"

#include "FontData.h"
#include "ui/look/CachedTypeface.h"
#include "ui/look/FontTables.h"
#include "ui/look/TextLayouts.h"

namespace kt::ui
{
// Counts finished runs of the constructor, not faces: a run adds one even if some faces could not
// be created. It is atomic because the faces may be loaded on another thread than the one that
// reads the count.
std::atomic<int> Typefaces::loads { 0 };

// The bytes are compiled into the program, so the pointer stays valid while the program runs and
// the caller has nothing to free.
Typefaces::Resource Typefaces::resource (Slot slot)
{
    switch (slot)
    {
        case interRegular: return { FontData::InterRegular_ttf, (size_t) FontData::InterRegular_ttfSize, "Inter-Regular.ttf" };
        case interMedium: return { FontData::InterMedium_ttf, (size_t) FontData::InterMedium_ttfSize, "Inter-Medium.ttf" };
        case interSemiBold: return { FontData::InterSemiBold_ttf, (size_t) FontData::InterSemiBold_ttfSize, "Inter-SemiBold.ttf" };
        case interBold: return { FontData::InterBold_ttf, (size_t) FontData::InterBold_ttfSize, "Inter-Bold.ttf" };
        case plexMonoRegular: return { FontData::IBMPlexMonoRegular_ttf, (size_t) FontData::IBMPlexMonoRegular_ttfSize, "IBMPlexMono-Regular.ttf" };
        case plexMonoMedium: return { FontData::IBMPlexMonoMedium_ttf, (size_t) FontData::IBMPlexMonoMedium_ttfSize, "IBMPlexMono-Medium.ttf" };
        case chakraPetchMedium: return { FontData::ChakraPetchMedium_ttf, (size_t) FontData::ChakraPetchMedium_ttfSize, "ChakraPetch-Medium.ttf" };
        case baiJamjureeSemiBold: return { FontData::BaiJamjureeSemiBold_ttf, (size_t) FontData::BaiJamjureeSemiBold_ttfSize, "BaiJamjuree-SemiBold.ttf" };
        case jostMedium: return { FontData::JostMedium_ttf, (size_t) FontData::JostMedium_ttfSize, "Jost-Medium.ttf" };
        case jostSemiBold: return { FontData::JostSemiBold_ttf, (size_t) FontData::JostSemiBold_ttfSize, "Jost-SemiBold.ttf" };
        // Named here instead of being covered by a default, so that a compiler that checks enum
        // switches can point to a new slot without data. It leads to the empty resource below.
        case numSlots: break;
    }
    return { nullptr, 0, "" };
}

// A face that cannot be created leaves its entry null and the loop goes on, so one bad font file
// does not cost the others. Callers of face() must therefore expect null.
Typefaces::Typefaces()
{
    for (int slot = 0; slot < numSlots; ++slot)
    {
        const auto r = resource ((Slot) slot);
        // The framework's face is moved into a CachedTypeface, so what the slots hand out is that
        // wrapper.
        if (auto face = juce::Typeface::createSystemTypefaceFor (r.data, r.size))
            faces[(size_t) slot] = new CachedTypeface (std::move (face));
    }
    ++loads;
}

Typefaces::~Typefaces()
{
    // The test lowers the counter before the body runs: from ten slots the body sees 9 first and 0
    // last, the reverse of loading. Only this object's references go; a font that still holds a
    // face keeps it alive.
    for (int slot = numSlots; --slot >= 0;)
        faces[(size_t) slot] = nullptr;
}

// The range test also catches numSlots itself, which is a valid enum value but lies one past the
// end of the array.
juce::Typeface::Ptr Typefaces::face (Slot slot) const
{
    return slot >= 0 && slot < numSlots ? faces[(size_t) slot] : nullptr;
}

// Slots whose face failed to load are skipped, so a returned slot has a face. The first match in
// slot order wins.
int Typefaces::slotOf (const juce::Typeface* typeface) const
{
    if (typeface == nullptr)
        return -1;
    // By family and style rather than by identity: fonts made while another holder lived carry
    // faces of an earlier load.
    for (int slot = 0; slot < numSlots; ++slot)
        if (const auto& face = faces[(size_t) slot];
            face != nullptr && face->getName() == typeface->getName() && face->getStyle() == typeface->getStyle())
            return slot;
    return -1;
}

// Reads the compiled-in file's tables instead of asking the face, so the answer is the same for
// faces of different loads. A null typeface has no slot and so counts as covering.
bool Typefaces::covers (const juce::Typeface* typeface, juce::juce_wchar c) const
{
    const auto slot = slotOf (typeface);
    if (slot < 0)
        return true;
    const auto r = resource ((Slot) slot);
    return fontTables::coversCharacter (r.data, r.size, c);
}

int Typefaces::loadCount() { return loads.load(); }

FontOptions optionsForFace (juce::Typeface::Ptr face, float pointHeight)
{
    return FontOptions (std::move (face)).withPointHeight (pointHeight);
}

namespace
{
// The role and weight functions below all end here. When nobody else holds the faces, a single
// call loads all ten and drops them again, so a holder that lives longer is what keeps these
// functions cheap.
FontOptions fromSlot (Typefaces::Slot slot, float pointHeight)
{
    // A local holder keeps the faces loaded while the options are made; the options hold the
    // face itself afterwards.
    juce::SharedResourcePointer<Typefaces> holder;
    return optionsForFace (holder->face (slot), pointHeight);
}

// Only exactly 700 selects Bold. Other weights go down the thresholds: 800 and 650 give SemiBold,
// 550 gives Medium and 450 gives Regular.
Typefaces::Slot interSlotForWeight (int weight)
{
    if (weight == 700)
        return Typefaces::interBold;
    if (weight >= 600)
        return Typefaces::interSemiBold;
    if (weight >= 500)
        return Typefaces::interMedium;
    return Typefaces::interRegular;
}

// Overrides the size set before. The fontHeight functions pass their number twice, first as a
// provisional point height and then here, where it takes effect as the font height.
FontOptions byHeight (const FontOptions& options, float height) { return options.withHeight (height); }
} // namespace

FontOptions uiFontOfWeight (int weight, float pointHeight) { return fromSlot (interSlotForWeight (weight), pointHeight); }
FontOptions regularFont (float pointHeight) { return uiFontOfWeight (400, pointHeight); }
FontOptions mediumFont (float pointHeight) { return uiFontOfWeight (500, pointHeight); }
FontOptions semiBoldFont (float pointHeight) { return uiFontOfWeight (600, pointHeight); }
// The spacing is a fraction of the font's height, not a distance, so it grows with the text.
FontOptions displayFont (float pointHeight, float spacing)
{
    return fromSlot (Typefaces::chakraPetchMedium, pointHeight).withKerningFactor (spacing);
}
FontOptions captionFont (float pointHeight) { return fromSlot (Typefaces::baiJamjureeSemiBold, pointHeight); }
FontOptions uiFont (float pointHeight) { return fromSlot (Typefaces::plexMonoMedium, pointHeight); }
FontOptions monoFont (float pointHeight) { return fromSlot (Typefaces::plexMonoRegular, pointHeight); }
FontOptions monoRegularFont (float pointHeight) { return monoFont (pointHeight); }

namespace fontHeight
{
// The ui:: prefix matters in this group: without it the name would resolve to the function in this
// namespace, which would then call itself without end.
FontOptions uiFontOfWeight (int weight, float height) { return byHeight (ui::uiFontOfWeight (weight, height), height); }
FontOptions regularFont (float height) { return byHeight (ui::regularFont (height), height); }
FontOptions mediumFont (float height) { return byHeight (ui::mediumFont (height), height); }
FontOptions semiBoldFont (float height) { return byHeight (ui::semiBoldFont (height), height); }
FontOptions displayFont (float height, float spacing) { return byHeight (ui::displayFont (height, spacing), height); }
FontOptions captionFont (float height) { return byHeight (ui::captionFont (height), height); }
FontOptions uiFont (float height) { return byHeight (ui::uiFont (height), height); }
FontOptions monoFont (float height) { return byHeight (ui::monoFont (height), height); }
FontOptions monoRegularFont (float height) { return byHeight (ui::monoRegularFont (height), height); }
} // namespace fontHeight

float textWidth (const juce::Font& font, const juce::String& text)
{
    if (text.isEmpty())
        return 0.0f;
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, text, 0.0f, 0.0f);
    // A count of -1 takes in all glyphs, and true includes whitespace, without which trailing
    // spaces would drop out of the width.
    return glyphs.getBoundingBox (0, -1, true).getWidth();
}

void drawTag (juce::Graphics& g, const juce::String& text, juce::Colour colour, juce::Rectangle<float> area)
{
    g.setColour (colour);
    // The line is centred on the inset rectangle, so it runs along the area's own edge.
    juce::Path outline;
    // The inset of 0.75 is half the line: an area 60 wide gives a rectangle 58.5 wide, whose
    // stroke spans the full 60. An area smaller than the line gives zero, not a negative size.
    outline.addRectangle (area.getX() + 0.75f, area.getY() + 0.75f, juce::jmax (0.0f, area.getWidth() - 1.5f),
                          juce::jmax (0.0f, area.getHeight() - 1.5f));
    g.strokePath (outline, juce::PathStrokeType (1.5f, juce::PathStrokeType::mitered, juce::PathStrokeType::square));
    const juce::Font font = displayFont (13.0f, 0.06f);
    // Nine units stay free on both sides: an area at x 10 and 60 wide puts the text at 19 with a
    // width of 42.
    const juce::Rectangle<int> textArea (juce::roundToInt (area.getX() + 9.0f), juce::roundToInt (area.getY()),
                                         juce::roundToInt (juce::jmax (0.0f, area.getWidth() - 18.0f)),
                                         juce::roundToInt (area.getHeight()));
    drawFittedText (g, text, font, textArea, juce::Justification::centred, 1, 0.8f);
}

// Coordinates run from 0 to 1 with y pointing down, so the check mark's lowest point is its middle
// one, at 0.82.
SymbolGlyph symbolGlyph (juce::juce_wchar c)
{
    SymbolGlyph s;
    auto& p = s.path;
    switch (c)
    {
        case 0x2713: // check mark
            p.startNewSubPath (0.12f, 0.55f);
            p.lineTo (0.4f, 0.82f);
            p.lineTo (0.88f, 0.22f);
            break;
        case 0x2717: // ballot cross
            p.startNewSubPath (0.18f, 0.2f);
            p.lineTo (0.82f, 0.84f);
            p.startNewSubPath (0.82f, 0.2f);
            p.lineTo (0.18f, 0.84f);
            break;
        case 0x21b3: // down, then right
            p.startNewSubPath (0.22f, 0.12f);
            p.lineTo (0.22f, 0.7f);
            p.lineTo (0.88f, 0.7f);
            // The arrow head is a sub-path of its own that passes through the end of the shaft,
            // (0.88, 0.7), so the two meet at the tip.
            p.startNewSubPath (0.66f, 0.48f);
            p.lineTo (0.88f, 0.7f);
            p.lineTo (0.66f, 0.92f);
            break;
        case 0x25be: // small down triangle
            p.addTriangle (0.2f, 0.38f, 0.8f, 0.38f, 0.5f, 0.76f);
            // The triangles are closed shapes and are filled; the open lines above keep the
            // default of being stroked.
            s.stroked = false;
            break;
        case 0x25b4: // small up triangle
            p.addTriangle (0.2f, 0.76f, 0.8f, 0.76f, 0.5f, 0.38f);
            s.stroked = false;
            break;
        default: break;
    }
    return s;
}

void drawFittedText (juce::Graphics& g, const juce::String& text, const juce::Font& font,
                     juce::Rectangle<int> area, juce::Justification justification,
                     int maximumLines, float minimumHorizontalScale)
{
    // Tested before the layout is fetched, so text outside the region being repainted costs almost
    // nothing.
    if (text.isEmpty() || area.isEmpty() || ! g.clipRegionIntersects (area))
        return;
    const auto& glyphs = textLayouts().fitted (font, text, area, justification, maximumLines, minimumHorizontalScale);

    juce::SharedResourcePointer<Typefaces> faces;
    for (const auto& glyph : glyphs)
    {
        const auto c = glyph.getCharacter();
        // Characters below 0x80 are taken as covered without looking into the font tables, which
        // keeps plain text quick.
        if (c < 0x80 || faces->covers (font.getTypefacePtr().get(), c))
        {
            glyph.draw (g);
            continue;
        }
        const auto symbol = symbolGlyph (c);
        // Neither the face nor symbolGlyph() has a form for this character, so the framework's own
        // glyph is drawn after all.
        if (symbol.path.isEmpty())
        {
            glyph.draw (g);
            continue;
        }
        // A square of cap height resting on the baseline, centred on the glyph's advance.
        const float size = (glyph.getBaselineY() - glyph.getTop()) * 0.8f;
        // With a baseline at 20, a top at 10 and a glyph from 30 to 40, size is 8, the centre is
        // 35 and the box starts at (31, 12).
        const float centreX = glyph.getLeft() + (glyph.getRight() - glyph.getLeft()) * 0.5f;
        const auto box = juce::Rectangle<float> (centreX - size * 0.5f, glyph.getBaselineY() - size, size, size);
        auto path = symbol.path;
        // Scaling has to come before moving, or the offset would be scaled as well. At size 8 in a
        // box starting at y 12, a path point at 0.82 lands at 18.56.
        path.applyTransform (juce::AffineTransform::scale (size).translated (box.getX(), box.getY()));
        // The line is 0.12 of the size but at least 1: size 20 gives 2.4, while size 8 would give
        // 0.96 and is raised to 1.
        if (symbol.stroked)
            g.strokePath (path, juce::PathStrokeType (juce::jmax (1.0f, size * 0.12f), juce::PathStrokeType::curved,
                                                      juce::PathStrokeType::rounded));
        else
            g.fillPath (path);
    }
}
} // namespace kt::ui
