#include "ui/graph/CablePainter.h"
#include "ui/graph/GraphPaint.h"

#include "patch/UnicodeText.h"
#include "ui/host/EditorHost.h"
#include "ui/look/Typefaces.h"

#include <algorithm>
#include <cmath>

namespace kt::ui
{
using namespace canvasColours;

namespace
{
juce::Colour colourOf (uint32_t argb) { return juce::Colour (argb); }

juce::Path curveBetween (juce::Point<float> from, juce::Point<float> to)
{
    const float d = std::max (0.45f * std::abs (to.x - from.x), 40.0f);
    juce::Path p;
    p.startNewSubPath (from);
    p.cubicTo (from + juce::Point<float> (d, 0.0f), to - juce::Point<float> (d, 0.0f), to);
    return p;
}

// A cable's keys in the change sets: source ">" target, with "." and the input when it names one.
bool cableChanged (const std::set<juce::String>& keys, const PatchConnection& c)
{
    const auto shortKey = c.from + ">" + c.to;
    return keys.count (shortKey) > 0 || (c.port.isNotEmpty() && keys.count (shortKey + "." + c.port) > 0);
}
} // namespace

juce::String monoBelowLabel (float index)
{
    static const int hz[5] = { 0, 80, 120, 160, 200 };
    const int g = (int) std::lround (std::isfinite (index) ? juce::jlimit (-10.0f, 10.0f, index) : 0.0f);
    if (g <= 0)
        return "Off";
    return juce::String (hz[std::min (g, 4)]) + " Hz";
}

juce::String chipKnobValueText (const GraphCanvas::ChipKnob& knob)
{
    if (knob.key == "mono_below_hz")
        return monoBelowLabel (knob.value);
    juce::String text;
    if (knob.unit == "ms")
        text = juce::String ((int) std::lround (knob.value));
    else if (knob.unit == "dB")
        text = juce::String (knob.value, 1);
    else
        text = juce::String (knob.value, 2);
    return knob.unit.isNotEmpty() ? text + " " + knob.unit : text;
}

void GraphCanvas::drawEffectsChain (juce::Graphics& g)
{
    if (lanes.size() < 2)
        return;
    const float a = selection.kind != 0 || highlightedModule.kind != 0 ? 0.5f : 1.0f;
    const auto& voices = lanes[0].bounds;
    const auto& master = lanes[1].bounds;
    const auto white = colourOf (text);

    for (const auto& link : busLinks())
    {
        if (link.stub)
        {
            const float mx = master.getCentreX(), my = master.getBottom();
            juce::Path p;
            p.startNewSubPath (link.from);
            p.cubicTo ({ mx, link.from.y }, { mx, link.from.y }, { mx, my });
            drawCable (g, p, white, false, 0.6f * a, 2.4f);
        }
        else
        {
            drawCable (g, curveBetween (link.from, link.to), white, false, a, 3.4f);
        }
    }
    for (size_t k = 2; k < lanes.size(); ++k)
    {
        const auto& row = lanes[k].bounds;
        const float vx = voices.getX() + voices.getWidth() / 2.0f;
        juce::Path p;
        p.startNewSubPath (vx, voices.getBottom());
        p.cubicTo ({ vx, row.getCentreY() }, { vx, row.getCentreY() }, { row.getX(), row.getCentreY() });
        drawCable (g, p, white, false, 0.6f * a, 2.4f);
    }

    g.setColour (colourOf (background));
    g.fillRect (voices);
    drawTag (g, toUpperCaseText (lanes[0].label), juce::Colour (lanes[0].colour), voices);

    const auto titleFont = fontHeight::displayFont (11.5f, 0.1f).toFont();
    for (size_t k = 1; k < lanes.size(); ++k)
    {
        const auto& lane = lanes[k];
        const auto r = lane.bounds;
        g.setColour (colourOf (hole));
        g.fillRoundedRectangle (r.withY (r.getY() + 4.0f), 3.0f);
        g.setColour (colourOf (body));
        g.fillRoundedRectangle (r, 3.0f);
        g.setColour (colourOf (edge));
        g.drawRoundedRectangle ({ r.getX() + 0.5f, r.getY() + 0.5f, std::max (r.getWidth() - 1.0f, 0.0f), std::max (r.getHeight() - 1.0f, 0.0f) },
                                3.0f, 1.0f);
        const auto colour = juce::Colour (lane.colour);
        g.setFont (titleFont);
        g.setColour (colour);
        const juce::Rectangle<float> titleRow (r.getX() + 10.0f, r.getY(), std::max (r.getWidth() - 20.0f, 0.0f), 24.0f);
        if (lane.send < 0)
        {
            g.drawText (toUpperCaseText (lane.label), titleRow, juce::Justification::centredLeft, false);
            continue;
        }
        g.drawText (toUpperCaseText (lane.prefix), titleRow, juce::Justification::centredLeft, false);
        if (sendNameIndex != lane.send)
        {
            const float nameX = r.getX() + 10.0f + textWidth (titleFont, toUpperCaseText (lane.prefix));
            const float right = r.getRight() - 10.0f;
            g.drawText (toUpperCaseText (lane.label.substring (lane.prefix.length())),
                        juce::Rectangle<float> (std::min (right, nameX), r.getY(), std::max (right - nameX, 0.0f), 24.0f),
                        juce::Justification::centredLeft, false);
        }
    }

    const auto valueFont = fontHeight::monoRegularFont (9.0f).toFont();
    for (int i = 0; i < (int) chipKnobs.size(); ++i)
    {
        const auto& knob = chipKnobs[(size_t) i];
        const float cx = knob.centre.x, cy = knob.centre.y;
        const bool active = (hovered.kind == HitKind::chipKnob && hovered.item == i) || (dragMode == dragChipKnob && pressed.item == i);
        float t;
        juce::Colour bodyColour = colourOf (builtin);
        if (knob.key == "mono_below_hz")
        {
            const int gIndex = (int) std::lround (knob.value);
            t = 0.25f * (float) gIndex;
            if (gIndex > 0)
                bodyColour = colourOf (accent);
        }
        else if (knob.unit == "ms" && knob.min > 0.0 && knob.max > knob.min)
        {
            const double v = juce::jlimit (knob.min, knob.max, (double) knob.value);
            t = (float) (std::log (v / knob.min) / std::log (knob.max / knob.min));
        }
        else
        {
            t = knob.max > knob.min ? juce::jlimit (0.0f, 1.0f, (float) ((juce::jlimit (knob.min, knob.max, (double) knob.value) - knob.min) / (knob.max - knob.min)))
                                    : 0.0f;
        }
        g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0xb2));
        g.fillEllipse (cx - 9.6f, cy - 8.4f, 19.2f, 19.2f);
        g.setColour (bodyColour);
        g.fillEllipse (cx - 9.6f, cy - 9.6f, 19.2f, 19.2f);
        g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x59));
        g.drawEllipse (cx - 9.1f, cy - 9.1f, 18.2f, 18.2f, 1.0f);
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x2e));
        g.fillEllipse (cx - 5.8f, cy - 6.6f, 8.4f, 8.4f);
        const float angle = t < 0.0f ? -2.356f : (t > 1.0f ? 2.356f : t * 4.712f - 2.356f);
        const float luminance = 0.299f * bodyColour.getFloatRed() + 0.587f * bodyColour.getFloatGreen() + 0.114f * bodyColour.getFloatBlue();
        g.setColour (luminance > 0.55f ? colourOf (grid) : juce::Colours::white);
        g.drawLine (cx + 1.8f * std::sin (angle), cy - 1.8f * std::cos (angle), cx + 8.64f * std::sin (angle), cy - 8.64f * std::cos (angle), 1.6f);
        if (active)
        {
            g.setColour (colourOf (text).withAlpha ((juce::uint8) 0x8c));
            g.drawEllipse (cx - 11.5f, cy - 11.5f, 23.0f, 23.0f, 1.0f);
        }
        g.setFont ((active ? fontHeight::semiBoldFont (8.5f) : fontHeight::regularFont (8.5f)).withKerningFactor (0.08f).toFont());
        g.setColour (active ? colourOf (text) : colourOf (0xffbdbdbd));
        g.drawText (toUpperCaseText (knob.label), juce::Rectangle<float> (cx - 37.0f, cy + 15.0f, 74.0f, 12.0f), juce::Justification::centred, false);
        g.setFont (valueFont);
        g.setColour (std::abs (knob.value - knob.loadedValue) > 0.001f ? colourOf (accent) : colourOf (soft));
        g.drawText (chipKnobValueText (knob), juce::Rectangle<float> (cx - 37.0f, cy + 27.0f, 74.0f, 12.0f), juce::Justification::centred, false);
    }

    for (int i = 0; i < (int) addEffectButtons.size(); ++i)
    {
        const auto b = addEffectButtons[(size_t) i];
        const bool over = hovered.kind == HitKind::addEffect && hovered.item == i;
        g.setColour (colourOf (0xff121212));
        g.fillRoundedRectangle (b, 3.0f);
        juce::Path outline, dashed;
        outline.addRoundedRectangle (b.getX() + 0.5f, b.getY() + 0.5f, std::max (b.getWidth() - 1.0f, 0.0f), std::max (b.getHeight() - 1.0f, 0.0f), 3.0f);
        static const float dashes[2] = { 4.0f, 3.0f };
        juce::PathStrokeType (1.0f).createDashedStroke (dashed, outline, dashes, 2);
        g.setColour (over ? colourOf (soft) : colourOf (0xff5a5a5a));
        g.fillPath (dashed);
        const auto label = over ? colourOf (text) : colourOf (0xffe6e6e6);
        if (b.getWidth() > 40.0f)
        {
            g.setColour (label);
            g.setFont (fontHeight::regularFont (12.0f).toFont());
            g.drawText ("+ Effect", juce::Rectangle<float> (b.getX(), b.getY() + 4.0f, b.getWidth(), std::max (0.58f * b.getHeight() - 4.0f, 0.0f)),
                        juce::Justification::centredBottom, false);
            g.setColour (colourOf (dim));
            g.setFont (fontHeight::regularFont (9.5f).toFont());
            g.drawText (juce::String (juce::CharPointer_UTF8 ("Reverb, Delay\xe2\x80\xa6 or drop one here")),
                        juce::Rectangle<float> (b.getX(), b.getY() + 0.58f * b.getHeight(), b.getWidth(), std::max (0.42f * b.getHeight() - 4.0f, 0.0f)),
                        juce::Justification::centredTop, false);
        }
        else
        {
            g.setColour (label);
            g.setFont (fontHeight::regularFont (13.0f).toFont());
            g.drawText ("+", b, juce::Justification::centred, false);
        }
    }
}

