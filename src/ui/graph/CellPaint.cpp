/*
 * Paints one parameter cell of a node, either as a chip for a choice or toggle or as a knob with
 * its modulation rings, live value and link marks. drawCell paints the body at once but defers the
 * caption and value: it appends callables to overlays, to be run later so that the text lies on
 * top. A third layer, scene.overlay, holds a single callable for the source list or the amount
 * bubble, and whatever is stored last replaces the one before. Deferred callables copy what they
 * show, as they run after drawCell has returned.
 */
#include "ui/graph/CellPaint.h"
#include "ui/graph/GraphPaint.h"

#include "patch/DisplayNames.h"
#include "patch/UnicodeText.h"
#include "ui/host/EditorHost.h"
#include "ui/look/KnobPainter.h"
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

using knob::onCircle;
using knob::strokeArc;
using knob::sweep;
using knob::sweepStart;

// Text on one line: placed directly when it fits, squeezed by the framework's fitting only
// when it does not.
void drawLine (juce::Graphics& g, const juce::String& text, const juce::Font& font, juce::Rectangle<float> area, float minimumScale)
{
    g.setFont (font);
    // drawFittedText works on whole pixels, so text that fits takes the direct way and keeps its
    // fractional position.
    if (font.getStringWidthFloat (text) <= area.getWidth())
        ui::drawText (g, text, area, juce::Justification::centred, false);
    else
        g.drawFittedText (text, area.toNearestInt(), juce::Justification::centred, 1, minimumScale);
}

// Text colour that reads on a chip of this colour.
juce::Colour textOn (juce::Colour chip)
{
    // Weighs the channels by perceived brightness. Pure green gives sqrt(0.691), about 0.83, and
    // gets dark text; pure red gives about 0.49 and gets white.
    const float r = chip.getFloatRed(), gr = chip.getFloatGreen(), b = chip.getFloatBlue();
    return std::sqrt (0.241f * r * r + 0.691f * gr * gr + 0.068f * b * b) > 0.6f ? colourOf (0xff111111) : juce::Colours::white;
}

// A modulation amount as the bubble shows it: octaves on a logarithmic parameter, else in the
// parameter's own unit, always signed.
juce::String amountText (const ParamDesc& param, float amount)
{
    // Only the plus is added here, since a negative number prints its own minus. From 10 upwards
    // one decimal is enough: 2.5 shows as +2.50 and 12.5 as +12.5.
    const auto sign = amount >= 0.0f ? juce::String ("+") : juce::String();
    if (param.scale == 1)
        return sign + juce::String (amount, 2) + " oct";
    return sign + juce::String (amount, std::abs (amount) >= 10.0f ? 1 : 2) + (param.unit.isNotEmpty() ? " " + param.unit : juce::String());
}

// A macro is found by its id and shown by its name; any other source goes through displayName.
juce::String modSourceLabel (const Patch& patch, const juce::String& source)
{
    for (const auto& m : patch.macros)
        if (m.id == source)
            return "macro " + m.name;
    return displayName (source);
}
} // namespace

