#pragma once

#include "ui/look/FontOptions.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <atomic>

namespace kt::ui
{
// The ten faces compiled into the editor, loaded together and shared by everything that draws
// text. Obtain it through juce::SharedResourcePointer<Typefaces>: the faces live while any
// holder does (the look and feel keeps one), and are released when the last one goes.
class Typefaces
{
public:
    enum Slot
    {
        interRegular,
        interMedium,
        interSemiBold,
        interBold,
        plexMonoRegular,
        plexMonoMedium,
        chakraPetchMedium,
        baiJamjureeSemiBold,
        jostMedium,
        jostSemiBold,
        numSlots
    };

    Typefaces();
    ~Typefaces();

    // The face of a slot; null when it could not be created from its data.
    juce::Typeface::Ptr face (Slot slot) const;

    // The compiled-in font file of a slot and its size in bytes.
    struct Resource
    {
        const void* data;
        size_t size;
        const char* fileName;
    };
    static Resource resource (Slot slot);

    // The slot that holds this face, or -1 for a face that is not one of ours.
    int slotOf (const juce::Typeface* typeface) const;

    // Whether the face draws c with a glyph of its own. Faces that are not ours count as
    // covering everything (the framework draws them as it can).
    bool covers (const juce::Typeface* typeface, juce::juce_wchar c) const;

    // How many times the faces have been loaded in this process.
    static int loadCount();

private:
    std::array<juce::Typeface::Ptr, numSlots> faces;
    static std::atomic<int> loads;

    JUCE_DECLARE_NON_COPYABLE (Typefaces)
};

// Font options on one face: its name and style, the face itself, the point height, no spacing.
// A null face gives options with an empty name and style, which make the framework's default font.
FontOptions optionsForFace (juce::Typeface::Ptr face, float pointHeight);

// Font operations. Every size is a point height (the em size).
FontOptions uiFontOfWeight (int weight, float pointHeight); // Inter: 700 Bold, >=600 SemiBold, >=500 Medium, else Regular
FontOptions regularFont (float pointHeight);                 // Inter Regular
FontOptions mediumFont (float pointHeight);                  // Inter Medium
FontOptions semiBoldFont (float pointHeight);                // Inter SemiBold
FontOptions displayFont (float pointHeight, float spacing);  // Chakra Petch Medium with extra letter spacing
FontOptions captionFont (float pointHeight);                 // Bai Jamjuree SemiBold
FontOptions uiFont (float pointHeight);                      // IBM Plex Mono Medium
FontOptions monoFont (float pointHeight);                    // IBM Plex Mono Regular
FontOptions monoRegularFont (float pointHeight);             // IBM Plex Mono Regular (same as monoFont)

// The same operations sized by the framework's font height (ascent plus descent) instead of the
// point height, for drawing code that measures its text that way.
namespace fontHeight
{
FontOptions uiFontOfWeight (int weight, float height);
FontOptions regularFont (float height);
FontOptions mediumFont (float height);
FontOptions semiBoldFont (float height);
FontOptions displayFont (float height, float spacing);
FontOptions captionFont (float height);
FontOptions uiFont (float height);
FontOptions monoFont (float height);
FontOptions monoRegularFont (float height);
} // namespace fontHeight

// Width of the text set on one line in the font, trailing spaces included; 0 for an empty text.
float textWidth (const juce::Font& font, const juce::String& text);

// A tag: a square 1.5 outline around the area and the text centred in the display face.
void drawTag (juce::Graphics& g, const juce::String& text, juce::Colour colour, juce::Rectangle<float> area);

// Draws text like Graphics::drawFittedText, in the current colour, but draws the symbols that
// our faces lack (check and cross marks, the return arrow, small triangles) as paths instead of
// the missing-glyph box.
void drawFittedText (juce::Graphics& g, const juce::String& text, const juce::Font& font,
                     juce::Rectangle<int> area, juce::Justification justification,
                     int maximumLines, float minimumHorizontalScale);

// The path drawn for a symbol character in a 1 x 1 box, with whether it is stroked (true) or
// filled; an empty path for characters that have no drawn form.
struct SymbolGlyph
{
    juce::Path path;
    bool stroked = true;
};
SymbolGlyph symbolGlyph (juce::juce_wchar c);
} // namespace kt::ui
