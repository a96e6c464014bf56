/*
 * Draws the effects part of the graph and works out the links its cables follow. busLinks walks
 * the nodes of each chain and returns one segment per gap; drawEffectsChain reads its segments
 * from the scene and paints them first, so that the tag, boxes, knobs and buttons lie on top. Both
 * rely on the order of the lanes, with the voices at 0, the master at 1 and the sends from 2 on,
 * and do nothing useful with fewer than two.
 */
#include "ui/graph/EffectsPaint.h"

#include "ui/graph/CablePainter.h"
#include "ui/graph/GraphPaint.h"

#include "patch/UnicodeText.h"
#include "ui/host/EditorHost.h"
#include "ui/look/TextLayouts.h"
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
    // The control points reach out 45% of the horizontal distance, but at least 40: 200 apart
    // gives 90, while 50 apart would give 22.5 and is raised to 40. The cable thus leaves to the
    // right and arrives from the left even when the ends are close.
    const float d = std::max (0.45f * std::abs (to.x - from.x), 40.0f);
    juce::Path p;
    p.startNewSubPath (from);
    p.cubicTo (from + juce::Point<float> (d, 0.0f), to - juce::Point<float> (d, 0.0f), to);
    return p;
}

} // namespace

juce::String monoBelowLabel (float index)
{
    static const int hz[5] = { 0, 80, 120, 160, 200 };
    // A value that isn't finite counts as 0, and the rest is limited before rounding, so the
    // conversion to int stays in range. 2.4 becomes 2 and reads "120 Hz", 0.4 reads "Off", and 7
    // takes the last entry, "200 Hz".
    const int g = (int) std::lround (std::isfinite (index) ? juce::jlimit (-10.0f, 10.0f, index) : 0.0f);
    if (g <= 0)
        return "Off";
    return juce::String (hz[std::min (g, 4)]) + " Hz";
}

juce::String chipKnobValueText (const GraphModel::ChipKnob& knob)
{
    // This knob's value is a position in a table and not a frequency, so it must be caught before
    // the general formatting by unit.
    if (knob.key == "mono_below_hz")
        return monoBelowLabel (knob.value);
    juce::String text;
    // Milliseconds are shown whole, decibels with one decimal and the rest with two: 12.6 reads
    // "13 ms". A knob without a unit gets no trailing space.
    if (knob.unit == "ms")
        text = juce::String ((int) std::lround (knob.value));
    else if (knob.unit == "dB")
        text = juce::String (knob.value, 1);
    else
        text = juce::String (knob.value, 2);
    return knob.unit.isNotEmpty() ? text + " " + knob.unit : text;
}