void GraphCanvas::drawChangeMarks (juce::Graphics& g)
{
    if (patch == nullptr || (addedModules.empty() && changedModules.empty() && changedCables.empty()))
        return;
    struct Mark
    {
        const Node* node;
        const char* tag;
    };
    std::vector<Mark> marked;
    for (const auto& node : nodes)
    {
        if (node.isArp || node.module == nullptr)
            continue;
        if (addedModules.count (node.module->id) > 0)
            marked.push_back ({ &node, "NEW" });
        else if (changedModules.count (node.module->id) > 0)
            marked.push_back ({ &node, "CHANGED" });
    }
    if (marked.empty() && changedCables.empty())
        return;

    juce::Path veil;
    veil.setUsingNonZeroWinding (false);
    veil.addRectangle (g.getClipBounds().toFloat().expanded (4.0f));
    for (const auto& m : marked)
        veil.addRoundedRectangle (m.node->bounds.expanded (7.0f), 8.0f);
    g.setColour (juce::Colour (0xa8060606));
    g.fillPath (veil);

    const auto yellow = colourOf (accent);
    auto touched = [&] (const juce::Path& path) {
        g.setColour (yellow.withAlpha (0.10f));
        g.strokePath (path, juce::PathStrokeType (10.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        g.setColour (yellow.withAlpha (0.22f));
        g.strokePath (path, juce::PathStrokeType (6.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        drawCable (g, path, yellow, false, 1.0f, 3.0f);
    };
    for (int i = 0; i < (int) patch->connections.size(); ++i)
        if (cableChanged (changedCables, patch->connections[(size_t) i]))
            if (const auto path = cablePath (i); ! path.isEmpty())
                touched (path);
    for (int i = 0; i < (int) patch->modulations.size(); ++i)
    {
        const auto& m = patch->modulations[(size_t) i];
        if (changedCables.count (m.from + ">" + m.module + "." + m.param) == 0)
            continue;
        const auto path = modulationPath (i);
        if (path.isEmpty())
            continue;
        touched (path);
        const auto end = juce::Rectangle<float> (8.0f, 8.0f).withCentre (pathEnd (path));
        g.setColour (yellow);
        g.fillEllipse (end);
        g.setColour (juce::Colours::black);
        g.drawEllipse (end, 1.0f);
    }

    const float f = changeTagFactor (zoom);
    const auto font = fontHeight::displayFont (11.0f * f, 0.12f).toFont();
    for (const auto& m : marked)
    {
        const auto outline = m.node->bounds.expanded (5.0f * f);
        g.setColour (yellow.withAlpha (0.08f));
        g.drawRoundedRectangle (outline, 7.0f, 9.0f * f);
        g.setColour (yellow.withAlpha (0.18f));
        g.drawRoundedRectangle (outline, 7.0f, 5.0f * f);
        g.setColour (yellow);
        g.drawRoundedRectangle (outline, 7.0f, 2.0f * f);
        const float width = textWidth (font, m.tag) + 14.0f * f;
        const juce::Rectangle<float> plate (outline.getRight() - width, outline.getY() - 3.0f * f - 17.0f * f, width, 17.0f * f);
        g.fillRoundedRectangle (plate, 3.0f * f);
        g.setColour (colourOf (onAccent));
        g.setFont (font);
        g.drawText (m.tag, plate, juce::Justification::centred, false);
    }
}
} // namespace kt::ui