// The node must be an element of model.nodes and the cell an element of node.cells, not copies,
// because their indices are taken from their addresses. The object behind scene.overlay must still
// exist when the overlays run, since they hold a pointer to it.
void drawCell (juce::Graphics& g, const CellScene& scene, const GraphModel::Node& node, const GraphModel::Cell& cell,
               std::vector<std::function<void (juce::Graphics&)>>& overlays)
{
    const auto& model = scene.model;
    const Patch* const patch = model.patch;
    const auto& nodes = model.nodes;
    const auto& selection = model.selection;
    const auto& hovered = scene.hovered;
    const auto& pressed = scene.pressed;
    const auto& plugTarget = scene.plugTarget;
    const int dragMode = scene.dragMode;
    auto& processor = scene.processor;
    auto* const overlay = &scene.overlay;
    // Checks the parameter index against the descriptor only; values and paramWhy are then read
    // with the same index and must be as long as params.
    if (node.module == nullptr || node.module->desc == nullptr || cell.param < 0 || cell.param >= (int) node.module->desc->params.size())
        return;
    const auto& module = *node.module;
    const auto& param = module.desc->params[(size_t) cell.param];
    const int nodeIndex = (int) (&node - nodes.data());
    const int cellIndex = (int) (&cell - node.cells.data());
    const auto colour = nodeColour (node);
    const auto area = cell.bounds;
    const float cx = area.getCentreX(), cy = area.getY() + knob::cellCentreDrop;
    const float v = module.values[(size_t) cell.param];
    const float loaded = processor.parameterValue (node.target.target, cell.param);

    // The second half keeps the knob hot during a drag, when the pointer may have left the cell.
    const bool hot = (hovered.kind == GraphHitKind::knob && hovered.node == nodeIndex && hovered.item == cellIndex)
                     || (dragMode == dragKnob && pressed.node == nodeIndex && pressed.item == cellIndex);

    const bool chipCell = param.kind == Choice || param.kind == Toggle;
    if (chipCell)
    {
        // A choice or a toggle: a chip with the value's name (and the wave's glyph for an oscillator).
        const auto label = param.kind == Toggle ? juce::String (v >= 0.5f ? "On" : "Off") : formatParamValue (param, v);
        const bool glyph = module.type == "osc" && param.id == "wave";
        auto font = fontHeight::monoRegularFont (9.5f).toFont();
        const float labelWidth = textWidth (font, label);
        // The cell's width has the last word over the minimum of 34. A plain label 20 wide asks
        // for 32 and gets 34, while one of 50 in a cell of 40 asks for 62 and is cut to 36.
        const float width = std::max (std::min (std::max (labelWidth + (glyph ? 23.0f : 12.0f), 34.0f), area.getWidth() - 4.0f), 0.0f);
        const juce::Rectangle<float> chip (cx - width / 2.0f, cy - 10.0f, width, 20.0f);
        g.setColour (colourOf (button));
        g.fillRoundedRectangle (chip, 2.0f);
        const bool on = param.kind == Toggle && v >= 0.5f;
        // The tint goes over the button colour and under the outline, so a toggle that is on
        // stands out by more than its text.
        if (on)
        {
            g.setColour (colour.withAlpha ((juce::uint8) 0x2e));
            g.fillRoundedRectangle (chip, 2.0f);
        }
        g.setColour (hot ? colourOf (text).withAlpha ((juce::uint8) 0xb2) : (on ? colour : colourOf (rule)));
        g.drawRoundedRectangle (chip.reduced (0.5f), 2.0f, 1.0f);
        const auto textColour = param.kind == Toggle ? (on ? juce::Colours::white : colourOf (0xff9a9a9a)) : colourOf (text);
        g.setColour (textColour);
        if (glyph)
        {
            const float gx = chip.getX() + 4.0f, gy = cy - 4.0f;
            // A non-finite value is read as 0 first, because lround has no defined result for it.
            // Values below 0 or above the last named shape are caught by the branches below.
            const int wave = (int) std::lround (std::isfinite (v) ? v : 0.0f);
            const int pwIndex = module.desc->paramIndex ("pw");
            // The pulse shows the module's own width when it has such a parameter, else half. At
            // 0.25 the edge falls at 3 of the 12 units.
            const float pw = pwIndex >= 0 ? module.values[(size_t) pwIndex] : 0.5f;
            juce::Path shape;
            // Points are given in a box 12 wide and 8 high, with y downwards, and moved to the
            // glyph's corner here.
            auto line = [&shape, gx, gy] (std::initializer_list<juce::Point<float>> points) {
                bool first = true;
                for (auto p : points)
                {
                    first ? shape.startNewSubPath (gx + p.x, gy + p.y) : shape.lineTo (gx + p.x, gy + p.y);
                    first = false;
                }
            };
            if (wave <= 0)
                line ({ { 0, 8 }, { 6, 0 }, { 6, 8 }, { 12, 0 } });
            else if (wave == 1)
                line ({ { 0, 8 }, { 0, 0 }, { 12 * pw, 0 }, { 12 * pw, 8 }, { 12, 8 }, { 12, 0 } });
            else if (wave == 2)
                line ({ { 0, 4 }, { 3, 0 }, { 9, 8 }, { 12, 4 } });
            else
                for (int i = 0; i <= 24; ++i)
                {
                    const juce::Point<float> p (gx + 12.0f * (float) i / 24.0f, gy + 4.0f * (1.0f - std::sin (2.0f * juce::MathConstants<float>::pi * (float) i / 24.0f)));
                    i == 0 ? shape.startNewSubPath (p) : shape.lineTo (p);
                }
            g.setColour (colour);
            g.strokePath (shape, juce::PathStrokeType (1.3f, juce::PathStrokeType::mitered, juce::PathStrokeType::rounded));
            const float areaWidth = width - 21.0f;
            // A label that would need squeezing below 0.72 is cut to its first three characters
            // instead. In a chip of 36 the text area is 15, so labels wider than about 20.8 are
            // cut; what is left is still squeezed, but not below 0.7.
            auto shown = labelWidth > areaWidth / 0.72f ? label.substring (0, 3) : label;
            const float shownWidth = textWidth (font, shown);
            const float squeeze = shownWidth > 0.0f ? juce::jlimit (0.7f, 1.0f, (areaWidth - 1.0f) / shownWidth) : 1.0f;
            g.setColour (textColour);
            g.setFont (font.withHorizontalScale (squeeze));
            ui::drawText (g, shown, juce::Rectangle<float> (chip.getX() + 19.0f, chip.getY(), areaWidth, 20.0f), juce::Justification::centred, false);
        }
        else
        {
            const float areaWidth = width - 6.0f;
            // Matches the smallest scale of 0.7 passed to drawFittedText: a label that cannot fit
            // on one line even then gets two. With 30 available and a label of 50, 35 is needed,
            // so it wraps. The smaller font is used only if there is a space to break at.
            const bool twoLines = areaWidth < 0.7f * labelWidth;
            if (twoLines && label.containsChar (' '))
                font = fontHeight::monoRegularFont (8.5f).toFont();
            g.setFont (font);
            g.drawFittedText (label, juce::Rectangle<float> (chip.getX() + 3.0f, chip.getY(), areaWidth, 20.0f).toNearestInt(),
                              juce::Justification::centred, twoLines ? 2 : 1, 0.7f);
        }
    }
    else
    {
        const auto range = paramRange (param);
        // Turns a parameter value into a knob angle. Values are clamped because convertTo0to1
        // expects them in range, so a modulation that overshoots stops at the end of the travel; a
        // non-finite value lands at the minimum.
        auto angleOf = [&range, &param] (double value) {
            const double clamped = std::isfinite (value) ? juce::jlimit ((double) param.min, (double) param.max, value) : (double) param.min;
            return (float) (sweep * range.convertTo0to1 (clamped) + sweepStart);
        };
        const float a0 = angleOf (v);
        // A parameter whose range spans zero fills its ring from zero, so that negative and
        // positive values grow to opposite sides; others fill from the start.
        const float zeroAngle = param.min < 0.0f && param.max > 0.0f ? angleOf (0.0) : sweepStart;

        knob::drawRing (g, { cx, cy }, knob::cellRadius, knob::cellRingWidth, colourOf (rule), colour, zeroAngle, a0);

        const auto& routes = model.modulationsOf (node, cell.param);
        const int count = (int) routes.size();
        // The route whose ring is pointed at or dragged, or -1. While there is one, the other
        // rings are dimmed and its bubble is shown.
        int active = -1;
        for (int r : routes)
            if ((hovered.kind == GraphHitKind::modulationRing && hovered.item == r) || (dragMode == dragModAmount && pressed.item == r))
                active = r;

        // With the cables hidden, the knob itself has to say what moves it: a single source by
        // name in its own colour, several by their number in a neutral one.
        if (processor.hideModulationCables() && count > 0 && patch != nullptr)
        {
            const auto font = fontHeight::uiFont (6.0f).toFont();
            juce::Rectangle<float> chip;
            juce::Colour fill;
            juce::String label;
            if (count == 1)
            {
                label = toUpperCaseText (modSourceLabel (*patch, patch->modulations[(size_t) routes[0]].from));
                fill = modulationSourceColour (model, patch->modulations[(size_t) routes[0]].from);
                const float w = std::min (textWidth (font, label) + 6.0f, area.getWidth() - 4.0f);
                chip = { cx - w / 2.0f, cy + 20.524f, w, 7.0f };
            }
            else
            {
                label = juce::String (count);
                fill = colourOf (other);
                const float w = std::max (textWidth (font, label) + 3.0f, 8.0f);
                chip = { cx - w / 2.0f, cy + 18.524f, w, 8.0f };
            }
            g.setColour (fill);
            g.fillRoundedRectangle (chip, 2.0f);
            g.setColour (textOn (fill));
            g.setFont (font);
            // Only the source name may be shortened with an ellipsis, as its chip is capped by the
            // cell width; the count's chip grows with its text.
            ui::drawText (g, label, chip.translated (0.0f, -0.17f), juce::Justification::centred, count == 1);
        }
        else if (count > 3)
        {
            const juce::Rectangle<float> badge (cx - 7.5f, cy + 21.024f, 15.0f, 7.0f);
            g.setColour (colourOf (body));
            g.fillRoundedRectangle (badge, 4.0f);
            g.setColour (colourOf (soft));
            g.drawRoundedRectangle (badge, 4.0f, 0.6f);
            g.setColour (colourOf (text));
            g.setFont (fontHeight::monoRegularFont (7.0f).toFont());
            ui::drawText (g, "+" + juce::String (count - 3), badge, juce::Justification::centred, false);
        }

        // Rings of the first three modulations.
        const int rings = std::min (count, 3);
        juce::String bubbleTop, bubbleRange;
        for (int i = 0; i < rings && patch != nullptr; ++i)
        {
            const auto& m = patch->modulations[(size_t) routes[(size_t) i]];
            const auto source = modulationSourceColour (model, m.from);
            const float d = knob::modulationRing + knob::modulationRingStep * (float) i;
            const bool isActive = routes[(size_t) i] == active;
            // With no active route all rings count as lit; otherwise only the active one does.
            const bool lit = isActive || active < 0;
            const float a1 = angleOf (param.shifted (v, m.amount));
            if (isActive || (hot && i == 0))
            {
                g.setColour (source.withAlpha (isActive ? 0.24f : 0.1f));
                // The halo is one thick arc from radius 16 to outer. With three rings outer is
                // 28.5, giving a centre radius of 22.25 and a thickness of 12.5. For a merely hot
                // knob it is drawn with the first ring only, so it does not build up.
                const float outer = (float) (rings - 1) * 3.0f + 22.5f;
                strokeArc (g, cx, cy, (16.0f + outer) / 2.0f, sweepStart, -sweepStart, outer - 16.0f, false);
            }
            // A bipolar modulation swings both ways, so the side opposite to the amount gets a
            // thinner, fainter arc beneath the main one.
            if (isBipolarModulation (*patch, m))
            {
                g.setColour (source.withAlpha (lit ? 0.42f : 0.126f));
                strokeArc (g, cx, cy, d, a0, angleOf (param.shifted (v, -m.amount)), isActive ? 2.6f : 1.4f, true);
            }
            g.setColour (lit ? source : source.withAlpha ((juce::uint8) 0x4c));
            // The angles are sorted because a negative amount puts the end before the knob's
            // position. The extra 0.01 keeps the arc from vanishing when both angles coincide, as
            // with an amount of zero.
            strokeArc (g, cx, cy, d, std::min (a0, a1), std::max (a0, a1) + 0.01f, lit ? (isActive ? 3.4f : 2.0f) : 2.0f, true);
            const float mark = isActive ? 7.2f : (hot ? 5.6f : 4.2f);
            const auto at = juce::Rectangle<float> (mark, mark).withCentre (onCircle (cx, cy, a1, d));
            const float fade = lit ? 1.0f : 0.3f;
            // Macros get square marks and other sources round ones, so the kind of source shows
            // without relying on colour.
            const bool square = patch->macroIndex (m.from) >= 0;
            g.setColour ((isActive || hot ? colourOf (text) : source.brighter (0.4f)).withMultipliedAlpha (fade));
            square ? g.fillRect (at) : g.fillEllipse (at);
            g.setColour (source.withMultipliedAlpha (fade));
            square ? g.drawRect (at, isActive ? 2.0f : 1.0f) : g.drawEllipse (at, isActive ? 2.0f : 1.0f);
            if (isActive)
            {
                const int macroIndex = patch->macroIndex (m.from);
                const auto name = macroIndex >= 0 ? patch->macros[(size_t) macroIndex].name : displayName (m.from);
                bubbleTop = toUpperCaseText (name) + "  " + amountText (param, m.amount);
                // The range starts at the knob's value, or at the far side of the swing for a
                // bipolar modulation.
                auto low = formatParamValue (param, isBipolarModulation (*patch, m) ? (float) param.shifted (v, -m.amount) : v);
                const auto high = formatParamValue (param, (float) param.shifted (v, m.amount));
                // Drops the unit from the lower value when both share it: 250 Hz and 500 Hz read
                // as 250 → 500 Hz. With different units, such as 800 Hz and 1.2 kHz, the ending
                // does not match and both keep theirs.
                const int space = high.indexOfChar (' ');
                if (space >= 0 && low.endsWith (high.substring (space)))
                    low = low.dropLastCharacters (high.length() - space);
                bubbleRange = low + juce::String (juce::CharPointer_UTF8 (" \xe2\x86\x92 ")) + high;
            }
        }

        // While cables are hidden, a hot knob moved by several sources lists them above itself.
        if (processor.hideModulationCables() && hot && count >= 2 && patch != nullptr)
        {
            struct Entry
            {
                juce::String label;
                juce::Colour colour;
            };
            std::vector<Entry> entries;
            const auto font = fontHeight::uiFont (6.0f).toFont();
            float widest = 0.0f;
            // Lists all routes, including those beyond the three that have rings.
            for (int r : routes)
            {
                const auto& from = patch->modulations[(size_t) r].from;
                entries.push_back ({ toUpperCaseText (modSourceLabel (*patch, from)), modulationSourceColour (model, from) });
                widest = std::max (widest, textWidth (font, entries.back().label));
            }
            // Stays 5 clear of the outermost ring's allowance: with three rings the box ends 29.5
            // above the knob's centre and grows upwards from there.
            const float bottom = cy - ((float) (rings - 1) * 3.0f + 18.5f) - 5.0f;
            *overlay = [entries, widest, bottom, cx] (juce::Graphics& og) {
                const auto listFont = fontHeight::uiFont (6.0f).toFont();
                const float cw = widest + 8.0f;
                // Each entry takes a row of 11, a chip of 9 and a gap of 2, plus 4 for the
                // margins: two sources make a box 26 high.
                const float height = 11.0f * (float) entries.size() + 4.0f;
                const juce::Rectangle<float> box (cx - (cw + 6.0f) / 2.0f, bottom - height, cw + 6.0f, height);
                og.setColour (juce::Colour (0xf00b0b0b));
                og.fillRoundedRectangle (box, 3.0f);
                og.setColour (colourOf (edge).brighter (0.3f));
                og.drawRoundedRectangle (box, 3.0f, 0.7f);
                og.setFont (listFont);
                for (size_t i = 0; i < entries.size(); ++i)
                {
                    const juce::Rectangle<float> chip (cx - cw / 2.0f, box.getY() + 3.0f + 11.0f * (float) i, cw, 9.0f);
                    og.setColour (entries[i].colour);
                    og.fillRoundedRectangle (chip, 2.0f);
                    og.setColour (textOn (entries[i].colour));
                    ui::drawText (og, entries[i].label, chip, juce::Justification::centred, false);
                }
            };
        }

        // Plug candidates and macro rings.
        if (node.voiceSide && dragMode == dragPlug && ! (plugTarget.kind == GraphHitKind::knob && plugTarget.node == nodeIndex && plugTarget.item == cellIndex))
        {
            if (pressed.kind == GraphHitKind::expressionSource)
                g.setColour (colourOf (builtin).withAlpha ((juce::uint8) 0x73));
            else if (pressed.node >= 0 && pressed.node != nodeIndex && pressed.node < (int) nodes.size())
                g.setColour (nodeColour (nodes[(size_t) pressed.node]).withAlpha ((juce::uint8) 0x73));
            else
                g.setColour (juce::Colours::transparentBlack);
            g.drawEllipse (juce::Rectangle<float> (42.0f, 42.0f).withCentre ({ cx, cy }), 1.2f);
        }
        if (patch != nullptr)
        {
            const auto ring = juce::Rectangle<float> (46.0f, 46.0f).withCentre ({ cx, cy });
            g.setColour (colourOf (macro));
            // Outside linking, a ring marks the knobs moved by the selected macro. During linking,
            // each knob with a patch gets one: solid if already linked, dashed if not, and heavier
            // under the pointer.
            if (scene.linkingMacro < 0)
            {
                if (selection.kind == 2 && selection.macro >= 0 && selection.macro < (int) patch->macros.size())
                {
                    const auto& id = patch->macros[(size_t) selection.macro].id;
                    for (const auto& m : patch->modulations)
                        if (m.from == id && m.module == module.id && m.param == param.id)
                        {
                            g.drawEllipse (ring, 2.4f);
                            // One match is enough; a second ring on the same spot would only
                            // thicken its edges.
                            break;
                        }
                }
            }
            else if (scene.linkedModulation (node, cell.param) >= 0)
            {
                g.drawEllipse (ring, hot ? 3.2f : 2.4f);
            }
            else
            {
                juce::Path circle, dashed;
                circle.addEllipse (ring);
                static const float dashes[2] = { 3.0f, 3.0f };
                juce::PathStrokeType (hot ? 1.8f : 1.2f).createDashedStroke (dashed, circle, dashes, 2);
                g.fillPath (dashed);
            }
        }

        // Knob body.
        g.setColour (colour);
        // Gives the arc at least 0.05 radians, so a knob resting at its zero still shows a stub of
        // colour, on the side its value leans to.
        const float bodyEnd = std::abs (a0 - zeroAngle) < 0.05f ? zeroAngle + (a0 >= zeroAngle ? 0.05f : -0.05f) : a0;
        strokeArc (g, cx, cy, 15.0f, std::min (zeroAngle, bodyEnd), std::max (zeroAngle, bodyEnd), 2.0f, true);
        g.setColour (colourOf (edge));
        // The same disc 1 lower in the edge colour, left showing as a rim below the body painted
        // next.
        g.fillEllipse (juce::Rectangle<float> (22.2f, 22.2f).withCentre ({ cx, cy + 1.0f }));
        g.setColour (colourOf (0xff2e2e2e));
        g.fillEllipse (juce::Rectangle<float> (22.2f, 22.2f).withCentre ({ cx, cy }));
        g.setColour (colourOf (text));
        g.drawLine (juce::Line<float> (onCircle (cx, cy, a0, 3.0f), onCircle (cx, cy, a0, 9.9f)), 2.0f);

        // The engine's value of a modulated knob.
        std::optional<float> live;
        juce::Colour liveColour;
        if (count > 0 && patch != nullptr)
        {
            // May come back empty, in which case neither the needle nor the dot is drawn and the
            // text keeps the set value.
            live = scene.liveParamValue (node, cell.param);
            // With several sources the first route lends its colour, brightened to set it apart
            // from that route's ring.
            liveColour = modulationSourceColour (model, patch->modulations[(size_t) routes[0]].from).brighter (0.5f);
        }
        if (live)
        {
            const float a2 = angleOf (*live);
            juce::Path needle, dashed;
            needle.startNewSubPath (cx, cy);
            needle.lineTo (onCircle (cx, cy, a2, 14.0f));
            static const float dashes[2] = { 2.0f, 2.5f };
            juce::PathStrokeType (1.6f).createDashedStroke (dashed, needle, dashes, 2);
            g.setColour (liveColour);
            g.fillPath (dashed);
            // The dot moves out with the number of rings: 18.5 for one, 21.5 for two, 24.5 for
            // three, and no further, since more than three rings are not drawn.
            const float radius = count > 3 ? 24.5f : (float) (count - 1) * 3.0f + 18.5f;
            const auto dot = juce::Rectangle<float> (7.0f, 7.0f).withCentre (onCircle (cx, cy, a2, radius));
            g.fillEllipse (dot);
            g.setColour (colourOf (background));
            g.drawEllipse (dot, 1.2f);
        }

        if (hot)
        {
            g.setColour (colourOf (text).withAlpha ((juce::uint8) 0x8c));
            g.drawEllipse (juce::Rectangle<float> (28.0f, 28.0f).withCentre ({ cx, cy }), 1.0f);
        }
        if (dragMode == dragPlug && plugTarget.kind == GraphHitKind::knob && plugTarget.node == nodeIndex && plugTarget.item == cellIndex)
        {
            g.setColour (colourOf (other));
            g.drawEllipse (juce::Rectangle<float> (44.0f, 44.0f).withCentre ({ cx, cy }), 2.0f);
        }

        // Value text: the live value while it moves, accent when changed from the patch as loaded.
        juce::String valueText = formatParamValue (param, v);
        juce::Colour valueColour = differsFromLoaded (v, loaded) ? colourOf (accent) : colourOf (soft);
        // Small differences are ignored so the text does not flicker between two readings. The
        // limit is relative above 1: a value of 440 must move by more than 0.44, one of 0.5 by
        // more than 0.001.
        if (live && std::abs (*live - v) > (std::abs (v) > 1.0f ? 0.001f * std::abs (v) : 0.001f))
        {
            valueText = formatParamValue (param, *live);
            valueColour = liveColour;
        }
        auto caption = toUpperCaseText (paramLabel (param.id));
        if (param.id == "depth")
            caption = "AMOUNT";
        const bool bubble = bubbleTop.isNotEmpty();
        // The tip of the bubble's pointer: the box ends 4 above this height and the pointer fills
        // those 4. It lies 7 beyond the rings' allowance, so the bubble does not cover them.
        const float bubbleBottom = cy - ((float) (rings - 1) * 3.0f + 18.5f) - 7.0f;
        // Everything but overlay is captured by value, because the locals of drawCell are gone
        // when this runs.
        overlays.push_back ([overlay, area, caption, valueText, valueColour, hot, bubble, bubbleTop, bubbleRange, bubbleBottom] (juce::Graphics& gg) {
            const float rowY = area.getY() + 53.0f;
            const float captionH = std::min (12.0f, area.getHeight() - 53.0f);
            // The value gets what the caption leaves. A cell 70 high has 12 for the caption and 5
            // for the value; at 60 the caption takes the remaining 7 and the value gets 0, so its
            // row is skipped.
            const float valueH = std::min (12.0f, area.getHeight() - 53.0f - captionH);
            const auto captionFont = (hot ? fontHeight::semiBoldFont (8.5f) : fontHeight::regularFont (8.5f)).withKerningFactor (0.08f).toFont();
            const auto valueFont = fontHeight::monoRegularFont (9.0f).toFont();
            auto row = [&gg, &area] (const juce::String& t, const juce::Font& f, juce::Colour c, float y, float h, float minScale) {
                if (h <= 0.0f)
                    return;
                const float w = std::min (textWidth (f, t) + 4.0f, area.getWidth());
                gg.setColour (colourOf (body));
                // A patch of the body colour behind the text, 4 wider than it but no wider than
                // the cell, keeps it readable over whatever was painted there before.
                gg.fillRect (juce::Rectangle<float> (area.getCentreX() - w / 2.0f, y + 0.5f, w, h - 1.0f));
                gg.setColour (c);
                drawLine (gg, t, f, { area.getX(), y, area.getWidth(), h }, minScale);
            };
            row (caption, captionFont, hot ? colourOf (text) : colourOf (0xffbdbdbd), rowY, captionH, 0.6f);
            row (valueText, valueFont, valueColour, rowY + captionH, valueH, 0.7f);
            if (bubble)
                *overlay = [area, bubbleTop, bubbleRange, bubbleBottom] (juce::Graphics& og) {
                    const auto font = fontHeight::monoRegularFont (9.0f).toFont();
                    const float width = 14.0f + std::max (textWidth (font, bubbleTop), textWidth (font, bubbleRange));
                    const float bx = area.getCentreX() - width / 2.0f;
                    const juce::Rectangle<float> box (bx, bubbleBottom - 31.0f, width, 27.0f);
                    og.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x8c));
                    og.fillRoundedRectangle (box.translated (0.0f, 1.5f), 4.0f);
                    og.setColour (colourOf (0xffececec));
                    og.fillRoundedRectangle (box, 4.0f);
                    juce::Path pointer;
                    pointer.addTriangle (area.getCentreX() - 4.0f, box.getBottom() - 0.5f, area.getCentreX() + 4.0f, box.getBottom() - 0.5f,
                                         area.getCentreX(), box.getBottom() + 4.0f);
                    og.fillPath (pointer);
                    og.setFont (font);
                    og.setColour (colourOf (0xff111111));
                    ui::drawText (og, bubbleTop, juce::Rectangle<float> (bx, box.getY() + 1.5f, width, 13.0f), juce::Justification::centred, false);
                    og.setColour (colourOf (0xff444444));
                    ui::drawText (og, bubbleRange, juce::Rectangle<float> (bx, box.getY() + 11.5f, width, 14.0f), juce::Justification::centred, false);
                };
        });
    }

    if (chipCell)
    {
        auto caption = toUpperCaseText (paramLabel (param.id));
        // Chips already carry their value, so they need just the caption. It starts 53 below the
        // cell's top like that of a knob, which keeps the captions of a row level.
        overlays.push_back ([area, caption, hot] (juce::Graphics& gg) {
            const float rowY = area.getY() + 53.0f;
            const float h = std::min (12.0f, area.getHeight() - 53.0f);
            if (h <= 0.0f)
                return;
            const auto font = (hot ? fontHeight::semiBoldFont (8.5f) : fontHeight::regularFont (8.5f)).withKerningFactor (0.08f).toFont();
            const float w = std::min (textWidth (font, caption) + 4.0f, area.getWidth());
            gg.setColour (colourOf (body));
            gg.fillRect (juce::Rectangle<float> (area.getCentreX() - w / 2.0f, rowY + 0.5f, w, h - 1.0f));
            gg.setColour (hot ? colourOf (text) : colourOf (0xffbdbdbd));
            drawLine (gg, caption, font, { area.getX(), rowY, area.getWidth(), h }, 0.6f);
        });
    }

    // A parameter with a note in paramWhy gets a small accent dot at the cell's upper right, for
    // chips and knobs alike.
    if (module.paramWhy[(size_t) cell.param].isNotEmpty())
    {
        g.setColour (colourOf (accent));
        g.fillEllipse (juce::Rectangle<float> (4.0f, 4.0f).withCentre ({ area.getRight() - 8.0f, area.getY() + 1.0f }));
    }
}
} // namespace kt::ui
