#pragma once

#include "GraphTestSupport.h"

#include "core/DisplaySnapshot.h"
#include "patch/ModuleDesc.h"
#include "ui/graph/GraphPaint.h"
#include "ui/look/Typefaces.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>

namespace kt::test
{
// Fills the engine's live view with fixed values: a monitored voice at A4, every module half
// way through its picture, resonances, meters and a sine on every scope ring.
inline void fillSnapshot (DisplaySnapshot& d, int scopeKeys = 16)
{
    d.allocateScopeRings();
    d.voiceActive.store (1);
    d.noteHz.store (440.0f);
    for (int m = 0; m < DisplaySnapshot::maxModules; ++m)
    {
        d.moduleOutput[m].store (0.5f);
        d.displayA[m].store (0.5f);
        d.displayB[m].store (-1.0f);
        d.currentStep[m].store (2);
        d.modeCount[m].store (4);
        for (int k = 0; k < DisplaySnapshot::maxModes; ++k)
        {
            d.modeHz[m][k].store (440.0f * (float) (k + 1));
            d.modeGain[m][k].store (0.5f / (float) (k + 1));
        }
        for (int k = 0; k < DisplaySnapshot::maxMeters; ++k)
            d.fxMeters[m][k].store (-6.0f);
    }
    for (int s = 0; s < DisplaySnapshot::scopeCount && s < scopeKeys; ++s)
    {
        auto& scope = d.scopes[s];
        scope.owner.store (s < 8 ? s : 1000 + (s - 8));
        for (int i = 0; i < DisplaySnapshot::ringSize; ++i)
            scope.push (0.6f * (float) std::sin (2.0 * 3.141592653589793 * 440.0 * i / 48000.0));
    }
}

// One module of every kind: the voice kinds in the voice, the effect kinds in the master chain.
inline juce::String galleryPatchText()
{
    juce::StringArray voice, fx;
    for (const auto& desc : moduleDescs())
    {
        const auto entry = "{\"id\": \"" + desc.type + (desc.side == 0 ? "_v" : "_fx") + "\", \"type\": \"" + desc.type + "\"}";
        (desc.side == 0 ? voice : fx).add (entry);
    }
    return R"({"name": "Gallery", "modules": [)" + voice.joinIntoString (", ") + R"(], "fx": [)" + fx.joinIntoString (", ")
           + R"(], "connections": [{"from": "osc_v", "to": "filter_v"}, {"from": "filter_v", "to": "output_v"}],
              "modulations": [{"from": "lfo_v", "to": "filter_v.cutoff", "amount": 1.5}, {"from": "velocity", "to": "osc_v.level", "amount": 0.3}],
              "sends": [{"id": "space", "level_db": -6, "fx": []}]})";
}

// The canvas drawn into an image, at a display scale.
inline juce::Image snapshotOf (juce::Component& c, float scale)
{
    return c.createComponentSnapshot (c.getLocalBounds(), true, scale);
}

inline juce::uint32 argbAt (const juce::Image& image, int x, int y)
{
    return image.getPixelAt (x, y).getARGB();
}

// Pixels of one colour inside an area (image pixels).
inline int countColour (const juce::Image& image, juce::Rectangle<int> area, juce::uint32 argb, int tolerance = 0)
{
    const juce::Colour want (argb);
    int n = 0;
    area = area.getIntersection (image.getBounds());
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto c = image.getPixelAt (x, y);
            if (std::abs (c.getRed() - want.getRed()) <= tolerance && std::abs (c.getGreen() - want.getGreen()) <= tolerance
                && std::abs (c.getBlue() - want.getBlue()) <= tolerance)
                ++n;
        }
    return n;
}

// Writes a picture of a test into the build directory (never committed, never compared).
inline void saveArtefact (const juce::Image& image, const juce::String& name)
{
    const auto dir = juce::File (MARLIN_BINARY_DIR).getChildFile ("graph-paint-artefacts");
    dir.createDirectory();
    auto file = dir.getChildFile (name + ".png");
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat png;
    if (out.openedOk())
        png.writeImageToStream (image, out);
}

// A canvas of the benchmark's size, holding the faces for the whole test.
struct PaintFixture : GraphFixture
{
    juce::SharedResourcePointer<ui::Typefaces> faces;

    void SetUp() override
    {
        GraphFixture::SetUp();
        canvas->setSize (836, 574);
    }
    // A canvas point to image pixels at a display scale.
    juce::Point<int> pixel (juce::Point<float> canvasPoint, float scale) const
    {
        return (view (canvasPoint) * scale).toInt();
    }
};
} // namespace kt::test
