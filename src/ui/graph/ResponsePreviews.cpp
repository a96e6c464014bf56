/*
 * Paints six module pictures: an EQ curve, a filter response, three-band dynamics, a step
 * sequencer, a step-shape player and a stereo meter. The draw functions return early when the node
 * lacks the area they need, then combine the node's stored values with live readings from the
 * engine's display snapshot. The spectra behind the EQ and filter curves live in caches held by
 * the context, and painting advances them through spectrumFor. Highlights come from comparing the
 * context's hovered and pressed items with the loop indices used here, so that numbering has to
 * stay in step with the hit testing. Later drawing covers earlier drawing, so the order of the
 * steps matters.
 */
#include "ui/graph/ResponsePreviews.h"

#include "ui/graph/GraphPaint.h"

#include "dsp/blocks/DisplayCurves.h"
#include "dsp/blocks/EqBandBank.h"
#include "dsp/blocks/ScaleQuantizer.h"
#include "ui/host/EditorHost.h"
#include "ui/look/Palette.h"
#include "ui/look/TextLayouts.h"
#include "ui/look/Typefaces.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace kt::ui
{
using namespace canvasColours;

namespace
{
juce::Colour colourOf (uint32_t argb) { return juce::Colour (argb); }

// The response pictures size their text in point heights.
juce::Font monoPoints (float points) { return monoFont (points).toFont(); }
juce::Font uiPoints (float points) { return uiFont (points).toFont(); }

// The outline is inset by half a pixel so that a one-pixel stroke lies within the rectangle's
// edge, and its size is held at zero or more for areas narrower than a pixel. The filter picture
// passes false and strokes its own border last, over its curve.
void fillAndOutline (juce::Graphics& g, juce::Rectangle<float> r, bool outline = true)
{
    g.setColour (colourOf (hole));
    g.fillRoundedRectangle (r, 3.0f);
    if (outline)
    {
        g.setColour (palette::outline);
        g.drawRoundedRectangle ({ r.getX() + 0.5f, r.getY() + 0.5f, std::max (r.getWidth() - 1.0f, 0.0f), std::max (r.getHeight() - 1.0f, 0.0f) },
                                3.0f, 1.0f);
    }
}

// Logarithmic axis from 20 Hz at the left edge to 20 kHz at the right, a ratio of 1000. For 1000
// Hz, log(50) / log(1000) is about 0.566 of the width. The curve loops use the inverse, 20 *
// 1000^(i / W), so both must change together. The frequency must be above zero.
float axisX (juce::Rectangle<float> a, double f)
{
    return a.getX() + a.getWidth() * (float) (std::log (f / 20.0) / std::log (1000.0));
}

// Reads a value by parameter id. A module without a descriptor, or an id its kind lacks, gives 0,
// which the callers that test a switch against 0.5 take as off.
float stored (const GraphCanvas::Node& node, const juce::String& id)
{
    const int i = node.module->desc != nullptr ? node.module->desc->paramIndex (id) : -1;
    return i >= 0 ? node.module->values[(size_t) i] : 0.0f;
}

bool voiceMonitored (const ResponseContext& c) { return c.processor.displaySnapshot().voiceActive.load() != 0; }

// The spectrum of a node: analysed again only when its ring moved on since the last frame and
// the node may be sounding (a voice module only while a voice is monitored), else falling.
const std::vector<float>& spectrumFor (const ResponseContext& c, std::map<juce::String, Spectrum>& cache, const GraphCanvas::Node& node)
{
    // The first paint of a module creates its entry here. The returned reference points into the
    // map, where later insertions for other modules leave it valid.
    auto& spectrum = cache[node.module->id];
    // The fall is 45 per second shared out over the frames, 0.75 for one paint at 60 frames per
    // second. The lower limit of 1 keeps a frame rate of zero from dividing by zero.
    const float fall = 45.0f / (float) std::max (c.fps, 1);
    const bool mayPlay = ! node.voiceSide || voiceMonitored (c);
    // Stays -1 when no ring belongs to this node, which sends the spectrum down the falling branch
    // below.
    int ring = -1;
    for (int i = 0; i < DisplaySnapshot::scopeCount; ++i)
        if (c.processor.displaySnapshot().scopes[i].owner.load() == scopeKeyOf (node))
            ring = i;
    // The position is read before the samples are copied and stored after the analysis. If the
    // engine writes during the copy, the next frame sees a different position and analyses again.
    const int writePos = ring >= 0 ? c.processor.displaySnapshot().scopes[ring].writePos.acquire() : -1;
    if (mayPlay && ring >= 0 && writePos != spectrum.writePos)
    {
        const auto window = dsp::copyScopeWindowAt (c.processor.displaySnapshot(), ring, 4096);
        dsp::updateSpectrum (&window, true, spectrum.levels, fall);
        spectrum.writePos = writePos;
    }
    else
    {
        // A paint that finds the ring at the position already analysed also comes here, so a
        // stalled ring lets the picture sink instead of freezing it.
        dsp::updateSpectrum (nullptr, false, spectrum.levels, fall);
    }
    return spectrum.levels;
}

// The band-type glyphs in a unit box.
void bandTypeGlyph (juce::Path& out, int type, juce::Point<float> origin, juce::Point<float> size)
{
    // One polyline for each band type, in type order. Y grows downwards, so small values are high
    // in the box: the fourth glyph is a bell whose peak is at 0.1, and the fifth is a notch whose
    // dip reaches 1.
    static const std::vector<std::vector<juce::Point<float>>> glyphs = {
        { { 0, 0.8f }, { 0.5f, 0.2f }, { 1, 0.2f } },
        { { 0, 1 }, { 0.35f, 0.15f }, { 1, 0.15f } },
        { { 0, 0.2f }, { 0.35f, 0.2f }, { 0.65f, 0.6f }, { 1, 0.6f } },
        { { 0, 0.7f }, { 0.3f, 0.7f }, { 0.5f, 0.1f }, { 0.7f, 0.7f }, { 1, 0.7f } },
        { { 0, 0.25f }, { 0.4f, 0.25f }, { 0.5f, 1 }, { 0.6f, 0.25f }, { 1, 0.25f } },
        { { 0, 0.6f }, { 0.35f, 0.6f }, { 0.65f, 0.2f }, { 1, 0.2f } },
        { { 0, 0.2f }, { 0.5f, 0.2f }, { 1, 0.8f } },
        { { 0, 0.15f }, { 0.65f, 0.15f }, { 1, 1 } },
    };
    out.clear();
    // Clamped because the type comes from a rounded parameter value and indexes the table
    // directly. With origin (25, 7) and size (30, 10), the peak of type 3 lands at (40, 8).
    const auto& points = glyphs[(size_t) juce::jlimit (0, 7, type)];
    for (size_t i = 0; i < points.size(); ++i)
    {
        const juce::Point<float> p (origin.x + points[i].x * size.x, origin.y + points[i].y * size.y);
        i == 0 ? out.startNewSubPath (p) : out.lineTo (p);
    }
}

// Step shapes of the shapes player.
float stepShape (int shape, float u)
{
    // Here u runs from 0 at the start of a run to 1 at its end, and the result is a level from 0
    // to 1. Shape 0 and numbers outside 1 to 8 give silence through the default case.
    switch (shape)
    {
        case 1: return 1.0f - u;
        // An exponential decay shifted and rescaled to meet both ends: 0.0067 is exp(-5) and
        // 0.9933 is 1 - exp(-5), so u = 0 gives 1 and u = 1 gives 0 rather than a small leftover.
        case 2: return (std::exp (-5.0f * u) - 0.006737947f) / 0.99326205f;
        case 3: return u;
        case 4: return u * u * u;
        case 5: return 1.0f - std::abs (2.0f * u - 1.0f);
        case 6: return u < 0.7f ? 1.0f : 0.0f;
        case 7: return u * u * (3.0f - 2.0f * u);
        case 8: return 1.0f;
        default: return 0.0f;
    }
}

// The step's value as the bar picture shows it, where 1.0 is twelve semitones. A chosen scale
// takes precedence over plain semitone rounding, and with neither the stored value passes through.
// With quantize on and no scale, 0.3 becomes round(3.6) / 12, about 0.333.
float seqValue (const GraphCanvas::Node& node, int step)
{
    // The sixteen step values are taken to lie one after another from step1, so the step number is
    // a plain offset. The descriptor is used unchecked, which relies on drawSeqPreview having
    // returned early for a module without one.
    const int first = node.module->desc->paramIndex ("step1");
    float v = first >= 0 ? node.module->values[(size_t) (first + step)] : 0.0f;
    const int scale = storedIntParam (*node.module, "scale");
    if (scale > 0)
        return quantizeToScale (scale, v);
    if (stored (node, "quantize") >= 0.5f)
        return (float) std::round (12.0 * v) / 12.0f;
    return v;
}

// The step the engine is playing, or -1 for a node outside the voice, while no voice is monitored,
// or for a module index outside the snapshot's table. The column loops start at 0, so -1 matches
// no column and no special case is needed there.
int currentStep (const ResponseContext& c, const GraphCanvas::Node& node)
{
    const int index = node.target.target.module;
    if (! node.voiceSide || ! voiceMonitored (c) || index < 0 || index >= DisplaySnapshot::maxModules)
        return -1;
    return c.processor.displaySnapshot().currentStep[index].load();
}

// Only positive numbers need a sign added, since a negative one brings its own minus and zero is
// shown bare.
juce::String signedText (int v) { return v > 0 ? "+" + juce::String (v) : juce::String (v); }
} // namespace

// Layers the EQ picture from back to front: grid, spectrum, the selected band's fill, the total
// curve, the numbered handles, then the optional band row and type row. The curves are computed
// from the stored values, so modulation by the engine does not move them.
void drawEqPreview (const ResponseContext& c, juce::Graphics& g, const GraphCanvas::Node& node)
{
    if (! node.displayArea)
        return;
    const auto A = *node.displayArea;
    const double rate = pictureRate (c.processor);
    const int W = (int) A.getWidth();
    const auto selectedIt = c.selectedBand.find (node.module->id);
    // With no band chosen yet for this module the picture falls back to index 2, which is labelled
    // 3.
    const int s = selectedIt != c.selectedBand.end() ? selectedIt->second : 2;
    fillAndOutline (g, A);
    for (double f : { 50.0, 100.0, 200.0, 500.0, 1000.0, 2000.0, 5000.0, 10000.0 })
    {
        g.setColour (colourOf (f == 100.0 || f == 1000.0 || f == 10000.0 ? 0xff222222 : 0xff141414));
        g.fillRect (juce::Rectangle<float> (std::floor (axisX (A, f)), A.getY() + 1.0f, 1.0f, A.getHeight() - 2.0f));
    }
    // Zero dB is the vertical centre and 18 dB spans 45 percent of the height. In an area 100
    // pixels high, +12 dB is 30 pixels above the centre.
    auto yOfDb = [&A] (double db) { return A.getY() + A.getHeight() / 2.0f - (float) (db / 18.0) * A.getHeight() * 0.45f; };
    for (double db : { -12.0, -6.0, 0.0, 6.0, 12.0 })
    {
        g.setColour (db == 0.0 ? palette::outline : colourOf (0xff131313));
        g.fillRect (juce::Rectangle<float> (A.getX() + 1.0f, std::floor (yOfDb (db)), A.getWidth() - 2.0f, 1.0f));
    }
    g.setColour (palette::dim);
    g.setFont (monoPoints (8.0f));
    // These are the axisX fractions for 100 Hz, 1 kHz and 10 kHz worked out beforehand, for
    // example log(5) / log(1000) = 0.23299. A change to the axis range has to be carried over here
    // by hand.
    const float labelX[3] = { 0.23299f, 0.56632334f, 0.89965665f };
    const char* labels[3] = { "100", "1k", "10k" };
    for (int i = 0; i < 3; ++i)
        ui::drawText (g, labels[i], juce::Rectangle<float> (A.getX() + A.getWidth() * labelX[i] + 2.0f, A.getY() + A.getHeight() - 11.0f, 30.0f, 10.0f),
                      juce::Justification::centredLeft, false);

    const auto& spectrum = spectrumFor (c, c.eqSpectra, node);
    const float bottom = A.getBottom();
    juce::Path shape;
    shape.startNewSubPath (A.getX(), bottom);
    for (int i = 0; i <= W; i += 2)
    {
        const double f = 20.0 * std::pow (1000.0, (double) i / W);
        // Turns a frequency into a bin of the 4096-sample analysis. At a rate of 48000, 1000 Hz
        // gives 85.3 and so bin 85. The limits leave out bin 0, the constant offset, and stop
        // below half the sample rate.
        const int bin = juce::jlimit (1, 2047, (int) std::lround (f / rate * 4096.0));
        // Levels from -90 to 0 dB become 0 to 90, and the line below stretches that from the
        // bottom edge to four pixels under the top. Louder or quieter bins are held at the ends.
        const float a = juce::jlimit (0.0f, 90.0f, 90.0f + spectrum[(size_t) bin]);
        shape.lineTo (A.getX() + (float) i, bottom - (bottom - (A.getY() + 4.0f)) * a / 90.0f);
    }
    shape.lineTo (A.getRight(), bottom);
    shape.closeSubPath();
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x12));
    g.fillPath (shape);
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x29));
    g.strokePath (shape, juce::PathStrokeType (1.0f));

    // A bank local to this paint, filled from the node's values and used just to evaluate
    // responses. The copy loop stops at the shorter of the two parameter counts, and slots it does
    // not reach stay zero.
    dsp::EqBandBank bank;
    float params[dsp::EqBandBank::numParams] {};
    for (int i = 0; i < dsp::EqBandBank::numParams && i < maxModuleParams; ++i)
        params[i] = node.module->values[(size_t) i];
    for (int b = 0; b < 8; ++b)
        dsp::setupEqBand (bank, b, params, rate);
    juce::Path total, band;
    // The selected band's shape starts and ends on the centre line, which is 0 dB, so the fill
    // covers the space between the curve and no change. A boost fills upwards and a cut downwards.
    band.startNewSubPath (A.getX(), A.getCentreY());
    for (int i = 0; i <= W; i += 2)
    {
        const double f = 20.0 * std::pow (1000.0, (double) i / W);
        // Band index -1 asks for the whole bank's response, while s on the next line asks for one
        // band's. Both are held a pixel inside the area, so a steep cut runs along the edge
        // instead of leaving the picture.
        const float yt = juce::jlimit (A.getY() + 1.0f, A.getBottom() - 1.0f, yOfDb (dsp::eqResponseDb (bank, -1, f, rate)));
        const float ys = juce::jlimit (A.getY() + 1.0f, A.getBottom() - 1.0f, yOfDb (dsp::eqResponseDb (bank, s, f, rate)));
        i == 0 ? total.startNewSubPath (A.getX() + (float) i, yt) : total.lineTo (A.getX() + (float) i, yt);
        band.lineTo (A.getX() + (float) i, ys);
    }
    band.lineTo (A.getRight(), A.getCentreY());
    band.closeSubPath();
    g.setColour (juce::Colour (eqBandColour (s)).withAlpha ((juce::uint8) 0x24));
    g.fillPath (band);
    g.setColour (nodeColour (node));
    g.strokePath (total, juce::PathStrokeType (2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    // The index comes from the address of the node, so the reference passed in must be an element
    // of c.nodes itself. A copy of a node would give a meaningless number and break the hover
    // comparisons.
    const int nodeIndex = (int) (&node - c.nodes.data());
    // A band lights up in both places at once: pointing at its handle also highlights its cell in
    // the band row, and the other way round.
    auto hoveredBand = [&] (int b) {
        return c.hovered.node == nodeIndex && c.hovered.item == b
               && (c.hovered.kind == GraphCanvas::HitKind::eqHandle || c.hovered.kind == GraphCanvas::HitKind::eqBand);
    };
    for (int b = 0; b < 8; ++b)
    {
        const auto p = GraphCanvas::bandHandlePoint (node, b);
        const float radius = b == s || hoveredBand (b) ? 8.0f : 6.5f;
        // Slot 0 comes before the bands and then each band takes five slots, the first its switch
        // and the second its type. For b = 2 the switch is slot 11 and the type is slot 12.
        const bool on = node.module->values[(size_t) (1 + 5 * b)] >= 0.5f;
        const auto bandColour = juce::Colour (eqBandColour (b));
        // A band that is on has a filled disc with a dark number. One that is off has a dark disc
        // with its number and rim in the band's colour, so it can still be recognised.
        const auto numberColour = on ? colourOf (background) : bandColour;
        const auto circle = juce::Rectangle<float> (2.0f * radius, 2.0f * radius).withCentre (p);
        g.setColour (on ? bandColour : colourOf (grid));
        g.fillEllipse (circle);
        g.setColour (numberColour);
        g.drawEllipse (circle, 1.2f);
        if (b == s)
        {
            g.setColour (juce::Colours::white);
            g.drawEllipse (circle.expanded (3.0f), 1.4f);
        }
        g.setColour (numberColour);
        g.setFont (uiPoints (8.5f));
        ui::drawText (g, juce::String (b + 1), circle, juce::Justification::centred, false);
    }

    if (node.eqBandRow)
    {
        const auto B = *node.eqBandRow;
        const float cw = B.getWidth() / 8.0f;
        for (int b = 0; b < 8; ++b)
        {
            const juce::Rectangle<float> cell (B.getX() + (float) b * cw + 2.0f, B.getY() + 1.0f, std::max (cw - 4.0f, 0.0f), std::max (B.getHeight() - 2.0f, 0.0f));
            const bool on = node.module->values[(size_t) (1 + 5 * b)] >= 0.5f;
            const auto bandColour = juce::Colour (eqBandColour (b));
            g.setColour (colourOf (b == s ? 0xff2a2c34 : (hoveredBand (b) ? 0xff222222 : body)));
            fillRounded (g, cell);
            g.setColour (b == s ? juce::Colours::white : (on ? bandColour : palette::outline));
            g.drawRoundedRectangle (cell.reduced (0.5f), 2.5f, b == s ? 1.5f : 1.0f);
            g.setColour (on ? bandColour : palette::dim);
            g.setFont (uiPoints (10.0f));
            ui::drawText (g, juce::String (b + 1), juce::Rectangle<float> (cell.getX() + 3.0f, cell.getY(), 16.0f, cell.getHeight()), juce::Justification::centred, false);
            juce::Path glyph;
            bandTypeGlyph (glyph, (int) std::lround (node.module->values[(size_t) (2 + 5 * b)]), { cell.getX() + 25.0f, cell.getY() + 7.0f },
                           { std::max (cell.getWidth() - 30.0f, 0.0f), std::max (cell.getHeight() - 14.0f, 0.0f) });
            g.setColour (on ? palette::text : palette::dim);
            g.strokePath (glyph, juce::PathStrokeType (1.3f));
        }
    }
    // The selection comes from the canvas's map, so its range is checked before it is used to
    // compute parameter slots and read the list of type names.
    if (node.eqTypeRow && s >= 0 && s < 8)
    {
        const auto T = *node.eqTypeRow;
        const int type = juce::jlimit (0, 7, (int) std::lround (node.module->values[(size_t) (2 + 5 * s)]));
        const int typeParam = 2 + 5 * s;
        const auto& choices = node.module->desc->params[(size_t) typeParam].choices;
        g.setColour (juce::Colour (eqBandColour (s)));
        g.setFont (uiPoints (8.5f));
        // The middle dot is written as UTF-8 bytes and has to go through CharPointer_UTF8, because
        // a juce::String built from a plain char pointer expects ASCII.
        ui::drawText (g, "BAND " + juce::String (s + 1) + juce::String (juce::CharPointer_UTF8 (" \xc2\xb7 ")) + choices[type],
                      juce::Rectangle<float> (T.getX(), T.getY() - 13.0f, T.getWidth(), 10.0f), juce::Justification::centredLeft, false);
        const float cw = T.getWidth() / 8.0f;
        for (int i = 0; i < 8; ++i)
        {
            const juce::Rectangle<float> cell (T.getX() + (float) i * cw, T.getY(), std::max (cw - 3.0f, 0.0f), T.getHeight());
            const bool over = c.hovered.kind == GraphCanvas::HitKind::eqBandType && c.hovered.node == nodeIndex && c.hovered.item == i;
            drawChipButton (g, {}, monoPoints (9.5f), i == type, over, nodeColour (node), cell, 1.0f);
            juce::Path glyph;
            bandTypeGlyph (glyph, i, { cell.getX() + 5.0f, cell.getY() + 6.0f }, { cell.getWidth() - 10.0f, cell.getHeight() - 12.0f });
            g.setColour (i == type ? juce::Colours::white : colourOf (0xff9a9a9a));
            g.strokePath (glyph, juce::PathStrokeType (1.4f));
        }
    }
}

// Draws the filter's response over its spectrum, with a dashed second curve while the engine's
// values differ from the stored ones, and a handle at the stored cutoff. Everything between the
// grid and the border is drawn under a clip. The chips for type, slope and character go outside
// the area, to its right, after the clip has been lifted.
void drawFilterPreview (const ResponseContext& c, juce::Graphics& g, const GraphCanvas::Node& node)
{
    if (! node.filterArea)
        return;
    const auto F = *node.filterArea;
    // By position in the kind's list: 0 type, 1 cutoff, 2 resonance, 5 character, 6 vowel.
    const auto& values = node.module->values;
    // Rounding a value that is not finite to an integer has no defined result, so such a value
    // counts as 0 first. The clamp then keeps the type within the eight entries of familyOf.
    const int type = juce::jlimit (0, 7, (int) std::lround (std::isfinite (values[0]) ? values[0] : 0.0f));
    const int character = juce::jlimit (0, 2, (int) std::lround (std::isfinite (values[5]) ? values[5] : 0.0f));
    // The 0 dB line sits 42 percent down, which leaves more room for attenuation than for
    // resonance peaks.
    const float z = F.getY() + 0.42f * F.getHeight();
    const int W = (int) F.getWidth();
    const double rate = pictureRate (c.processor);
    fillAndOutline (g, F, false);
    for (double f : { 100.0, 1000.0, 10000.0 })
    {
        const float xf = axisX (F, f);
        // The frequency lines stop twelve pixels above the bottom to leave room for the labels. An
        // area too short for that gets the labels alone.
        if (F.getHeight() - 13.0f > 0.0f)
        {
            g.setColour (colourOf (body));
            g.fillRect (juce::Rectangle<float> (std::floor (xf), F.getY() + 1.0f, 1.0f, F.getHeight() - 13.0f));
        }
        g.setColour (colourOf (0xff5a5a5a));
        g.setFont (monoPoints (8.0f));
        ui::drawText (g, f == 100.0 ? "100" : (f == 1000.0 ? "1k" : "10k"), juce::Rectangle<float> (xf - 14.0f, F.getBottom() - 11.0f, 28.0f, 10.0f),
                      juce::Justification::centred, false);
    }
    {
        juce::Path line, dashed;
        line.startNewSubPath (F.getX() + 1.0f, z);
        line.lineTo (F.getRight() - 1.0f, z);
        static const float dashes[2] = { 2.0f, 3.0f };
        // createDashedStroke produces the outlines of the dashes, already one pixel thick, so the
        // result is filled rather than stroked. The other dashed lines here work the same way.
        juce::PathStrokeType (1.0f).createDashedStroke (dashed, line, dashes, 2);
        g.setColour (colourOf (0xff242424));
        g.fillPath (dashed);
    }
    // Type 7 goes to the formant response, which uses the vowel and ignores the character. The
    // other types go to the filter model, which uses the character and ignores the vowel.
    auto responseAt = [&] (float cutoff, float resonance, float vowel, double f) {
        return type == 7 ? dsp::formantResponseDb (vowel, cutoff, resonance, f)
                         : dsp::filterResponseDb (dsp::ladderModelOfType (type), character, cutoff, resonance, f);
    };
    auto responsePath = [&] (float cutoff, float resonance, float vowel) {
        juce::Path p;
        for (int i = 0; i <= W; ++i)
        {
            const double f = 20.0 * std::pow (1000.0, (double) i / F.getWidth());
            // The full height stands for 72 dB, so at 144 pixels one dB is two pixels and the top
            // edge is about +30 dB. The lower limit lies four pixels below the area, which lets
            // the clip hide a strongly attenuated stretch instead of drawing its stroke along the
            // bottom edge.
            const float y = juce::jlimit (F.getY() + 1.0f, F.getBottom() + 4.0f, z - responseAt (cutoff, resonance, vowel, f) * F.getHeight() / 72.0f);
            i == 0 ? p.startNewSubPath (F.getX() + (float) i, y) : p.lineTo (F.getX() + (float) i, y);
        }
        return p;
    };
    const float cutoff = values[1], resonance = values[2], vowel = values[6];
    {
        juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (juce::Rectangle<float> (F.getX() + 1.0f, F.getY() + 1.0f, F.getWidth() - 2.0f, F.getHeight() - 2.0f).toNearestInt());
        const auto& spectrum = spectrumFor (c, c.filterSpectra, node);
        juce::RectangleList<float> bars;
        for (int i = 1; i < W; ++i)
        {
            // A pixel column covers the bins from half a pixel to its left to half a pixel to its
            // right, and the loudest one counts, so a narrow peak is not skipped where many bins
            // share a column. With W = 200 and a rate of 48000, column 100 spans about 622 to 643
            // Hz, which gives bins 53 to 55.
            const int lo = juce::jlimit (1, 2047, (int) std::floor (20.0 * std::pow (1000.0, (i - 0.5) / W) / rate * 4096.0));
            const int hi = juce::jlimit (1, 2047, (int) std::ceil (20.0 * std::pow (1000.0, (i + 0.5) / W) / rate * 4096.0));
            float level = -120.0f;
            for (int b = lo; b <= hi; ++b)
                level = std::max (level, spectrum[(size_t) b]);
            // Maps -72 dB to 0 and 0 dB to 1, where 1 reaches up to the 0 dB line of the response.
            // A level of -36 dB fills half of that space, and bars under 1.5 pixels are left out.
            const float J = (level + 72.0f) / 72.0f;
            if (J < 0.0f)
                continue;
            const float K = std::min (J, 1.0f) * (F.getBottom() - z);
            if (K >= 1.5f)
                bars.addWithoutMerging ({ F.getX() + (float) i - 0.5f, F.getBottom() - K, 1.0f, K });
        }
        g.setColour (juce::Colour (0x33c8c8c8));
        g.fillRectList (bars);

        // A parameter for which the context gives no live value falls back to the stored one, so
        // its difference below is zero and it cannot bring up the dashed curve by itself.
        const float liveCutoff = c.liveParamValue (node, 1).value_or (cutoff);
        const float liveResonance = c.liveParamValue (node, 2).value_or (resonance);
        const float liveVowel = c.liveParamValue (node, 6).value_or (vowel);
        const auto colour = nodeColour (node);
        auto path = responsePath (cutoff, resonance, vowel);
        auto filled = path;
        filled.lineTo (F.getRight(), F.getBottom() + 4.0f);
        filled.lineTo (F.getX(), F.getBottom() + 4.0f);
        filled.closeSubPath();
        g.setGradientFill (juce::ColourGradient (colour.withAlpha ((juce::uint8) 0x42), 0.0f, z, colour.withAlpha ((juce::uint8) 0), 0.0f, F.getBottom(), false));
        g.fillPath (filled);
        // The second curve needs a difference of more than 0.5 in cutoff or 0.005 in resonance or
        // vowel. Smaller differences would draw dashes practically on top of the stored curve.
        if (std::abs (liveCutoff - cutoff) > 0.5f || std::abs (liveResonance - resonance) > 0.005f || std::abs (liveVowel - vowel) > 0.005f)
        {
            juce::Path dashed;
            static const float dashes[2] = { 4.0f, 3.0f };
            juce::PathStrokeType (1.4f).createDashedStroke (dashed, responsePath (liveCutoff, liveResonance, liveVowel), dashes, 2);
            g.setColour (palette::blue.withAlpha (0.9f));
            g.fillPath (dashed);
        }
        g.setGradientFill (juce::ColourGradient (juce::Colours::white, 0.0f, F.getY() + 0.7f * F.getHeight(), juce::Colours::white.withAlpha ((juce::uint8) 0x26),
                                                 0.0f, F.getBottom(), false));
        g.strokePath (path, juce::PathStrokeType (2.2f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        const int nodeIndex = (int) (&node - c.nodes.data());
        const bool active = (c.hovered.kind == GraphCanvas::HitKind::filterResponse && c.hovered.node == nodeIndex)
                            || (c.dragMode == GraphCanvas::dragFilterCurve && c.pressed.node == nodeIndex);
        // The handle rides on the stored curve, using the same height formula and limits as
        // responsePath. Its horizontal position is limited to the axis range, so an extreme cutoff
        // still leaves it within reach.
        const juce::Point<float> handle (axisX (F, juce::jlimit (20.0f, 20000.0f, cutoff)),
                                         juce::jlimit (F.getY() + 1.0f, F.getBottom() + 4.0f, z - responseAt (cutoff, resonance, vowel, cutoff) * F.getHeight() / 72.0f));
        g.setColour (colour.withAlpha (active ? 0.3f : 0.18f));
        g.fillEllipse (juce::Rectangle<float> (18.0f, 18.0f).withCentre (handle));
        const float r = active ? 6.0f : 5.0f;
        g.setColour (colour);
        g.fillEllipse (juce::Rectangle<float> (2.0f * r, 2.0f * r).withCentre (handle));
        g.setColour (juce::Colours::white);
        g.drawEllipse (juce::Rectangle<float> (2.0f * r, 2.0f * r).withCentre (handle), 1.3f);
    }
    // Drawn after the clip has been restored, so the border stays whole above the curve, the fill
    // and the handle.
    g.setColour (palette::outline);
    g.drawRoundedRectangle (F.reduced (0.5f), 3.0f, 1.0f);

    const int nodeIndex = (int) (&node - c.nodes.data());
    static const char* left[5] = { "Low-pass", "High-pass", "Band-pass", "Notch", "Formant" };
    static const char* right[5] = { "12 dB", "24 dB", "Ladder", "Clean", "Acid" };
    // Sorts the eight types into the five left-hand chips. Type 5 is in family 2 and also counts
    // as steep below, so it lights Band-pass and 24 dB, while type 3 lights Band-pass and 12 dB.
    static const int familyOf[8] = { 0, 0, 1, 2, 1, 2, 3, 4 };
    const bool steep = type == 0 || type == 4 || type == 5;
    const bool noSlope = type == 6 || type == 7;
    for (int i = 0; i < 10; ++i)
    {
        // Items 0 to 4 are the left column and 5 to 9 the right, the same numbers the hover test
        // uses. The right column starts at 94, past an 80-pixel chip at 8 and a gap of 6.
        const bool isLeft = i < 5;
        const int row = i % 5;
        const juce::Rectangle<float> chip (F.getRight() + (isLeft ? 8.0f : 94.0f), F.getY() + (float) row * 23.5f, 80.0f, 20.0f);
        bool on = false;
        float alpha = 1.0f;
        bool over = c.hovered.kind == GraphCanvas::HitKind::filterType && c.hovered.node == nodeIndex && c.hovered.item == i;
        if (isLeft)
            on = familyOf[type] == row;
        else if (row < 2)
        {
            // Notch and formant have no choice of slope, so both slope chips are dimmed, stay
            // unlit and do not react to the pointer.
            if (noSlope)
            {
                alpha = 0.4f;
                over = false;
            }
            else
                on = (row == 1) == steep;
        }
        else
            on = character == row - 2;
        drawChipButton (g, isLeft ? left[row] : right[row], uiPoints (9.5f), on, over, nodeColour (node), chip, alpha);
    }
}

// Draws three stacked rows, high at the top, each with a level strip between two thresholds, a
// text line and a gain bar, then the two crossover chips between the rows. Parameters are found by
// ids made from the band's name plus a suffix, so renaming one in the descriptor makes it read as
// 0 here.
void drawMultibandPreview (const ResponseContext& c, juce::Graphics& g, const GraphCanvas::Node& node)
{
    if (! node.compressorArea)
        return;
    const auto M = *node.compressorArea;
    const auto N = node.bounds;
    // Maps -60 to 0 dB over the strip and holds values outside that range at its ends. A threshold
    // of -24 dB sits at 60 percent of the width.
    auto X = [&M] (float db) { return db < -60.0f ? M.getX() : (db > 0.0f ? M.getRight() : M.getX() + M.getWidth() * (db + 60.0f) / 60.0f); };
    g.setFont (monoPoints (8.0f));
    g.setColour (palette::dim);
    for (int db = -60; db <= 0; db += 12)
        ui::drawText (g, juce::String (db), juce::Rectangle<float> (X ((float) db) - 12.0f, M.getY() - 12.0f, 24.0f, 10.0f), juce::Justification::centred, false);
    static const char* names[3] = { "high", "mid", "low" };
    static const char* labels[3] = { "HIGH", "MID", "LOW" };
    static const uint32_t colours[3] = { 0xffff3b6b, 0xffffd21f, 0xff3a74ff };
    const auto up = colourOf (0xff3ddc84), down = colourOf (0xffff4d4d);
    const int slot = displaySlotOf (node);
    // Meter readings are used for nodes outside the voice that have a slot within the snapshot's
    // table. Other nodes still show their thresholds, with no level bar and a gain of 0.0 dB.
    const bool meters = ! node.voiceSide && slot >= 0 && slot < DisplaySnapshot::maxModules;
    bool soloed = false;
    // One soloed band is enough to dim the others. The solo switch counts here even if that band
    // is turned off.
    for (auto* n : names)
        soloed = soloed || stored (node, juce::String (n) + "_solo") >= 0.5f;
    const int nodeIndex = (int) (&node - c.nodes.data());
    for (int r = 0; r < 3; ++r)
    {
        const juce::String band (names[r]);
        const bool on = stored (node, band + "_on") >= 0.5f;
        // A row has full strength when its band is on and either nothing is soloed or the band
        // itself is. The factor is applied to the row's colours further down.
        const float alpha = on && (! soloed || stored (node, band + "_solo") >= 0.5f) ? 1.0f : 0.35f;
        const auto colour = colourOf (colours[r]).withMultipliedAlpha (alpha);
        const float y = M.getY() + 12.0f + 86.0f * (float) r;
        g.setColour (colour);
        g.setFont (uiPoints (10.0f));
        ui::drawText (g, labels[r], juce::Rectangle<float> (N.getX() + 14.0f, y, 44.0f, 22.0f), juce::Justification::centredLeft, false);
        g.setColour (colourOf (0xff070809));
        g.fillRect (juce::Rectangle<float> (M.getX(), y, M.getWidth(), 22.0f));
        const float below = stored (node, band + "_below"), above = stored (node, band + "_above");
        // The shaded ends are the regions in which the band acts: left of the lower threshold it
        // is raised, right of the upper one it is brought down. The stretch between them stays
        // dark.
        g.setColour (colourOf (colours[r]).withAlpha (0.18f * alpha));
        g.fillRect (juce::Rectangle<float> (M.getX(), y, std::max (X (below) - M.getX(), 0.0f), 22.0f));
        g.fillRect (juce::Rectangle<float> (X (above), y, std::max (M.getRight() - X (above), 0.0f), 22.0f));
        const int meterBand = 2 - r; // meters run low, mid, high
        if (meters)
        {
            const float level = c.processor.displaySnapshot().fxMeters[slot][meterBand].load();
            if (level > -60.0f)
            {
                g.setColour (colour);
                g.fillRect (juce::Rectangle<float> (M.getX(), y + 8.0f, (level > 0.0f ? 1.0f : (level + 60.0f) / 60.0f) * M.getWidth(), 6.0f));
            }
        }
        g.setColour (palette::outline);
        g.drawRect (juce::Rectangle<float> (M.getX(), y, M.getWidth(), 22.0f), 1.0f);
        for (int k = 0; k < 2; ++k)
        {
            // Numbers the thresholds from top to bottom, the lower one of a band first, so the
            // upper threshold of the middle band is 2 * 1 + 1 = 3.
            const int item = 2 * r + k;
            const float xMark = X (k == 0 ? below : above);
            // The pressed item is tested along with the hovered one so that the marker stays lit
            // during a drag, even when the pointer runs off it.
            const bool hot = (c.hovered.kind == GraphCanvas::HitKind::compressorThreshold && c.hovered.node == nodeIndex && c.hovered.item == item)
                             || (c.dragMode == GraphCanvas::dragThreshold && c.pressed.node == nodeIndex && c.pressed.item == item);
            g.setColour (hot ? juce::Colours::white : colour);
            g.drawLine (xMark, y - 3.0f, xMark, y + 25.0f, hot ? 2.5f : 1.8f);
            juce::Path tri;
            tri.addTriangle (xMark - 4.0f, y - 7.0f, xMark + 4.0f, y - 7.0f, xMark, y - 2.0f);
            g.fillPath (tri);
        }
        const juce::Rectangle<float> texts (M.getX(), y + 24.0f, M.getWidth(), 10.0f);
        juce::AttributedString upText, downText;
        upText.append ("UP", uiPoints (8.0f), up.withMultipliedAlpha (alpha));
        upText.append (" below " + juce::String (below, 1) + " dB", monoPoints (8.0f), palette::dim);
        upText.setJustification (juce::Justification::centredLeft);
        upText.draw (g, texts);
        downText.append ("DOWN", uiPoints (8.0f), down.withMultipliedAlpha (alpha));
        downText.append (" above " + juce::String (above, 1) + " dB", monoPoints (8.0f), palette::dim);
        downText.setJustification (juce::Justification::centredRight);
        downText.draw (g, texts);

        // The last 50 pixels are kept for the gain text, and m0, the middle of what remains, is
        // the point of no gain change.
        const float gy = y + 37.0f, P = M.getWidth() - 50.0f, m0 = M.getX() + P / 2.0f;
        g.setColour (colourOf (0xff070809));
        g.fillRect (juce::Rectangle<float> (M.getX(), gy, P, 7.0f));
        g.setColour (palette::outline);
        g.drawRect (juce::Rectangle<float> (M.getX(), gy, P, 7.0f), 1.0f);
        float gain = 0.0f;
        if (meters && on)
        {
            // The slot holds the three levels first and the three gains after them, both from low
            // to high. The top row has meterBand 2, so its gain is entry 5.
            gain = c.processor.displaySnapshot().fxMeters[slot][3 + meterBand].load();
            // A gain under 0.05 dB would be printed as 0.0, so it is made exactly zero and loses
            // its sign, colour and bar too. A value that is not finite is treated alike.
            if (std::abs (gain) < 0.05f || ! std::isfinite (gain))
                gain = 0.0f;
        }
        if (gain != 0.0f)
        {
            // A change of 18 dB fills half the bar. At -9 dB the bar reaches a quarter of P to the
            // left of the centre, and larger gains stop at the end.
            const float m = m0 + juce::jlimit (-1.0f, 1.0f, gain / 18.0f) * P / 2.0f;
            g.setColour ((gain < 0.0f ? down : up).withMultipliedAlpha (alpha));
            g.fillRect (juce::Rectangle<float> (std::min (m, m0), gy + 1.5f, std::abs (m - m0), 4.0f));
        }
        g.setColour (palette::dim);
        g.drawLine (m0, gy - 2.0f, m0, gy + 9.0f, 1.0f);
        g.setFont (uiPoints (8.5f));
        const juce::Rectangle<float> gainBox (M.getX() + P + 4.0f, gy - 2.5f, 46.0f, 12.0f);
        if (! on)
        {
            g.setColour (palette::dim.withMultipliedAlpha (0.5f));
            ui::drawText (g, "off", gainBox, juce::Justification::centredLeft, false);
        }
        else
        {
            g.setColour (gain < 0.0f ? down.withMultipliedAlpha (alpha) : (gain > 0.0f ? up.withMultipliedAlpha (alpha) : palette::dim));
            ui::drawText (g, (gain > 0.0f ? "+" : "") + juce::String (gain, 1) + " dB", gainBox, juce::Justification::centredLeft, false);
        }
    }
    // The first divider separates high from mid and the second mid from low. Hover and drag items
    // count from 0, hence k - 1.
    for (int k = 1; k <= 2; ++k)
    {
        // Places the 14-pixel chip in the gap between rows. The first row's gain mark ends 58
        // pixels below M's top and the next row's triangles begin at 91, while this chip takes 74
        // to 88.
        const float y = M.getY() + 86.0f * (float) k - 12.0f;
        juce::Path line, dashed;
        line.startNewSubPath (N.getX() + 60.0f, y + 7.0f);
        line.lineTo (M.getRight(), y + 7.0f);
        static const float dashes[2] = { 3.0f, 3.0f };
        juce::PathStrokeType (1.0f).createDashedStroke (dashed, line, dashes, 2);
        g.setColour (palette::outline);
        g.fillPath (dashed);
        const bool active = (c.hovered.kind == GraphCanvas::HitKind::crossover && c.hovered.node == nodeIndex && c.hovered.item == k - 1)
                            || (c.dragMode == GraphCanvas::dragCrossover && c.pressed.node == nodeIndex && c.pressed.item == k - 1);
        const juce::Rectangle<float> chip (N.getX() + 14.0f, y, 44.0f, 14.0f);
        g.setColour (colourOf (0xff121317));
        g.fillRect (chip);
        g.setColour (active ? juce::Colours::white : palette::dim);
        g.drawRect (chip, 1.0f);
        const auto id = k == 1 ? "high_split" : "low_split";
        const int index = node.module->desc->paramIndex (id);
        g.setColour (active ? juce::Colours::white : palette::text);
        g.setFont (uiPoints (8.5f));
        // A kind without this split parameter keeps the empty chip, because its index is -1 and
        // there is no descriptor entry to format the value with.
        if (index >= 0)
            g.drawFittedText (formatParamValue (node.module->desc->params[(size_t) index], stored (node, id)), chip.toNearestInt(),
                              juce::Justification::centred, 1, 0.7f);
    }
}

// Shows the sixteen steps in one of two ways: as bars around a centre line, or, when the node has
// note rows, as a grid with one row per pitch. Steps beyond the set length are drawn faintly in
// both, so their values remain visible.
void drawSeqPreview (const ResponseContext& c, juce::Graphics& g, const GraphCanvas::Node& node)
{
    // These checks also serve seqValue and the note grid below, which use the descriptor and the
    // index of step1 without testing them again.
    if (! node.stepsArea || node.module->desc == nullptr || node.module->desc->paramIndex ("step1") < 0)
        return;
    const auto S = *node.stepsArea;
    const int steps = storedIntParam (*node.module, "steps");
    const int nodeIndex = (int) (&node - c.nodes.data());
    const int playing = currentStep (c, node);
    const auto colour = nodeColour (node);
    const int scale = storedIntParam (*node.module, "scale");
    const bool semis = scale > 0 || stored (node, "quantize") >= 0.5f;
    // Frames a step's column. The entry cursor comes first, so when it stands on the step being
    // played the red frame is shown instead of the playing one.
    auto mark = [&] (int i, juce::Rectangle<float> column) {
        if (c.stepEntryNode == nodeIndex && i == c.stepCursor)
        {
            g.setColour (palette::red);
            g.drawRect (column.expanded (1.0f, 0.0f), 2.0f);
        }
        else if (i == playing)
        {
            g.setColour (palette::text.withAlpha ((juce::uint8) 0xb2));
            g.drawRect (column, 1.0f);
        }
    };
    if (! node.noteRows)
    {
        fillAndOutline (g, S);
        // Twelve pixels are left free above and below the bars for the numbers written at their
        // ends.
        const float x0 = S.getX() + 3.0f, W = std::max (S.getWidth() - 6.0f, 0.0f), y0 = S.getY() + 12.0f, H = std::max (S.getHeight() - 24.0f, 0.0f);
        const float z = y0 + H / 2.0f;
        g.setColour (colourOf (0xff1d1d1d));
        g.fillRect (juce::Rectangle<float> (x0, std::floor (z), W, 1.0f));
        const float colW = W / 16.0f;
        g.setFont (monoPoints (8.0f));
        for (int i = 0; i < 16; ++i)
        {
            const float v = seqValue (node, i);
            const float x = x0 + (float) i * colW + 1.5f, bw = std::max (colW - 3.0f, 0.0f);
            // A value of 1 reaches half of H above the centre line. For a negative value z is the
            // smaller coordinate, so the bar hangs down from the line.
            float top = std::min (z, z - v * H / 2.0f), height = std::abs (v * H / 2.0f);
            // A bar too thin to see is thickened to 1.5 pixels around its own middle. A value of 0
            // thus gives a mark from 0.75 above to 0.75 below the centre line.
            if (height < 1.5f)
            {
                top = top + height / 2.0f - 0.75f;
                height = 1.5f;
            }
            const bool inUse = i < steps;
            const bool over = c.hovered.kind == GraphCanvas::HitKind::step && c.hovered.node == nodeIndex && c.hovered.item == i;
            g.setColour (colour.withAlpha ((juce::uint8) (inUse ? (over ? 0xff : 0xd9) : 0x33)));
            g.fillRect (juce::Rectangle<float> (x, top, bw, height));
            mark (i, { x, y0 - 10.0f, bw, H + 20.0f });
            // Shown in semitones when the pitch is stepped and as a percentage otherwise, so 0.25
            // reads +3 or +25.
            const double shown = semis ? 12.0 * v : 100.0 * v;
            // An unquantized 0.125 gives 12.5 and is shown as 12, where lround would give 13.
            const int rounded = (int) std::nearbyint (shown); // halves to even
            g.setColour (inUse ? palette::chipText : palette::dim.withAlpha ((juce::uint8) 0x80));
            ui::drawText (g, (v > 0.0f ? "+" : "") + juce::String (rounded),
                          juce::Rectangle<float> (x - 2.0f, v >= 0.0f ? top - 11.0f : top + height + 1.0f, bw + 4.0f, 10.0f), juce::Justification::centred, false);
        }
        return;
    }
    const auto rows = noteRows (*node.module);
    const int count = (int) rows.size();
    if (count == 0)
        return;
    // The gap e around a note shrinks with the row, so low rows keep most of their height: a
    // 10-pixel row gets 1.2 pixels, and rows above about 16.7 pixels get the full 2.
    const float rowH = S.getHeight() / (float) count, colW = S.getWidth() / 16.0f, e = std::min (0.12f * rowH, 2.0f);
    {
        juce::Graphics::ScopedSaveState state (g);
        juce::Path clip;
        clip.addRoundedRectangle (S, 3.0f);
        g.reduceClipRegion (clip);
        g.fillAll (colourOf (hole));
        for (int r = 0; r < count; ++r)
        {
            const int semi = rows[(size_t) r];
            // The remainder of a negative number is negative in C++, so 12 is added and the
            // remainder taken again: -2 becomes 10 and is shaded like a black key. The root row
            // and the rows an octave away are picked out before that test.
            const int pc = ((semi % 12) + 12) % 12;
            uint32_t fill = scale > 0 ? 0xff050505 : 0xff0f0f0f;
            if (semi == 0)
                fill = 0xff141a26;
            else if (semi == 12 || semi == -12)
                fill = 0xff141414;
            else if (pc == 1 || pc == 3 || pc == 6 || pc == 8 || pc == 10)
                fill = 0xff050505;
            g.setColour (colourOf (fill));
            g.fillRect (juce::Rectangle<float> (S.getX(), S.getY() + (float) r * rowH, S.getWidth(), rowH));
            if (r > 0)
            {
                g.setColour (colourOf (button));
                g.fillRect (juce::Rectangle<float> (S.getX(), S.getY() + (float) r * rowH, S.getWidth(), 1.0f));
            }
        }
        g.setColour (colourOf (0xff262626));
        for (int k = 1; k <= 3; ++k)
            g.fillRect (juce::Rectangle<float> (S.getX() + 4.0f * (float) k * colW - 0.5f, S.getY(), 1.0f, S.getHeight()));
    }
    g.setColour (palette::outline);
    g.drawRoundedRectangle (S.reduced (0.5f), 3.0f, 1.0f);
    g.setFont (monoPoints (8.0f));
    for (int r = 0; r < count; ++r)
    {
        // The row names go to the left of the grid, outside its area, so they have to come after
        // the clip is lifted.
        const int semi = rows[(size_t) r];
        g.setColour (semi == 0 || std::abs (semi) == 12 ? palette::text : palette::dim);
        ui::drawText (g, signedText (semi), juce::Rectangle<float> (S.getX() - 26.0f, S.getY() + (float) r * rowH, 22.0f, rowH), juce::Justification::centredRight, false);
    }
    const int first = node.module->desc->paramIndex ("step1");
    for (int i = 0; i < 16; ++i)
    {
        const float v = node.module->values[(size_t) (first + i)];
        // The stored value is first rounded to a whole semitone and, when a scale is set, that
        // semitone is then moved to the scale. The division and multiplication by 12 convert to
        // quantizeToScale's unit and back.
        int t = (int) std::lround (12.0 * v); // halves away from zero
        if (scale > 0)
            t = (int) std::lround (12.0f * quantizeToScale (scale, (float) t / 12.0f));
        const float x = S.getX() + (float) i * colW + 1.5f, cw = std::max (colW - 3.0f, 0.0f);
        const float alpha = i < steps ? 1.0f : 0.3f;
        // Stays -1 when the pitch has no row of its own, which leads to the dashed note below.
        int row = -1;
        for (int r = 0; r < count; ++r)
            if (rows[(size_t) r] == t)
                row = r;
        const auto text = signedText (t);
        g.setFont (monoPoints (8.0f));
        if (row >= 0)
        {
            const juce::Rectangle<float> cell (x, S.getY() + (float) row * rowH + e, cw, std::max (rowH - 2.0f * e, 0.0f));
            g.setColour ((t == 0 ? colour.withMultipliedBrightness (0.5f) : colour).withMultipliedAlpha (alpha));
            g.fillRoundedRectangle (cell, 2.0f);
            g.setColour (colourOf (t == 0 ? 0xffc9d8ff : 0xff06122e).withMultipliedAlpha (alpha));
            ui::drawText (g, text, cell, juce::Justification::centred, false);
        }
        else
        {
            // A pitch above +12 is shown at the top edge and the remaining pitches without a row
            // at the bottom. The dashed outline tells the reader that the row is not the real
            // pitch, and the number inside gives it.
            const int edgeRow = t > 12 ? 0 : count - 1;
            const juce::Rectangle<float> cell (x + 0.5f, S.getY() + (float) edgeRow * rowH + e + 0.5f, cw - 1.0f, rowH - 2.0f * e - 1.0f);
            juce::Path outline, dashed;
            outline.addRectangle (cell);
            static const float dashes[2] = { 3.0f, 2.0f };
            juce::PathStrokeType (1.0f).createDashedStroke (dashed, outline, dashes, 2);
            g.setColour (colour.brighter (0.5f).withMultipliedAlpha (alpha));
            g.fillPath (dashed);
            ui::drawText (g, text, cell, juce::Justification::centred, false);
        }
        mark (i, { x, S.getY(), cw, S.getHeight() });
    }
}

// Draws the pattern as one continuous curve over sixteen columns, then a palette of shapes if the
// node has room for it. Shape 9 is a tie, which stretches the shape of an earlier step across its
// own column, so the curve and the playing highlight both work in runs of steps.
void drawShapesPreview (const ResponseContext& c, juce::Graphics& g, const GraphCanvas::Node& node)
{
    if (! node.stepsArea || node.module->desc == nullptr)
        return;
    const auto S = *node.stepsArea;
    const int firstShape = node.module->desc->paramIndex ("shape1"), firstLevel = node.module->desc->paramIndex ("level1");
    if (firstShape < 0 || firstLevel < 0)
        return;
    // At least one step is enforced because the run calculations below take remainders by this
    // number, and at most sixteen because there are sixteen columns.
    const int steps = juce::jlimit (1, 16, storedIntParam (*node.module, "steps"));
    const float colW = std::max (S.getWidth() - 4.0f, 0.0f) / 16.0f, x0 = S.getX() + 2.0f, H = std::max (S.getHeight() - 12.0f, 0.0f);
    const float base = S.getY() + 6.0f + H;
    const auto colour = nodeColour (node);
    const int nodeIndex = (int) (&node - c.nodes.data());
    auto shapeOf = [&] (int i) { return (int) std::lround (node.module->values[(size_t) (firstShape + i)]); };
    // The step that starts the run holding step i (ties carry the step before them on).
    auto runStart = [&] (int i) {
        // Walks back over ties and wraps from the first step to the last. With four steps of
        // shapes 9, 1, 9, 2, step 0 belongs to the run that starts at step 3. The count of steps -
        // 1 ends the walk when the whole pattern is ties.
        int k = i;
        for (int back = 0; back < steps - 1 && shapeOf (k) == 9; ++back)
            k = (k - 1 + steps) % steps;
        return k;
    };
    auto runLength = [&] (int start) {
        // Counts the start itself and the ties after it, also across the wrap. In the same
        // four-step example the run from step 3 has length 2, and it can never exceed the number
        // of steps.
        int n = 1;
        while (n < steps && shapeOf ((start + n) % steps) == 9)
            ++n;
        return n;
    };
    fillAndOutline (g, S);
    const int playing = currentStep (c, node);
    // The whole run being held is tinted lightly and the current column more strongly on top. The
    // range test drops a reported step that lies beyond the pattern's present length.
    if (playing >= 0 && playing < steps)
    {
        const int start = runStart (playing), n = runLength (start);
        g.setColour (colour.withAlpha ((juce::uint8) 0x12));
        for (int k = 0; k < n; ++k)
            g.fillRect (juce::Rectangle<float> (x0 + (float) ((start + k) % steps) * colW, S.getY() + 1.0f, colW, S.getHeight() - 2.0f));
        g.setColour (colour.withAlpha ((juce::uint8) 0x38));
        g.fillRect (juce::Rectangle<float> (x0 + (float) playing * colW, S.getY() + 1.0f, colW, S.getHeight() - 2.0f));
    }
    for (int k = 1; k < 16; ++k)
    {
        g.setColour (k % 4 == 0 ? palette::outline : colourOf (body));
        g.fillRect (juce::Rectangle<float> (std::floor (x0 + (float) k * colW), S.getY() + 1.0f, 1.0f, S.getHeight() - 2.0f));
    }
    // Covers the columns past the pattern's end with a dark veil. It comes after the grid and
    // before the curve, which does not enter those columns.
    if (steps < 16)
    {
        g.setColour (juce::Colour (0xb0050505));
        g.fillRect (juce::Rectangle<float> (x0 + (float) steps * colW, S.getY() + 1.0f, S.getRight() - 1.0f - (x0 + (float) steps * colW), S.getHeight() - 2.0f));
    }
    juce::Path curve;
    for (int i = 0; i < steps; ++i)
    {
        const int start = steps > 1 ? runStart (i) : i;
        const int n = steps > 1 ? runLength (start) : 1;
        const int offset = (i - start + steps) % steps;
        // Shape and level both come from the step that starts the run, so a level stored on a tied
        // step has no effect on the picture.
        const int shape = shapeOf (start);
        const float level = node.module->values[(size_t) (firstLevel + start)];
        // The last point of a step and the first of the next share the same x, so a jump in level
        // between them becomes a vertical line.
        for (int j = 0; j <= 24; ++j)
        {
            const float q = (float) j / 24.0f;
            // The position within the entire run, not within the step. For the second step of a
            // two-step run, u goes from 0.5 up to 0.9999, the end being held just short of 1.
            const float u = j == 24 && offset + 1 == n ? 0.9999f : juce::jlimit (0.0f, 1.0f, ((float) offset + q) / (float) n);
            // A start that is still a tie means the pattern holds nothing but ties, and it is
            // drawn flat on the base line.
            const juce::Point<float> p (x0 + ((float) i + q) * colW, base - level * (shape == 9 ? 0.0f : stepShape (shape, u)) * H);
            i == 0 && j == 0 ? curve.startNewSubPath (p) : curve.lineTo (p);
        }
    }
    g.setColour (colour);
    g.strokePath (curve, juce::PathStrokeType (2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    if (c.hovered.kind == GraphCanvas::HitKind::step && c.hovered.node == nodeIndex)
    {
        g.setColour (palette::text.withAlpha ((juce::uint8) 0x59));
        g.drawRect (juce::Rectangle<float> (x0 + (float) c.hovered.item * colW, S.getY() + 1.0f, colW, S.getHeight() - 2.0f), 1.0f);
    }
    if (! node.shapePaletteArea)
        return;
    const auto P = *node.shapePaletteArea;
    const float cw = (P.getWidth() - 4.0f) / 2.0f, ch = (P.getHeight() - 12.0f) / 4.0f;
    const auto chosen = c.selectedShape.find (node.module->id);
    const int selected = chosen != c.selectedShape.end() ? chosen->second : 2;
    // The chip numbers are the shape numbers stepShape takes, so the icons come from the same
    // formulas as the curve. Shape 0 and the tie have no chip here.
    for (int N = 1; N <= 8; ++N)
    {
        // Two columns by four rows, odd numbers on the left. Shape 5 gives (5 - 1) / 2 = 2 and so
        // starts the third row.
        const juce::Rectangle<float> chip (P.getX() + (N % 2 == 0 ? 4.0f + cw : 0.0f), P.getY() + (float) ((N - 1) / 2) * (4.0f + ch), cw, ch);
        const bool over = c.hovered.kind == GraphCanvas::HitKind::shapePalette && c.hovered.node == nodeIndex && c.hovered.item == N;
        drawChipButton (g, {}, monoPoints (9.5f), N == selected, over, colour, chip, 1.0f);
        const float ih = std::max (ch - 10.0f, 0.0f);
        juce::Path glyph;
        for (int k = 0; k <= 16; ++k)
        {
            const float u = std::min ((float) k / 16.0f, 0.9999f);
            const juce::Point<float> p (chip.getX() + 6.0f + u * (chip.getWidth() - 12.0f), chip.getY() + 5.0f + ih - stepShape (N, u) * ih);
            k == 0 ? glyph.startNewSubPath (p) : glyph.lineTo (p);
        }
        g.setColour (N == selected ? juce::Colours::white : colourOf (0xff9a9a9a));
        g.strokePath (glyph, juce::PathStrokeType (1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }
}

// The left part is a square as wide as the area is high, showing the left and right samples as a
// cloud of dots. The rest holds the correlation strip, the widths of three bands and two level
// bars. The right part is laid out from the top by successive calls of take, so moving one call
// shifts the rows after it.
void drawStereoView (const ResponseContext& c, juce::Graphics& g, const GraphCanvas::Node& node)
{
    if (! node.displayArea)
        return;
    const auto D = *node.displayArea;
    const float x = D.getX(), y = D.getY(), w = D.getWidth(), h = D.getHeight();
    const int k = displaySlotOf (node);
    // The values shown when the node has no slot: full correlation, silent levels and no width.
    // The order is present correlation, left and right level, width of low, mid and high, and
    // average correlation.
    float meters[7] = { 1.0f, -120.0f, -120.0f, 0.0f, 0.0f, 0.0f, 1.0f };
    if (k >= 0 && k <= 63)
        for (int i = 0; i < 7; ++i)
            meters[i] = c.processor.displaySnapshot().fxMeters[k][i].load();
    const juce::Rectangle<float> G (x, y, h, h);
    g.setColour (colourOf (hole));
    g.fillRoundedRectangle (G, 3.0f);
    g.setColour (colourOf (rule));
    g.drawRoundedRectangle (G.reduced (0.5f), 3.0f, 1.0f);
    const float cx = G.getCentreX(), cy = G.getCentreY(), rg = h / 2.0f - 12.0f;
    g.setColour (colourOf (0xff262626));
    g.drawLine (cx, y + 8.0f, cx, y + h - 8.0f, 1.0f);
    g.setColour (colourOf (button));
    // The diagonals are where a signal in a single channel falls. With the right channel silent a
    // dot moves equally left and up, along the line towards the L.
    g.drawLine (cx - 0.7f * rg, cy - 0.7f * rg, cx + 0.7f * rg, cy + 0.7f * rg, 1.0f);
    g.drawLine (cx - 0.7f * rg, cy + 0.7f * rg, cx + 0.7f * rg, cy - 0.7f * rg, 1.0f);
    const auto small = fontHeight::monoRegularFont (8.5f).toFont();
    g.setFont (small);
    g.setColour (colourOf (dim));
    ui::drawText (g, "L", juce::Rectangle<float> (x + 6.0f, y + 4.0f, 12.0f, 10.0f), juce::Justification::centredLeft, false);
    ui::drawText (g, "R", juce::Rectangle<float> (x + h - 18.0f, y + 4.0f, 12.0f, 10.0f), juce::Justification::centredRight, false);
    ui::drawText (g, "MONO", juce::Rectangle<float> (cx - 20.0f, y + h - 13.0f, 40.0f, 10.0f), juce::Justification::centred, false);

    // The trace: the newest 1024 pairs of the interleaved ring.
    const auto window = dsp::copyScopeWindow (c.processor.displaySnapshot(), 1000 + k, 2048 + 1);
    if (window.valid && window.samples.size() > 2)
    {
        // The window asked for holds 2049 samples, one more than 1024 pairs. If the write position
        // is odd the newest sample is half a pair and is dropped, leaving 2048. Otherwise first
        // becomes 1 and skips the oldest sample, so a pair begins at a left sample either way.
        auto s = window.samples;
        if ((window.writePos & 1) != 0)
            s.pop_back(); // end on a whole pair
        const size_t pairs = std::min<size_t> (1024, s.size() / 2);
        const size_t first = s.size() - 2 * pairs;
        float peak = 0.0f;
        for (size_t p = 0; p < pairs; ++p)
        {
            const float l = s[first + 2 * p], r = s[first + 2 * p + 1];
            peak = std::max ({ peak, std::abs (l - r), std::abs (l + r) });
        }
        if (peak > 0.0001f)
        {
            juce::Graphics::ScopedSaveState state (g);
            g.reduceClipRegion (G.reduced (1.0f).toNearestInt());
            // Scales the widest swing to the radius rg, so the cloud fills the square at ordinary
            // levels. The floor of 0.05 keeps near silence small: a peak of 0.01 reaches a fifth
            // of the radius.
            const float scale = rg / std::max (peak, 0.05f);
            g.setColour (colourOf (text).withAlpha ((juce::uint8) 0x8c));
            juce::RectangleList<float> dots;
            for (size_t p = 0; p < pairs; ++p)
            {
                const float l = s[first + 2 * p], r = s[first + 2 * p + 1];
                // The difference of the channels goes sideways and their sum upwards. Equal
                // channels form a vertical line, and opposite ones a horizontal line.
                dots.addWithoutMerging ({ cx + (r - l) * scale, cy - (l + r) * scale, 1.3f, 1.3f });
            }
            g.fillRectList (dots);
        }
    }

    const float px = x + h + 14.0f, pw = std::max (w - h - 14.0f, 0.0f);
    float rowY = y;
    const auto labelFont = fontHeight::regularFont (8.5f).withKerningFactor (0.08f).toFont();
    // Hands out the next strip of the right column and moves rowY down by the same amount. Calls
    // whose result is ignored are gaps. Once the height is used up the strips have zero height, so
    // the rows do not run past the bottom.
    auto take = [&] (float height) {
        const float got = std::max (std::min (height, y + h - rowY), 0.0f);
        const juce::Rectangle<float> r (px, rowY, pw, got);
        rowY += got;
        return r;
    };
    auto bar = [&g] (juce::Rectangle<float> r) {
        g.setColour (colourOf (hole));
        g.fillRoundedRectangle (r, 2.0f);
        g.setColour (colourOf (rule));
        g.drawRoundedRectangle (r.reduced (0.5f), 2.0f, 1.0f);
    };
    g.setFont (labelFont);
    g.setColour (colourOf (0xffbdbdbd));
    ui::drawText (g, "CORRELATION", take (12.0f), juce::Justification::centredLeft, false);
    take (4.0f);
    const auto corr = take (12.0f);
    bar (corr);
    g.setColour (colourOf (rule).brighter (0.2f));
    g.fillRect (juce::Rectangle<float> (px + pw / 2.0f - 0.5f, corr.getY() - 3.0f, 1.0f, corr.getHeight() + 6.0f));
    // Limited to the range of the strip, so a reading slightly past 1 cannot push a marker off its
    // end.
    const float avg = juce::jlimit (-1.0f, 1.0f, meters[6]), cur = juce::jlimit (-1.0f, 1.0f, meters[0]);
    g.setColour (avg < 0.0f ? colourOf (red) : colourOf (accent));
    // Places -1 at the left end and +1 at the right, within a margin of three pixels. With pw =
    // 106, an average of 0.5 puts the middle of the thin mark 78 pixels from px.
    g.fillRect (juce::Rectangle<float> (px + 3.0f + (1.0f + avg) * (pw - 6.0f) / 2.0f - 1.0f, corr.getY() - 2.0f, 2.0f, corr.getHeight() + 4.0f));
    g.setColour (colourOf (text));
    g.fillRoundedRectangle (juce::Rectangle<float> (px + 3.0f + (1.0f + cur) * (pw - 6.0f) / 2.0f - 3.0f, corr.getCentreY() - 4.0f, 6.0f, 8.0f), 1.0f);
    const auto scaleRow = take (12.0f);
    g.setFont (small);
    g.setColour (colourOf (dim));
    ui::drawText (g, juce::String (juce::CharPointer_UTF8 ("\xe2\x88\x92")) + "1", scaleRow, juce::Justification::centredLeft, false);
    ui::drawText (g, "0", scaleRow, juce::Justification::centred, false);
    ui::drawText (g, "+1", scaleRow, juce::Justification::centredRight, false);
    g.setColour (avg < 0.0f ? colourOf (red) : colourOf (soft));
    ui::drawText (g, "average " + juce::String (avg > 0.0f ? "+" : "") + juce::String (avg, 2), take (12.0f), juce::Justification::centredLeft, false);
    take (6.0f);
    const auto widthRow = take (12.0f);
    g.setFont (labelFont);
    g.setColour (colourOf (0xffbdbdbd));
    ui::drawText (g, "WIDTH BY BAND", widthRow.withWidth (std::max (pw - 34.0f, 0.0f)), juce::Justification::centredLeft, false);
    take (4.0f);
    // Keeps 34 pixels on the right for the two level bars, which stand 30 pixels from the edge and
    // are 10 wide with a gap of 6.
    const float bandWidth = pw - 34.0f;
    const char* bands[3] = { "LOW", "MID", "HIGH" };
    for (int i = 0; i < 3; ++i)
    {
        const auto row = take (14.0f);
        take (4.0f);
        g.setFont (small);
        g.setColour (colourOf (dim));
        ui::drawText (g, bands[i], row.withWidth (30.0f), juce::Justification::centredLeft, false);
        const juce::Rectangle<float> b (px + 30.0f, row.getY() + 3.0f, std::max (bandWidth - 36.0f, 0.0f), std::max (row.getHeight() - 6.0f, 0.0f));
        bar (b);
        const float width = meters[3 + i];
        // A negative width is drawn as a dash instead of a bar, which sets it apart from a width
        // of zero, an empty bar.
        if (width < 0.0f)
        {
            g.setColour (colourOf (dim).withAlpha ((juce::uint8) 0x99));
            ui::drawText (g, juce::String (juce::CharPointer_UTF8 ("\xe2\x80\x94")), b, juce::Justification::centred, false);
        }
        else
        {
            const auto inner = b.reduced (1.0f);
            // The low band turns red once its width passes 0.2, while the other two keep the same
            // colour at any width.
            g.setColour (i == 0 && width > 0.2f ? colourOf (red) : colourOf (builtin));
            // The bar is full at a width of 0.5, so the low band's limit of 0.2 shows as 40
            // percent.
            g.fillRect (inner.withWidth (inner.getWidth() * std::min (1.0f, 2.0f * width)));
        }
    }
    const float top = widthRow.getY() + 6.0f, bottom = y + h - 12.0f;
    for (int i = 0; i < 2; ++i)
    {
        const juce::Rectangle<float> b (px + pw - 30.0f + 16.0f * (float) i, top, 10.0f, std::max (bottom - top, 0.0f));
        bar (b);
        const auto inner = b.reduced (1.0f);
        // Maps -60 to 0 dB to an empty to full bar, so -15 dB fills three quarters. Trimming from
        // the top makes the bar grow upwards, and the default of -120 leaves it empty.
        const float fill = juce::jlimit (0.0f, 1.0f, (60.0f + meters[1 + i]) / 60.0f);
        g.setColour (colourOf (builtin));
        g.fillRect (inner.withTrimmedTop (inner.getHeight() * (1.0f - fill)));
        g.setColour (colourOf (dim));
        ui::drawText (g, i == 0 ? "L" : "R", juce::Rectangle<float> (b.getX() - 2.0f, b.getBottom(), 14.0f, 12.0f), juce::Justification::centred, false);
    }
}
} // namespace kt::ui