void drawEffectsChain (juce::Graphics& g, const EffectsScene& scene)
{
    const auto& lanes = scene.model.lanes;
    const auto& chipKnobs = scene.model.chipKnobs;
    const auto& addEffectButtons = scene.model.addEffectButtons;
    const auto& selection = scene.model.selection;
    const auto& highlightedModule = scene.model.highlightedModule;
    if (lanes.size() < 2)
        return;
    // A selection or a highlighted module halves the opacity of the cables only; the boxes, knobs
    // and buttons keep theirs.
    const float a = selection.kind != 0 || highlightedModule.kind != 0 ? 0.5f : 1.0f;
    const auto& voices = lanes[0].bounds;
    const auto& master = lanes[1].bounds;
    const auto white = colourOf (text);

    for (const auto& link : scene.links)
    {
        if (link.stub)
        {
            // A stub ignores the link's end and runs to the middle of the master's bottom edge.
            // Both control points sit at the corner, level with the start and under the master's
            // middle, so the cable runs flat and then turns upwards.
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
    // The feeds from the voices to the sends are not among the links, so they are drawn from the
    // lanes: down from the tag's bottom edge and round into the left side of each row.
    for (size_t k = 2; k < lanes.size(); ++k)
    {
        const auto& row = lanes[k].bounds;
        const float vx = voices.getX() + voices.getWidth() / 2.0f;
        juce::Path p;
        p.startNewSubPath (vx, voices.getBottom());
        p.cubicTo ({ vx, row.getCentreY() }, { vx, row.getCentreY() }, { row.getX(), row.getCentreY() });
        drawCable (g, p, white, false, 0.6f * a, 2.4f);
    }

    // Covers whatever cable lies behind the tag, so this has to follow the cables.
    g.setColour (colourOf (background));
    g.fillRect (voices);
    drawTag (g, toUpperCaseText (lanes[0].label), juce::Colour (lanes[0].colour), voices);

    const auto titleFont = fontHeight::displayFont (11.5f, 0.1f).toFont();
    for (size_t k = 1; k < lanes.size(); ++k)
    {
        const auto& lane = lanes[k];
        const auto r = lane.bounds;
        g.setColour (colourOf (hole));
        // The same shape 4 lower, of which the box drawn next leaves only a strip showing as a
        // shadow.
        g.fillRoundedRectangle (r.withY (r.getY() + 4.0f), 3.0f);
        g.setColour (colourOf (body));
        g.fillRoundedRectangle (r, 3.0f);
        g.setColour (colourOf (edge));
        // The inset of half a unit keeps the 1 wide line within the box.
        g.drawRoundedRectangle ({ r.getX() + 0.5f, r.getY() + 0.5f, std::max (r.getWidth() - 1.0f, 0.0f), std::max (r.getHeight() - 1.0f, 0.0f) },
                                3.0f, 1.0f);
        const auto colour = juce::Colour (lane.colour);
        g.setFont (titleFont);
        g.setColour (colour);
        const juce::Rectangle<float> titleRow (r.getX() + 10.0f, r.getY(), std::max (r.getWidth() - 20.0f, 0.0f), 24.0f);
        // A lane without a send number has one plain title. A send's title is drawn in two parts,
        // so that its name can be left out while the prefix stays.
        if (lane.send < 0)
        {
            ui::drawText (g, toUpperCaseText (lane.label), titleRow, juce::Justification::centredLeft, false);
            continue;
        }
        ui::drawText (g, toUpperCaseText (lane.prefix), titleRow, juce::Justification::centredLeft, false);
        if (scene.renamedSend != lane.send)
        {
            // The prefix is measured in upper case, as it is drawn; measured otherwise, the name
            // would not start where the prefix ends.
            const float nameX = r.getX() + 10.0f + textWidth (titleFont, toUpperCaseText (lane.prefix));
            const float right = r.getRight() - 10.0f;
            // This cuts by length, so the label has to begin with the prefix: "Bus A Hall" with
            // the prefix "Bus A " leaves "HALL".
            ui::drawText (g, toUpperCaseText (lane.label.substring (lane.prefix.length())),
                          juce::Rectangle<float> (std::min (right, nameX), r.getY(), std::max (right - nameX, 0.0f), 24.0f),
                          juce::Justification::centredLeft, false);
        }
    }

    const auto valueFont = fontHeight::monoRegularFont (9.0f).toFont();
    for (int i = 0; i < (int) chipKnobs.size(); ++i)
    {
        const auto& knob = chipKnobs[(size_t) i];
        const float cx = knob.centre.x, cy = knob.centre.y;
        const bool active = scene.hoveredChipKnob == i || scene.draggedChipKnob == i;
        // The knob's position along its arc, from 0 at the left stop to 1 at the right.
        float t;
        juce::Colour bodyColour = colourOf (builtin);
        if (knob.key == "mono_below_hz")
        {
            const int gIndex = (int) std::lround (knob.value);
            // Each step is a quarter of the arc, so index 2 stands at 0.5 and index 4 at the right
            // stop. The body is lit for any step above "Off".
            t = 0.25f * (float) gIndex;
            if (gIndex > 0)
                bodyColour = colourOf (accent);
        }
        else if (knob.unit == "ms" && knob.min > 0.0 && knob.max > knob.min)
        {
            // Times run on a logarithmic scale: in a range of 1 to 100, a value of 10 stands at
            // the middle. The logarithm needs a minimum above 0, so other ranges fall through to
            // the linear case.
            const double v = juce::jlimit (knob.min, knob.max, (double) knob.value);
            t = (float) (std::log (v / knob.min) / std::log (knob.max / knob.min));
        }
        else
        {
            // A range with no width puts the knob at 0, which avoids a division by zero.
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
        // The angle is in radians from straight up: 0.5 gives 0, and the stops lie at about 135
        // degrees to either side. Positions beyond 0 or 1 are held at the stops.
        const float angle = t < 0.0f ? -2.356f : (t > 1.0f ? 2.356f : t * 4.712f - 2.356f);
        // The weighted brightness of the body picks a pointer that stands out: the grid colour on
        // a light body, white on a dark one.
        const float luminance = 0.299f * bodyColour.getFloatRed() + 0.587f * bodyColour.getFloatGreen() + 0.114f * bodyColour.getFloatBlue();
        g.setColour (luminance > 0.55f ? colourOf (grid) : juce::Colours::white);
        // Since y grows downwards, the cosine is subtracted, so that angle 0 points up. The line
        // runs from 1.8 to 8.64 out, inside the disc's radius of 9.6.
        g.drawLine (cx + 1.8f * std::sin (angle), cy - 1.8f * std::cos (angle), cx + 8.64f * std::sin (angle), cy - 8.64f * std::cos (angle), 1.6f);
        if (active)
        {
            g.setColour (colourOf (text).withAlpha ((juce::uint8) 0x8c));
            g.drawEllipse (cx - 11.5f, cy - 11.5f, 23.0f, 23.0f, 1.0f);
        }
        g.setFont ((active ? fontHeight::semiBoldFont (8.5f) : fontHeight::regularFont (8.5f)).withKerningFactor (0.08f).toFont());
        g.setColour (active ? colourOf (text) : colourOf (0xffbdbdbd));
        ui::drawText (g, toUpperCaseText (knob.label), juce::Rectangle<float> (cx - 37.0f, cy + 15.0f, 74.0f, 12.0f), juce::Justification::centred, false);
        g.setFont (valueFont);
        // The value is lit when it differs from the loaded one; the tolerance keeps small rounding
        // differences from counting as a change.
        g.setColour (std::abs (knob.value - knob.loadedValue) > 0.001f ? colourOf (accent) : colourOf (soft));
        ui::drawText (g, chipKnobValueText (knob), juce::Rectangle<float> (cx - 37.0f, cy + 27.0f, 74.0f, 12.0f), juce::Justification::centred, false);
    }

    for (int i = 0; i < (int) addEffectButtons.size(); ++i)
    {
        const auto b = addEffectButtons[(size_t) i];
        const bool over = scene.hoveredAddEffect == i;
        g.setColour (colourOf (0xff121212));
        g.fillRoundedRectangle (b, 3.0f);
        juce::Path outline, dashed;
        outline.addRoundedRectangle (b.getX() + 0.5f, b.getY() + 0.5f, std::max (b.getWidth() - 1.0f, 0.0f), std::max (b.getHeight() - 1.0f, 0.0f), 3.0f);
        static const float dashes[2] = { 4.0f, 3.0f };
        juce::PathStrokeType (1.0f).createDashedStroke (dashed, outline, dashes, 2);
        g.setColour (over ? colourOf (soft) : colourOf (0xff5a5a5a));
        g.fillPath (dashed);
        const auto label = over ? colourOf (text) : colourOf (0xffe6e6e6);
        // Only a button wider than 40 has room for two lines, which meet at 58% of its height: in
        // one 50 tall, the first spans 4 to 29 and the second 29 to 46.
        if (b.getWidth() > 40.0f)
        {
            g.setColour (label);
            g.setFont (fontHeight::regularFont (12.0f).toFont());
            ui::drawText (g, "+ Effect", juce::Rectangle<float> (b.getX(), b.getY() + 4.0f, b.getWidth(), std::max (0.58f * b.getHeight() - 4.0f, 0.0f)),
                          juce::Justification::centredBottom, false);
            g.setColour (colourOf (dim));
            g.setFont (fontHeight::regularFont (9.5f).toFont());
            ui::drawText (g, juce::String (juce::CharPointer_UTF8 ("Reverb, Delay\xe2\x80\xa6 or drop one here")),
                          juce::Rectangle<float> (b.getX(), b.getY() + 0.58f * b.getHeight(), b.getWidth(), std::max (0.42f * b.getHeight() - 4.0f, 0.0f)),
                          juce::Justification::centredTop, false);
        }
        else
        {
            g.setColour (label);
            g.setFont (fontHeight::regularFont (13.0f).toFont());
            ui::drawText (g, "+", b, juce::Justification::centred, false);
        }
    }
}

std::vector<GraphBusLink> busLinks (const GraphModel& model)
{
    const auto& lanes = model.lanes;
    const auto& nodes = model.nodes;
    const auto& addEffectButtons = model.addEffectButtons;
    std::vector<GraphBusLink> links;
    if (lanes.size() < 2)
        return links;
    const auto& voices = lanes[0].bounds;
    const auto& master = lanes[1].bounds;

    // The master chain from the voice tag to the master box.
    {
        const float y = voices.getCentreY();
        juce::Point<float> from (voices.getRight(), y);
        int count = 0;
        for (const auto& node : nodes)
        {
            // Nodes are joined in the order of the model's list, so the effects of a chain have to
            // be listed there from left to right.
            if (node.voiceSide || node.target.target.chain != 1)
                continue;
            // The flags tell in turn whether the link starts at an effect, whether it ends before
            // the chain's end, and whether it is a stub. Two effects give three links, the last
            // one made after the loop; none gives a single link from the voices to the master.
            links.push_back ({ from, { node.bounds.getX(), y }, count > 0, true, false });
            // Moving the start to this node's right edge makes the next link begin where the node
            // ends.
            from = { node.bounds.getRight(), y };
            ++count;
        }
        // Ends at the master's own middle height, which may differ from the height of the links
        // before it.
        links.push_back ({ from, { master.getX(), master.getCentreY() }, count > 0, false, false });
    }

    for (size_t lane = 2; lane < lanes.size(); ++lane)
    {
        const int send = lanes[lane].send;
        const auto& row = lanes[lane].bounds;
        const float y = row.getCentreY();
        juce::Point<float> from (row.getRight(), y);
        int count = 0;
        for (const auto& node : nodes)
        {
            // The send number is compared as well, since all sends share chain 2 and their nodes
            // would otherwise be joined into one row.
            if (node.voiceSide || node.target.target.chain != 2 || node.target.target.send != send)
                continue;
            links.push_back ({ from, { node.bounds.getX(), y }, count > 0, true, false });
            from = { node.bounds.getRight(), y };
            ++count;
        }
        // An empty send is routed through its add button, so the cable enters on the left and
        // leaves on the right. The buttons are indexed by send number, hence the range check;
        // without a button the stub starts at the row itself.
        if (count == 0 && send >= 0 && send < (int) addEffectButtons.size())
        {
            const auto& b = addEffectButtons[(size_t) send];
            links.push_back ({ from, { b.getX(), y }, false, true, false });
            from = { b.getRight(), y };
            ++count;
        }
        // A stub has the same point for both ends, because drawEffectsChain works out the way to
        // the master from the start alone. The count includes the add button, so the first flag is
        // also set for a send that has only that.
        links.push_back ({ from, from, count > 0, false, true });
    }
    return links;
}
} // namespace kt::ui
