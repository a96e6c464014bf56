/*
 * Paints the pictures inside graph nodes, from module previews to the oscilloscope, together with
 * the text and button helpers they share. drawModulePreview reads the module's live state once
 * through liveOf, fills the frame, sets the small font and hands a padded rectangle to one painter
 * chosen by module type. The painters build a still picture from parameter values and overlay
 * moving parts when the display snapshot reports sound. drawScopePreview is a separate entry that
 * copies a stretch of samples out of the snapshot. The one state kept between repaints here is the
 * context's lfoTraces, used by LFO shapes 5 and 6.
 */
#include "ui/graph/Previews.h"

#include "ui/graph/GraphPaint.h"

#include "dsp/blocks/DisplayCurves.h"
#include "dsp/voice/LfoModule.h"
#include "dsp/blocks/ModalBank.h"
#include "patch/DisplayNames.h"
#include "patch/TempoDivisions.h"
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
constexpr double pi = 3.141592653589793;

juce::Colour colourOf (uint32_t argb) { return juce::Colour (argb); }

// Rounds down rather than towards zero, so negative input also lands in 0 to 1: -0.03 gives 0.97.
// The string's trailing lines rely on this when they step back past phase 0.
double fracOf (double v) { return v - std::floor (v); }

// Leaves the graphics colour white, so it comes last in a picture or the caller sets its colour
// again afterwards.
void liveDot (juce::Graphics& g, juce::Point<float> p)
{
    g.setColour (juce::Colours::white);
    g.fillEllipse (juce::Rectangle<float> (9.0f, 9.0f).withCentre (p));
}

// Uses whatever font and colour are current on g. In the previews that is the 8-unit mono font set
// by drawModulePreview, so a painter that changes the font must put it back before its next label.
void label (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> box, juce::Justification j)
{
    ui::drawText (g, text, box, j, false);
}

// The segment shape of the envelope and ramp pictures, as the engine bends its segments.
float segmentLevel (float u, float curve)
{
    // Level 0 at u = 0 and 1 at u = 1 hold for any curve; a positive curve rises early. With curve
    // 0.5, k is 3 and u = 0.5 gives about 0.82.
    const float k = 6.0f * curve;
    // Near k = 0 the formula below becomes zero divided by zero, so the straight line it tends to
    // is returned instead.
    if (std::abs (k) < 0.001f)
        return u;
    return (1.0f - std::exp (-k * u)) / (1.0f - std::exp (-k));
}

// One module's sounding state, read once per repaint. A negative a or b means there is no value,
// and the painters test for that before placing a dot.
struct Live
{
    bool live = false;
    float a = -1.0f, b = -1.0f;
    int slot = -1;
};

// Only a voice-side module with an active voice and a slot inside the table becomes live. The slot
// is filled in even when live stays false and may then be out of range, so test live before using
// it as an index.
Live liveOf (const PreviewContext& c, const GraphCanvas::Node& node)
{
    Live l;
    const auto& d = c.processor.displaySnapshot();
    l.slot = displaySlotOf (node);
    if (node.voiceSide && d.voiceActive.load() != 0 && l.slot >= 0 && l.slot < DisplaySnapshot::maxModules)
    {
        l.live = true;
        l.a = d.displayA[l.slot].load();
        l.b = d.displayB[l.slot].load();
    }
    return l;
}

// The full width stands for attack, decay, a made-up hold and release laid end to end, so the
// curve rescales itself whenever one of the times changes.
void drawEnvelope (const PreviewContext& c, juce::Graphics& g, const GraphCanvas::Node& node, juce::Rectangle<float> r, const Live& live,
                   juce::Colour accentColour)
{
    const float x = r.getX(), y = r.getY(), w = r.getWidth(), h = r.getHeight();
    dsp::EnvelopeCurve e;
    // Decay and release are kept at 1 or more, which keeps the total above zero for the divisions
    // below even with an attack of 0.
    e.attack = std::max (c.liveParam (node, "attack"), 0.0f);
    e.decay = std::max (c.liveParam (node, "decay"), 1.0f);
    e.sustain = juce::jlimit (0.0f, 1.0f, c.liveParam (node, "sustain"));
    e.release = std::max (c.liveParam (node, "release"), 1.0f);
    e.curve = c.liveParam (node, "curve");
    // Sustain has no length of its own, so it gets 35% of the other three together: attack 10,
    // decay 100 and release 200 give a hold of 108.5 and a total of 418.5.
    e.hold = 0.35f * (e.attack + e.decay + e.release);
    const float total = e.attack + e.decay + e.hold + e.release;
    // Level 1 lies 2 units below the top and level 0 lies 10 above the bottom, which leaves a row
    // for the letters.
    auto yOf = [&] (float level) { return (y + h - 10.0f) - (h - 12.0f) * level; };
    juce::Path curve;
    for (int i = 0; i <= (int) std::floor (w); ++i)
    {
        const juce::Point<float> p (x + (float) i, yOf (dsp::envelopeCurveAt (e, (float) i / w * total)));
        i == 0 ? curve.startNewSubPath (p) : curve.lineTo (p);
    }
    g.setColour (accentColour);
    g.strokePath (curve, juce::PathStrokeType (2.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
    g.setColour (colourOf (dim));
    // The middle of each segment in time, turned into a position by the same division by total as
    // the curve, so each letter stays under its segment.
    const float mids[4] = { e.attack / 2.0f, e.attack + e.decay / 2.0f, e.attack + e.decay + e.hold / 2.0f,
                            e.attack + e.decay + e.hold + e.release / 2.0f };
    const char* names[4] = { "A", "D", "S", "R" };
    for (int i = 0; i < 4; ++i)
        label (g, names[i], { x + mids[i] / total * w - 8.0f, y + h - 7.5f, 16.0f, 9.0f }, juce::Justification::centred);
    if (live.live && live.a >= 0.0f)
    {
        // A non-negative b is the time since release began and puts the dot in the release
        // segment. Until then a counts from the start and stops at the end of the hold, so a held
        // note parks the dot there.
        const float t = live.b >= 0.0f ? e.attack + e.decay + e.hold + std::min (live.b, e.release)
                                       : std::min (live.a, e.attack + e.decay + e.hold);
        liveDot (g, { x + t / total * w, yOf (dsp::envelopeCurveAt (e, t)) });
    }
}

// Shapes 5 and 6 are drawn as a scrolling record of the module's real output, since their values
// cannot be worked out from the phase alone here. The other shapes are computed for one or more
// cycles, with the fade-in applied.
void drawLfo (const PreviewContext& c, juce::Graphics& g, const GraphCanvas::Node& node, juce::Rectangle<float> r, const Live& live,
              juce::Colour accentColour)
{
    const float x = r.getX(), y = r.getY(), w = r.getWidth(), h = r.getHeight();
    const int shape = (int) std::lround (c.liveParam (node, "shape"));
    const bool sync = c.liveParam (node, "sync") >= 0.5f;
    const bool unipolar = c.liveParam (node, "unipolar") >= 0.5f;
    const double p0 = c.liveParam (node, "phase");
    const float fade = c.liveParam (node, "fade_in");
    const float rate = c.liveParam (node, "rate");
    const double period = lfoPeriodMs (sync, (int) std::lround (c.liveParam (node, "division")), rate);
    const int cycles = lfoCyclesShown (fade, period);
    // The fade measured in LFO cycles. A fade of 1000 ms at a 500 ms period gives 2 with 3 cycles
    // shown, so the fade line falls at two thirds of the width. A single cycle means there is no
    // fade to show.
    const double fadeCycles = cycles > 1 ? std::max (fade, 0.0f) / period : 0.0;
    // Unipolar values run from the bottom edge up over the full height; bipolar ones swing about
    // the middle, one unit short of either edge.
    const float base = unipolar ? y + h : y + h / 2.0f;
    const float amp = unipolar ? h : h / 2.0f - 1.0f;
    g.setColour (colourOf (button));
    g.fillRect (juce::Rectangle<float> (x, std::floor (base), w, 1.0f));
    // The slot is a valid index here because liveOf sets live only after checking its range.
    const float output = live.live ? c.processor.displaySnapshot().moduleOutput[live.slot].load() : 0.0f;

    if (shape == 5 || shape == 6)
    {
        // Creates an empty trace on the module's first repaint and finds the same one again
        // afterwards. Its clock counts LFO cycles, not seconds, so the trace scrolls at the speed
        // of the LFO.
        auto& trace = c.lfoTraces[node.module->id];
        if (live.live && live.a >= 0.0f)
        {
            const double q = live.a;
            const int n = (int) std::floor (p0 + q);
            // A first point, a return from silence or a position that has jumped back (a restart)
            // adds a point without moving the clock. Adding the difference in those cases would
            // shift the trace by a meaningless or negative amount.
            if (trace.points.empty() || trace.lastPosition < 0.0 || trace.lastPosition - 0.0001 > q)
                trace.points.push_back ({ output, trace.clock });
            else
            {
                trace.clock += q - trace.lastPosition;
                // Shape 5 keeps one point per cycle as a held step, while shape 6 adds a point
                // only after 4 / w cycles, about one unit of width, which bounds the number of
                // points.
                if (shape == 5)
                {
                    // Within a cycle the current step just takes the newest output. A new cycle's
                    // step is dated back to where the cycle began: phase 0.25 and position 1.9
                    // make 2.15, so it started 0.15 cycles ago.
                    if (n == trace.lastCycle)
                        trace.points.back().value = output;
                    else
                        trace.points.push_back ({ output, trace.clock - (p0 + q - n) });
                }
                else if (trace.clock - trace.points.back().time >= 4.0 / std::max (w, 1.0f))
                    trace.points.push_back ({ output, trace.clock });
            }
            trace.lastCycle = n;
            trace.lastPosition = q;
            // Drops points older than the four visible cycles but keeps the last one before the
            // left edge, because a held step that began there may still reach into view.
            while (trace.points.size() > 1 && trace.points[1].time < trace.clock - 4.0)
                trace.points.erase (trace.points.begin());
        }
        else
        {
            // Marks the gap, so the next live repaint starts a fresh point instead of counting the
            // silent stretch as movement. The recorded points stay and remain visible.
            trace.lastPosition = -1.0;
        }
        const float xr = x + w;
        // The right edge is the present and the width holds four cycles, so a point one cycle old
        // sits at three quarters of the width.
        auto xOf = [&] (double time) { return xr - (float) (trace.clock - time) * 0.25f * w; };
        juce::Path path;
        if (trace.points.empty())
        {
            // Sample values shown until the module has sounded for the first time: five points,
            // enough for the ends of four curved segments. The stepped shape uses the first four.
            float values[5] = { -0.35f, 0.55f, -0.7f, 0.2f, -0.1f };
            for (auto& v : values)
                v = unipolar ? 0.5f * v + 0.5f : v;
            if (shape == 5)
                for (int i = 0; i < 4; ++i)
                {
                    const float yy = base - values[i] * amp;
                    i == 0 ? path.startNewSubPath (x, yy) : path.lineTo (x + (float) i * w / 4.0f, yy);
                    path.lineTo (x + (float) (i + 1) * w / 4.0f, yy);
                }
            else
                for (int j = 0; j <= (int) std::floor (w); ++j)
                {
                    const double pos = 4.0 * j / w;
                    // At the right edge pos reaches 4; holding i at 3 keeps i + 1 inside the five
                    // values, and f = 1 then lands on the last one.
                    const int i = std::min ((int) pos, 3);
                    const double f = pos - i;
                    const double v = values[i] + (values[i + 1] - values[i]) * (0.5 - 0.5 * std::cos (pi * f));
                    const juce::Point<float> p (x + (float) j, base - (float) v * amp);
                    j == 0 ? path.startNewSubPath (p) : path.lineTo (p);
                }
        }
        else if (shape == 5)
        {
            bool started = false;
            for (size_t i = 0; i < trace.points.size(); ++i)
            {
                const float x0 = xOf (trace.points[i].time);
                // A step lasts until the next one begins, and the newest runs to the right edge.
                // Steps that ended left of the picture are skipped, and one that straddles the
                // edge is cut at it.
                const float x1 = i + 1 < trace.points.size() ? xOf (trace.points[i + 1].time) : xr;
                if (x1 < x)
                    continue;
                const float yy = base - trace.points[i].value * amp;
                const float from = std::max (x0, x);
                started ? path.lineTo (from, yy) : path.startNewSubPath (from, yy);
                started = true;
                path.lineTo (x1, yy);
            }
        }
        else
        {
            bool started = false;
            for (const auto& p : trace.points)
            {
                const float px = xOf (p.time);
                // Points left of the picture are left out, not cut, so the line begins at the
                // first visible point.
                if (px < x)
                    continue;
                started ? path.lineTo (px, base - p.value * amp) : path.startNewSubPath (px, base - p.value * amp);
                started = true;
            }
        }
        g.setColour (accentColour);
        g.strokePath (path, juce::PathStrokeType (2.0f));
        if (live.live && live.a >= 0.0f)
            liveDot (g, { xr, base - output * amp });
        return;
    }

    // Leaving shapes 5 and 6 discards the module's trace, so switching back starts afresh and not
    // with old output.
    c.lfoTraces.erase (node.module->id);
    juce::Path wave;
    for (int i = 0; i <= (int) std::floor (w); ++i)
    {
        const double cyc = cycles * (double) i / w;
        float v = dsp::lfoShapeValue ({ fracOf (p0 + cyc), 0.0f, 0.0f }, shape);
        // The fade scales the wave before it is moved to the unipolar range, so a unipolar LFO
        // starts from half height and not from the bottom.
        if (fadeCycles > 0.0)
            v *= (float) std::min (cyc / fadeCycles, 1.0);
        const juce::Point<float> p (x + (float) i, base - (unipolar ? 0.5f * v + 0.5f : v) * amp);
        i == 0 ? wave.startNewSubPath (p) : wave.lineTo (p);
    }
    g.setColour (accentColour);
    g.strokePath (wave, juce::PathStrokeType (2.0f));
    if (fadeCycles > 0.0)
    {
        const float xf = x + w * (float) (fadeCycles / cycles);
        juce::Path line, dashed;
        line.startNewSubPath (xf, y);
        line.lineTo (xf, y + h);
        static const float dashes[2] = { 3.0f, 3.0f };
        juce::PathStrokeType (1.0f).createDashedStroke (dashed, line, dashes, 2);
        g.setColour (colourOf (dim));
        g.fillPath (dashed);
        label (g, "FADE IN", { xf + 3.0f, y, 50.0f, 9.0f }, juce::Justification::centredLeft);
    }
    if (live.live && live.a >= 0.0f)
    {
        double q = live.a;
        // Once the position passes the cycles shown, the dot keeps looping through the last one:
        // with 3 cycles, position 7.4 becomes 2.4.
        if (q >= cycles)
            q = cycles - 1 + fracOf (q);
        // The height comes from the module's reported output and only the horizontal place from
        // its position.
        liveDot (g, { x + w * (float) (q / cycles), base - output * amp });
    }
}

void drawRamp (const PreviewContext& c, juce::Graphics& g, const GraphCanvas::Node& node, juce::Rectangle<float> r, const Live& live,
               juce::Colour accentColour)
{
    const float x = r.getX(), y = r.getY(), w = r.getWidth(), h = r.getHeight();
    const float curve = c.liveParam (node, "curve");
    // The rise takes 80% of the width and the rest shows the level held at 1, so the end of the
    // ramp stays visible whatever its time is.
    const float rise = 0.8f * w;
    auto yOf = [&] (float level) { return (y + h - 10.0f) - (h - 12.0f) * level; };
    juce::Path path;
    path.startNewSubPath (x, yOf (0.0f));
    for (int i = 1; i <= (int) std::floor (rise); ++i)
        path.lineTo (x + (float) i, yOf (segmentLevel ((float) i / rise, curve)));
    path.lineTo (x + w, yOf (1.0f));
    g.setColour (accentColour);
    g.strokePath (path, juce::PathStrokeType (2.0f));
    const auto* desc = node.module->desc;
    const bool sync = c.liveParam (node, "sync") >= 0.5f;
    // The caption shows the setting in force, the synced length or the free time. A module
    // description without that parameter gives a negative index and the caption is left out.
    const int which = desc->paramIndex (sync ? "length" : "time");
    g.setColour (colourOf (dim));
    if (which >= 0)
        label (g, formatParamValue (desc->params[(size_t) which], c.liveParam (node, which)), { x + rise - 30.0f, y + h - 7.5f, 60.0f, 9.0f },
               juce::Justification::centred);
    if (live.live && live.a >= 0.0f)
    {
        // a is the fraction of the rise already done; capping it at 1 leaves the dot at the top
        // corner once the ramp has finished.
        const float u = std::min (live.a, 1.0f);
        liveDot (g, { x + rise * u, yOf (segmentLevel (u, curve)) });
    }
}

// The left half plots output level against input level, both from -60 to 0 dB, and the right half
// is a gain reduction meter from 0 to 24 dB.
void drawCompressor (const PreviewContext& c, juce::Graphics& g, const GraphCanvas::Node& node, juce::Rectangle<float> r)
{
    const float x = r.getX(), y = r.getY(), w = r.getWidth(), h = r.getHeight();
    const int slot = displaySlotOf (node);
    // These defaults mean no signal: an input of -120 lies under the -60 test further down, so no
    // working point is drawn.
    float reduction = 0.0f, input = -120.0f;
    // The meters are filled from the effects side only. Slot numbers of the two sides overlap, so
    // a voice-side node must not read them.
    if (slot >= 0 && slot < DisplaySnapshot::maxModules && ! node.voiceSide)
    {
        reduction = c.processor.displaySnapshot().fxMeters[slot][0].load();
        input = c.processor.displaySnapshot().fxMeters[slot][1].load();
    }
    const float threshold = c.liveParam (node, "threshold"), ratio = c.liveParam (node, "ratio");
    const float graph = w / 2.0f, yb = y + h;
    // px gives a position across the plot, ph a height above its bottom edge. Both stop at the
    // ends of the range; -12 dB maps to 0.8 of the span in each.
    auto px = [&] (float level) { return level < -60.0f ? x : (level > 0.0f ? x + graph : x + (level + 60.0f) / 60.0f * graph); };
    auto ph = [&] (float level) { return level < -60.0f ? 0.0f : (level > 0.0f ? h : (level + 60.0f) / 60.0f * h); };
    g.setColour (colourOf (body));
    for (float level : { -48.0f, -36.0f, -24.0f, -12.0f })
    {
        g.fillRect (juce::Rectangle<float> (std::floor (px (level)), y, 1.0f, yb - y));
        g.fillRect (juce::Rectangle<float> (x, std::floor (yb - ph (level)), graph, 1.0f));
    }
    {
        juce::Path diagonal, dashed;
        // The dashed diagonal is output equal to input, so the gap between it and the curve is the
        // reduction.
        diagonal.startNewSubPath (x, yb);
        diagonal.lineTo (x + graph, y);
        static const float dashes[2] = { 3.0f, 3.0f };
        juce::PathStrokeType (1.0f).createDashedStroke (dashed, diagonal, dashes, 2);
        g.setColour (colourOf (rule));
        g.fillPath (dashed);
    }
    juce::Path curve;
    for (int j = 0; j <= (int) std::floor (graph); ++j)
    {
        const float in = (float) j * 60.0f / graph - 60.0f;
        const juce::Point<float> p (px (in), yb - ph (compressorOutputDb (in, threshold, ratio)));
        j == 0 ? curve.startNewSubPath (p) : curve.lineTo (p);
    }
    const auto colour = nodeColour (node);
    g.setColour (colour);
    g.strokePath (curve, juce::PathStrokeType (2.0f));
    g.setColour (colour.withAlpha ((juce::uint8) 0x59));
    g.fillRect (juce::Rectangle<float> (px (threshold), y, 1.0f, yb - y));
    g.setColour (colourOf (dim));
    label (g, juce::String (threshold, 1) + " dB", { px (threshold) + 3.0f, y, 50.0f, 9.0f }, juce::Justification::centredLeft);
    label (g, "IN", { x + 2.0f, yb - 10.0f, 20.0f, 9.0f }, juce::Justification::centredLeft);
    label (g, "OUT", { x + 2.0f, y, 24.0f, 9.0f }, juce::Justification::centredLeft);
    if (input > -60.0f)
    {
        // Taken from the drawn curve, not from the metered reduction, so the dot always lies on
        // the curve. With threshold -24, ratio 4 and input -12 the red line runs from -12 down to
        // -21 dB.
        const float out = compressorOutputDb (input, threshold, ratio);
        g.setColour (colourOf (0xffff4d4d));
        g.drawLine (px (input), yb - ph (input), px (input), yb - ph (out), 2.0f);
        liveDot (g, { px (input), yb - ph (out) });
    }
    const float mx = x + graph + 16.0f;
    g.setColour (colourOf (dim));
    label (g, "REDUCTION", { mx, y, 80.0f, 9.0f }, juce::Justification::centredLeft);
    const juce::Rectangle<float> meter (mx, y + 12.0f, 14.0f, h - 12.0f);
    g.setColour (colourOf (0xff070809));
    g.fillRect (meter);
    g.setColour (colourOf (rule));
    g.drawRect (meter, 1.0f);
    // A reading that is not finite counts as 0, and anything above 24 dB fills the meter and stops
    // the number there.
    const float shown = juce::jlimit (0.0f, 24.0f, std::isfinite (reduction) ? reduction : 0.0f);
    // Smaller amounts would print as 0.0, so they get no bar, and further down the number stays
    // dim and has no minus sign.
    if (shown > 0.05f)
    {
        g.setColour (colourOf (0xffff4d4d));
        // The bar hangs from the top and grows downwards, matching the scale beside it: 12 dB
        // fills half of the h - 16 units.
        g.fillRect (juce::Rectangle<float> (mx + 3.0f, y + 14.0f, 8.0f, (h - 16.0f) * shown / 24.0f));
    }
    g.setColour (colourOf (dim));
    for (int v = 0; v <= 24; v += 6)
        label (g, juce::String (v), { mx + 17.0f, y + 14.0f + (float) v / 24.0f * (h - 16.0f) - 4.5f, 16.0f, 9.0f }, juce::Justification::centredLeft);
    const juce::Rectangle<float> number (mx + 34.0f, y + 12.0f + (h - 12.0f) / 2.0f - 12.0f, (x + w) - (mx + 34.0f), 16.0f);
    g.setFont (fontHeight::uiFont (11.0f).toFont());
    g.setColour (shown > 0.05f ? colourOf (0xffff4d4d) : colourOf (dim));
    label (g, shown > 0.05f ? "-" + juce::String (shown, 1) : juce::String (shown, 1), number, juce::Justification::centredLeft);
    // Returns to the small font after the larger number, for the unit beneath it.
    g.setFont (fontHeight::monoRegularFont (8.0f).toFont());
    g.setColour (colourOf (dim));
    label (g, "dB", number.translated (0.0f, 14.0f).withHeight (10.0f), juce::Justification::centredLeft);
}

// Draws each resonant mode as a vertical line on a logarithmic frequency axis. A sounding voice
// supplies its own modes; otherwise a local bank is struck to find out what the settings would
// give.
void drawResonator (const PreviewContext& c, juce::Graphics& g, const GraphCanvas::Node& node, juce::Rectangle<float> r, const Live& live,
                    juce::Colour accentColour)
{
    const float x = r.getX(), y = r.getY(), w = r.getWidth(), h = r.getHeight();
    // Covers 20 Hz to 20 kHz, a ratio of 1000, so about 632 Hz falls in the middle. Frequencies
    // outside are pinned to the nearest edge.
    auto lx = [&] (float f) {
        const float ratio = f < 20.0f ? 1.0f : (f > 20000.0f ? 1000.0f : f / 20.0f);
        return x + w * std::log (ratio) / std::log (1000.0f);
    };
    g.setColour (colourOf (dim));
    label (g, "100", { lx (100.0f) - 2.0f, y + h - 9.0f, 40.0f, 9.0f }, juce::Justification::centredLeft);
    label (g, "1k", { lx (1000.0f) - 2.0f, y + h - 9.0f, 40.0f, 9.0f }, juce::Justification::centredLeft);
    label (g, "10k Hz", { lx (10000.0f) - 2.0f, y + h - 9.0f, 40.0f, 9.0f }, juce::Justification::centredLeft);
    const float yb = y + h - 11.0f;
    g.setColour (colourOf (button));
    g.fillRect (juce::Rectangle<float> (x, yb, w, 1.0f));

    const float modelValue = c.liveParam (node, "model");
    float freqs[16] {}, levels[16] {};
    int count = 0;
    const auto& d = c.processor.displaySnapshot();
    if (live.live && d.modeCount[live.slot].load() > 0)
    {
        // Both local arrays hold 16 entries, so a larger reported count is cut to fit.
        count = std::min (d.modeCount[live.slot].load(), 16);
        for (int i = 0; i < count; ++i)
        {
            freqs[i] = d.modeHz[live.slot][i].load();
            levels[i] = d.modeGain[live.slot][i].load();
        }
    }
    else
    {
        // The settings' own resonances: a bank of our own, struck once, read after 64 samples.
        dsp::ModalBank bank;
        const int model = juce::jlimit (0, 5, (int) std::lround (std::isfinite (modelValue) ? modelValue : 0.0f));
        bank.sampleRate = 48000.0;
        bank.setModel (model);
        // Tune counts semitones from note 60, so 0 gives about 261.6 Hz. The result is held
        // between 10 Hz and 0.45 of the sample rate, here 21600 Hz.
        bank.baseFrequency = std::min (0.45 * 48000.0, std::max (10.0, 440.0 * std::pow (2.0, (c.liveParam (node, "tune") + 60.0 - 69.0) / 12.0)));
        bank.size = juce::jlimit (0.5f, 2.0f, c.liveParam (node, "size"));
        bank.decayMs = juce::jlimit (10.0f, 10000.0f, c.liveParam (node, "decay"));
        bank.damping = juce::jlimit (0.0f, 1.0f, c.liveParam (node, "damping"));
        bank.bright = juce::jlimit (0.0f, 1.0f, c.liveParam (node, "bright"));
        // The fields above are written directly, so both flags are raised by hand before the
        // coefficients are updated.
        bank.frequenciesDirty = bank.levelsDirty = true;
        bank.updateCoefficients();
        // Sample 0 carries the strike and the rest are silent. Levels are taken at every 16th
        // sample, the last time at n = 63, and that is the set used below.
        for (int n = 0; n < 65; ++n)
        {
            const float input = n == 0 ? 1.0f : 0.0f;
            float energy = 0.0f;
            for (int k = 0; k < 16; ++k)
            {
                // Each mode is a point rotated and shrunk a little per sample. Both new values
                // need the old re and im, so they are computed first and stored afterwards.
                const float re = bank.rotCos[k] * bank.re[k] - bank.rotSin[k] * bank.im[k] + bank.inputGain[k] * input;
                const float im = bank.rotSin[k] * bank.re[k] + bank.rotCos[k] * bank.im[k];
                bank.re[k] = re;
                bank.im[k] = im;
                energy += re * re + im * im;
            }
            if (energy > bank.energyLimit)
            {
                // Energy goes with the square of the amplitude, so the square root brings the
                // total back exactly to the limit while the balance between modes stays the same.
                const float scale = std::sqrt (bank.energyLimit / energy);
                for (int k = 0; k < 16; ++k)
                {
                    bank.re[k] *= scale;
                    bank.im[k] *= scale;
                }
            }
            if ((n + 1) % 16 == 0)
                for (int k = 0; k < 16; ++k)
                {
                    const float mag = std::sqrt (bank.re[k] * bank.re[k] + bank.im[k] * bank.im[k]);
                    const float l = 2.0f * mag * bank.fade[k];
                    // Maps 48 dB onto 0 to 1: a level of 1 gives 1, -24 dB gives 0.5, and -48 dB
                    // or less gives 0. Zero is caught first because it has no logarithm.
                    bank.modeLevel[k] = l > 0.0f ? juce::jlimit (0.0f, 1.0f, 1.0f + 20.0f * std::log10 (l) / 48.0f) : 0.0f;
                }
        }
        // The small starting value keeps the division below defined when no mode has any level.
        // Otherwise the loudest mode ends up at full height; reported live levels are not rescaled
        // like this.
        float top = 1.0e-6f;
        count = 16;
        for (int k = 0; k < 16; ++k)
        {
            freqs[k] = bank.modeFrequency[k];
            levels[k] = bank.modeLevel[k];
            top = std::max (top, levels[k]);
        }
        for (auto& l : levels)
            l /= top;
    }
    g.setColour (accentColour);
    for (int i = 0; i < count; ++i)
        if (freqs[i] > 0.0f && levels[i] > 0.002f)
            g.drawLine (lx (freqs[i]), yb, lx (freqs[i]), yb - (yb - y) * std::min (levels[i], 1.0f), 2.2f);
    g.setColour (colourOf (dim));
    label (g, resonatorLabel (modelValue), { x, y, w, 9.0f }, juce::Justification::centredRight);
}

// The string and the pipe share their sounding state and their pitch text.
void drawStringOrPipe (const PreviewContext& c, juce::Graphics& g, const GraphCanvas::Node& node, juce::Rectangle<float> box,
                       juce::Rectangle<float> r, const Live& live)
{
    // The first mode slot of a sounding voice supplies both the frequency and the strength of the
    // animation. Both stay 0 at rest, and the instrument is then drawn still.
    const bool isString = node.module->type == "string";
    const auto& d = c.processor.displaySnapshot();
    float f = 0.0f, a = 0.0f;
    if (live.live && d.modeCount[live.slot].load() > 0)
    {
        f = d.modeHz[live.slot][0].load();
        const float gain = d.modeGain[live.slot][0].load();
        // Full strength is reached at a gain of 0.7 for the string and 0.42 for the pipe. The
        // power lifts quiet notes: half of full gain gives about 0.57.
        a = gain <= 0.0f ? 0.0f : std::min (1.0f, std::pow (gain / (isString ? 0.7f : 0.42f), 0.8f));
    }
    // All motion is computed from the clock and nothing is stored between repaints, so the drawing
    // does not depend on how often it is repainted.
    const double t = juce::Time::getMillisecondCounterHiRes() / 1000.0;
    const double note = f > 0.0f ? 12.0 * std::log2 (f / 440.0) + 69.0 : 0.0;
    // The visible speed follows pitch only weakly: 1.6 turns a second at note 62, doubling every
    // 24 semitones. Without a pitch, -1/12 is what note 60 would give.
    const double e = f > 0.0f ? (note - 62.0) / 24.0 : -1.0 / 12.0;
    const float phase = (float) fracOf (t * 1.6 * std::pow (2.0, e));
    if (a > 0.02f)
    {
        g.setColour (colourOf (dim));
        label (g, pitchLabel (f), { r.getX(), r.getY(), r.getWidth(), 9.0f }, juce::Justification::centredRight);
    }
    const float X = box.getX(), Y = box.getY(), Wb = box.getWidth(), Hb = box.getHeight();
    // Sizes below are given on a 160 by 64 grid and scaled by these two, so the instrument fills a
    // box of any size.
    const float sx = Wb / 160.0f, sy = Hb / 64.0f;
    const float y0 = Y + 0.56f * Hb;
    const auto colour = nodeColour (node);
    // atX is where the text begins when left is true and where it ends otherwise. The helper
    // changes both font and colour, so set the colour again after calling it.
    auto partLabel = [&g] (const juce::String& text, float atX, float atY, bool left) {
        g.setColour (colourOf (0xff5a5a5a));
        g.setFont (fontHeight::monoRegularFont (7.0f).toFont());
        ui::drawText (g, text, juce::Rectangle<float> (left ? atX : atX - 60.0f, atY - 7.5f, 60.0f, 9.0f),
                      left ? juce::Justification::centredLeft : juce::Justification::centredRight, false);
    };
    if (isString)
    {
        const float pressure = c.liveParam (node, "pressure"), position = c.liveParam (node, "position");
        const float stiffness = c.liveParam (node, "stiffness");
        // Half of the bow setting already gives full motion, and a voice that is not sounding
        // leaves the bow still.
        const float bow = live.live ? juce::jlimit (0.0f, 1.0f, 2.0f * c.liveParam (node, "bow")) : 0.0f;
        const float L = X + 11.0f * sx, R = X + Wb - 11.0f * sx, len = R - L;
        g.setColour (colourOf (0xff5d5d5d));
        g.fillRect (juce::Rectangle<float> (L - 2.6f * sx, y0 - 6.0f * sy, 2.4f * sx, 12.0f * sy));
        juce::Path bridge;
        bridge.addTriangle (R, y0, R + 3.4f * sx, y0 + 7.0f * sy, R - 3.4f * sx, y0 + 7.0f * sy);
        g.fillPath (bridge);
        partLabel ("nut", L - 3.0f * sx, Y + Hb - 3.6f * sy, true);
        partLabel ("bridge", R + 5.0f * sx, Y + Hb - 3.6f * sy, false);
        const float A = 0.27f * a * Hb;
        const bool vibrating = A > 0.12f * sy;
        const juce::PathStrokeType stroke ((stiffness * 1.3f + 1.0f) * sy, juce::PathStrokeType::curved, juce::PathStrokeType::butt);
        if (vibrating)
        {
            // Fills the region the string sweeps, two parabolas through both ends with height A in
            // the middle. The travelling corner below moves along the same curves.
            juce::Path swing;
            swing.startNewSubPath (L, y0);
            for (int j = 1; j <= 48; ++j)
            {
                const float u = (float) j / 48.0f;
                swing.lineTo (L + u * len, y0 - 4.0f * A * u * (1.0f - u));
            }
            for (int j = 48; j >= 0; --j)
            {
                const float u = (float) j / 48.0f;
                swing.lineTo (L + u * len, y0 + 4.0f * A * u * (1.0f - u));
            }
            swing.closeSubPath();
            g.setColour (colour.withAlpha ((juce::uint8) 0x1f));
            g.fillPath (swing);
        }
        // Roughness appears only above a pressure of 0.72 and grows to 35% of the swing at full
        // pressure.
        const float scrub = pressure > 0.72f ? (pressure - 0.72f) / 0.28f * A * 0.35f : 0.0f;
        // Seeded from the time in milliseconds, so the jitter changes from one repaint to the next
        // without a stored generator.
        juce::Random random ((juce::int64) (t * 1000.0));
        // Three earlier positions are drawn first, each 0.03 of a turn further back, so the
        // current string ends up on top. A string at rest gets only the current line.
        for (int n = vibrating ? 3 : 0; n >= 0; --n)
        {
            const float p = (float) fracOf (phase - 0.03 * n);
            // The corner runs from bridge to nut above the rest line during the first half turn
            // and returns below it in the second. At p = 0.25 it is in the middle, A above the
            // line.
            const float u = p < 0.5f ? 1.0f - 2.0f * p : 2.0f * p - 1.0f;
            const float sign = p < 0.5f ? -1.0f : 1.0f;
            const juce::Point<float> corner (L + u * len, y0 + sign * 4.0f * A * u * (1.0f - u));
            // Height at xx on the two straight lines that meet in the corner. The tests avoid
            // dividing by zero when the corner sits exactly on an end.
            auto onLines = [&] (float xx) {
                if (xx <= corner.x)
                    return corner.x > L ? y0 + (corner.y - y0) * (xx - L) / (corner.x - L) : corner.y;
                return R > corner.x ? corner.y + (y0 - corner.y) * (xx - corner.x) / (R - corner.x) : y0;
            };
            juce::Path line;
            line.startNewSubPath (L, y0);
            if (n == 0 && scrub > 0.0f)
            {
                // Only the 21 inner points are shaken, by at most scrub either way; the ends stay
                // fixed at nut and bridge.
                for (int j = 1; j <= 21; ++j)
                {
                    const float xx = L + (float) j / 22.0f * len;
                    line.lineTo (xx, onLines (xx) + (random.nextFloat() - 0.5f) * 2.0f * scrub);
                }
                line.lineTo (R, y0);
            }
            else
            {
                line.lineTo (corner);
                line.lineTo (R, y0);
            }
            // The trail fades with age, with alpha 0.27, 0.18 and 0.09 for n = 1, 2 and 3. The
            // current line is solid while vibrating and dimmed at rest.
            g.setColour (n > 0 ? colour.withAlpha ((float) (4 - n) * 0.09f) : (vibrating ? colour : colour.withAlpha ((juce::uint8) 0x8c)));
            g.strokePath (line, stroke);
        }
        // Measured from the bridge: position 0 puts the bow 12% of the string away from it,
        // position 1 puts it 88% away.
        const float xb = R - (position * 0.76f + 0.12f) * len;
        const float v = bow * (float) std::sin (2.0 * pi * 0.45 * t) * 3.2f * sy;
        const float k = 0.37f * Hb;
        g.setColour (colourOf (0xffececec).withAlpha (0.38f + 0.5f * pressure));
        g.drawLine (xb, y0 - k + v, xb, y0 + k + v, (1.5f + 2.2f * pressure) * sx);
        juce::Path stick;
        stick.startNewSubPath (xb + (2.4f + 1.1f * pressure) * sx, y0 - k + v);
        stick.quadraticTo (xb + 4.2f * sx, y0 + v, xb + (2.4f + 1.1f * pressure) * sx, y0 + k + v);
        g.setColour (colourOf (0xff7a7a7a));
        g.strokePath (stick, juce::PathStrokeType (0.9f * sx));
        return;
    }

    const bool blow = c.liveParam (node, "mode") >= 0.5f;
    const float reed = c.liveParam (node, "reed"), noise = c.liveParam (node, "noise");
    const float breath = live.live ? juce::jlimit (0.0f, 1.0f, 2.0f * c.liveParam (node, "breath")) : 0.0f;
    // The reed version starts further right to leave room for its mouthpiece.
    const float radius = 0.2f * Hb, xr = X + Wb - 8.0f * sx, xl = X + (blow ? 16.0f : 30.0f) * sx;
    // The bracket moves between 0.24 and 1, so the wave pulses without vanishing, and the factor
    // 0.92 keeps its peak inside the walls.
    const float q = (0.38f * (float) std::cos (2.0 * pi * phase) + 0.62f) * a * radius * 0.92f;
    if (q > 0.08f * sy)
    {
        // s runs from 0 at the left end to 1 at the right. The blown pipe shows one half wave, or
        // two once reed exceeds 0.85, and the reed pipe a quarter wave that is largest at the
        // mouthpiece and zero at the open end.
        auto shape = [&] (float s) {
            return blow ? std::abs (std::sin (juce::MathConstants<float>::pi * s * (reed > 0.85f ? 2.0f : 1.0f)))
                        : std::cos (s * juce::MathConstants<float>::halfPi);
        };
        juce::Path wave;
        wave.startNewSubPath (xl, y0 - q * shape (0.0f));
        for (int j = 1; j <= 48; ++j)
            wave.lineTo (xl + (float) j / 48.0f * (xr - xl), y0 - q * shape ((float) j / 48.0f));
        for (int j = 48; j >= 0; --j)
            wave.lineTo (xl + (float) j / 48.0f * (xr - xl), y0 + q * shape ((float) j / 48.0f));
        wave.closeSubPath();
        g.setColour (colour.withAlpha ((juce::uint8) 0x4c));
        g.fillPath (wave);
        g.setColour (colour.withAlpha ((juce::uint8) 0xd9));
        g.strokePath (wave, juce::PathStrokeType (0.7f * sy));
    }
    // While a note sounds, its strength keeps some particles moving even with no breath. Noise 0.5
    // and energy 0.6 give 9 of them.
    const float energy = a > 0.02f ? std::max (0.4f * a, breath) : breath;
    const int particles = (int) std::lround (30.0f * noise * energy);
    g.setColour (juce::Colour (0xccffec96));
    for (int j = 0; j < particles; ++j)
    {
        // Each particle's place follows from its index and the time alone. The fixed fractions
        // scatter start and speed, between 0.225 and 0.675 of the tube a second, and a particle
        // that leaves on the right comes back on the left.
        const float px = xl + (float) fracOf (fracOf (0.618 * j) + (fracOf (0.29 * j) + 0.5) * 0.45 * t) * (xr - xl);
        const float py = y0 + (2.0f * (float) fracOf (0.371 * j) - 1.0f) * 0.75f * radius;
        g.fillRect (juce::Rectangle<float> (px, py, 1.5f, 1.5f));
    }
    g.setColour (colourOf (0xff6d6d6d));
    const float wall = 1.2f * sy;
    if (blow)
    {
        // The top wall is drawn in two pieces; the gap from 9 to 16 grid units is the opening the
        // jet points at.
        g.drawLine (xl, y0 - radius, xl + 9.0f * sx, y0 - radius, wall);
        g.drawLine (xl + 16.0f * sx, y0 - radius, xr, y0 - radius, wall);
        g.drawLine (xl, y0 + radius, xr, y0 + radius, wall);
        g.drawLine (xl, y0 - radius, xl, y0 + radius, wall);
        // A higher reed setting shortens the jet, down to 45% of its length at 1.
        const float jl = 1.0f - 0.55f * reed;
        juce::Path jet;
        const juce::Point<float> start (xl + 16.0f * sx - 22.0f * sx * jl, y0 - radius - 13.0f * sy * jl);
        jet.startNewSubPath (start);
        jet.quadraticTo (xl + 11.8f * sx, y0 - radius - 3.0f * sy * jl, xl + 16.0f * sx, y0 - radius + 0.5f * sy);
        const float lc = jet.getLength();
        const float periodLength = 4.2f * sx;
        // Moves the dashes 26 grid units a second along the jet; one period is enough, because the
        // pattern then repeats.
        const float offset = periodLength > 0.0f ? std::fmod (26.0f * sx * (float) t, periodLength) : 0.0f;
        g.setColour (colourOf (0xffececec).withAlpha (juce::jlimit (0.0f, 1.0f, 0.6f * breath + 0.25f)));
        // Starts one period early so a dash slides in at the beginning of the jet instead of
        // popping up. The test on periodLength keeps a box of zero width from looping forever.
        for (int k = 0; periodLength > 0.0f && offset - periodLength + periodLength * (float) k < lc; ++k)
        {
            const float s0 = std::max (offset - periodLength + periodLength * (float) k, 0.0f);
            const float s1 = std::min (offset - periodLength + periodLength * (float) k + 2.2f * sx, lc);
            if (s1 > s0)
                g.drawLine (juce::Line<float> (jet.getPointAlongPath (s0), jet.getPointAlongPath (s1)), sy);
        }
        partLabel ("jet", start.x - sx, start.y - 2.0f * sy, true);
    }
    else
    {
        g.drawLine (xl, y0 - radius, xr, y0 - radius, wall);
        g.drawLine (xl, y0 + radius, xr, y0 + radius, wall);
        juce::Path mouth;
        mouth.startNewSubPath (xl, y0 - radius);
        mouth.lineTo (xl - 17.0f * sx, y0 - 0.42f * radius);
        mouth.lineTo (xl - 18.0f * sx, y0 - 0.05f * radius);
        mouth.lineTo (xl, y0 + 0.15f * radius);
        mouth.closeSubPath();
        g.setColour (colourOf (rule));
        g.fillPath (mouth);
        g.setColour (colourOf (0xff6d6d6d));
        g.strokePath (mouth, juce::PathStrokeType (sy));
        g.setColour (colour);
        // The left tip hangs 3 grid units below the mouthpiece's edge at reed 0 and 0.8 at reed 1,
        // while the line gets thicker. It trembles 7 times a second, by an amount that follows the
        // note's strength.
        g.drawLine (xl, y0 + radius, xl - 17.0f * sx,
                    y0 - 0.05f * radius + ((1.0f - reed) * 2.2f + 0.8f) * sy + (float) std::sin (2.0 * pi * 7.0 * t) * a * 2.2f * sy,
                    (0.9f + 1.4f * reed) * sy);
        partLabel ("reed", xl - 19.0f * sx, y0 + radius + 8.0f * sy, true);
    }
}
} // namespace

// A synced period assumes 500 ms per beat, that is 120 beats a minute, and does not follow the
// host's tempo. A free rate is held at 0.01 Hz or more, so 4 gives 250 ms and 0 gives 100 seconds.
double lfoPeriodMs (bool sync, int division, float rate)
{
    if (sync)
        return 500.0 * divisionBeats (division);
    return 1000.0 / (rate > 0.01f ? (double) rate : 0.01);
}

// Shows enough cycles for the whole fade plus one at full depth, between 2 and 8: 750 ms at a 500
// ms period is 1.5 cycles, so 3 are shown. Without a fade, or with a ratio that is not finite, it
// is 1.
int lfoCyclesShown (double fadeMs, double periodMs)
{
    const double fade = std::max (fadeMs, 0.0) / periodMs;
    return fade <= 0.0 || ! std::isfinite (fade) ? 1 : juce::jlimit (2, 8, (int) std::ceil (fade) + 1);
}

// Voice modules use their own index. On the effects side chain 2 follows after 16 slots with 8 per
// send, so module 3 of send 1 is slot 27. The two sides share numbers, so check voiceSide before
// choosing a table.
int displaySlotOf (const GraphCanvas::Node& node)
{
    const auto& t = node.target.target;
    if (node.voiceSide)
        return t.module;
    return t.chain == 2 ? 16 + 8 * t.send + t.module : t.module;
}

// The offset of 1000 keeps the two sides apart where they share one list of owners: effects slot
// 27 becomes 1027. It has to match the owner stored with each scope in the snapshot.
int scopeKeyOf (const GraphCanvas::Node& node)
{
    return node.voiceSide ? node.target.target.module : 1000 + displaySlotOf (node);
}

// Never returns zero or less, because the scope turns this rate into window lengths even before
// the host has reported one.
double pictureRate (const EditorHost& host)
{
    return host.renderSampleRate() > 0.0 ? host.renderSampleRate() : 48000.0;
}

// A soft knee 6 dB wide joins the unchanged part to the compressed one. At threshold -24 and ratio
// 4, an input of -24 gives about -24.56, and 3 dB above the threshold both formulas agree. A ratio
// of 1 or less changes nothing.
float compressorOutputDb (float in, float threshold, float ratio)
{
    const float slope = ratio > 1.0f ? 1.0f - 1.0f / ratio : 0.0f;
    const float d = in - threshold;
    if (d >= 3.0f)
        return in - slope * d;
    if (d > -3.0f)
        return in - slope * (d + 3.0f) * (d + 3.0f) / 12.0f;
    return in;
}

juce::String noteName (int midiNote)
{
    static const char* const names[12] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    // Adding 12 before the second remainder keeps negative notes in range: -1 becomes 11, a B in
    // octave -2. Note 60 is C4.
    const int pitchClass = ((midiNote % 12) + 12) % 12;
    const int octave = (midiNote - pitchClass) / 12 - 1;
    return juce::String (names[pitchClass]) + juce::String (octave);
}

juce::String scopeWindowLabel (bool cyclesMode, float cycles, float timeMs, float noteHz)
{
    // The same test as in drawScopePreview, so the text names cycles only when the window was
    // measured in them. Two cycles at 440 Hz read as 2 cycles and A4.
    if (cyclesMode && noteHz > 1.0f)
    {
        const int nc = (int) std::lround (cycles);
        // Limited to the same 1 to 8 as the window itself, so the number matches what is drawn.
        const int shown = juce::jlimit (1, 8, nc);
        return juce::String (shown) + (nc <= 1 ? " cycle" : " cycles") + juce::String (juce::CharPointer_UTF8 (" \xc2\xb7 "))
               + noteName ((int) std::lround (12.0 * std::log2 (noteHz / 440.0) + 69.0));
    }
    return juce::String ((int) std::lround (timeMs)) + " ms";
}

juce::String resonatorLabel (float model)
{
    static const char* const names[6] = { "BAR", "BELL", "PLATE", "MEMBRANE", "VIOLIN BODY", "GUITAR BODY" };
    // Limits the value before rounding, so that a huge or non-finite number cannot overflow the
    // conversion to int. The names are then picked from 0 to 5, and models 4 and 5 are marked as
    // fixed.
    const int m = (int) std::lround (std::isfinite (model) ? juce::jlimit (-1000.0f, 1000.0f, model) : 0.0f);
    return juce::String (names[juce::jlimit (0, 5, m)]) + juce::String (juce::CharPointer_UTF8 (m >= 4 ? " \xc2\xb7 fixed" : " \xc2\xb7 tuned"));
}

// Needs a frequency above zero because of the logarithm. 1500 Hz reads as F#6 and 1.50 kHz; below
// 1000 the value is rounded to whole hertz.
juce::String pitchLabel (float hz)
{
    const auto note = noteName ((int) std::lround (12.0 * std::log2 (hz / 440.0) + 69.0));
    const auto dot = juce::String (juce::CharPointer_UTF8 (" \xc2\xb7 "));
    if (hz < 1000.0f)
        return note + dot + juce::String ((int) std::lround (hz)) + " Hz";
    return note + dot + juce::String (hz / 1000.0f, 2) + " kHz";
}

// Turns a position from 0 to 1 into a count that starts at 1: 0 is frame 1 and 1 is frame 64.
juce::String frameLabel (float position)
{
    return "FRAME " + juce::String ((int) std::lround (63.0f * position) + 1) + " / 64";
}

void drawModulePreview (juce::Graphics& g, const PreviewContext& c, const GraphModel::Node& node)
{
    // A node without a preview area, a module or a description draws nothing, so the painters
    // below can use both pointers unchecked.
    if (! node.previewArea || node.module == nullptr || node.module->desc == nullptr)
        return;
    const auto box = *node.previewArea;
    const auto live = liveOf (c, node);
    g.setColour (colourOf (hole));
    g.fillRoundedRectangle (box, 3.0f);
    g.setColour (colourOf (rule));
    g.drawRoundedRectangle (box, 3.0f, 1.0f);
    // Set before any painter runs, since most of their labels use this font without setting it.
    g.setFont (fontHeight::monoRegularFont (8.0f).toFont());
    const auto inner = juce::Rectangle<float> (box.getX() + 8.0f, box.getY() + 8.0f, std::max (box.getWidth() - 16.0f, 0.0f),
                                               std::max (box.getHeight() - 16.0f, 0.0f));
    const auto accentColour = previewAccent (nodeColour (node));
    // A type with no branch of its own ends up in drawCompressor, so a new module with a preview
    // needs a test ahead of that one. The string and pipe also get the full box, as their drawing
    // ignores the padding.
    const auto& type = node.module->type;
    if (type == "env")
        drawEnvelope (c, g, node, inner, live, accentColour);
    else if (type == "resonator")
        drawResonator (c, g, node, inner, live, accentColour);
    else if (type == "string" || type == "pipe")
        drawStringOrPipe (c, g, node, box, inner, live);
    else if (type == "lfo")
        drawLfo (c, g, node, inner, live, accentColour);
    else if (type != "ramp")
        drawCompressor (c, g, node, inner);
    else
        drawRamp (c, g, node, inner, live, accentColour);
}

float PreviewContext::liveParam (const GraphModel::Node& node, int param) const
{
    return liveParamOf (node, param);
}

// Looks the parameter up by name and passes -1 on when the module or its description is missing,
// so the index version must cope with a negative number.
float PreviewContext::liveParam (const GraphModel::Node& node, const juce::String& paramId) const
{
    return liveParam (node, node.module != nullptr && node.module->desc != nullptr ? node.module->desc->paramIndex (paramId) : -1);
}

// Finds the scope recording this node, copies slightly more than one window of samples, lines the
// start up with a rise through zero when showing cycles, and draws one point per unit of width.
void drawScopePreview (juce::Graphics& g, const PreviewContext& context, const GraphModel& model, const GraphModel::Node& node)
{
    if (! node.displayArea || node.module == nullptr)
        return;
    const auto r = *node.displayArea;
    const float X = r.getX(), Y = r.getY(), Wd = r.getWidth(), Hd = r.getHeight();
    g.setColour (colourOf (hole));
    g.fillRoundedRectangle (r, 3.0f);
    g.setColour (colourOf (rule));
    g.drawRoundedRectangle (r.translated (0.5f, 0.5f).withSizeKeepingCentre (r.getWidth() - 1.0f, r.getHeight() - 1.0f), 3.0f, 1.0f);

    const auto& d = context.processor.displaySnapshot();
    int scope = -1;
    for (int i = 0; i < DisplaySnapshot::scopeCount; ++i)
        if (d.scopes[i].owner.load() == scopeKeyOf (node))
            scope = i;
    // No scope is recording for this node, so only the empty frame is left.
    if (scope < 0)
        return;
    const bool cyclesMode = context.liveParam (node, "mode") < 0.5f;
    // Cycles, time and zoom come straight from the module's stored values, while mode goes through
    // liveParam. The fallbacks are 1 cycle, 20 ms and a zoom of 1.
    const float cycles = node.module->desc->paramIndex ("cycles") >= 0 ? node.module->values[(size_t) node.module->desc->paramIndex ("cycles")] : 1.0f;
    const float timeMs = node.module->desc->paramIndex ("time") >= 0 ? node.module->values[(size_t) node.module->desc->paramIndex ("time")] : 20.0f;
    const float zoomValue = node.module->desc->paramIndex ("zoom") >= 0 ? node.module->values[(size_t) node.module->desc->paramIndex ("zoom")] : 1.0f;
    const double sr = pictureRate (context.processor);
    const float f0 = d.noteHz.load();
    const bool byCycles = cyclesMode && f0 > 1.0f;
    // Window length in samples: 2 cycles of 440 Hz at 48000 are 218, and 20 ms are 960. Without a
    // usable pitch, cycles mode falls back to the time setting.
    long length = byCycles ? std::lround (sr / f0 * juce::jlimit (1, 8, (int) std::lround (cycles))) : std::lround (timeMs * sr * 0.001);
    const bool slow = length > 4096;
    // Long windows are read from the slow history at one entry per 16 samples: 200 ms at 48000 is
    // 9600 samples and becomes 600 entries.
    const int n = slow ? (int) std::min (length / 16, 4096L) : (int) std::max (length, 16L);
    // One extra period beyond the window, so a periodic wave has a rise through zero to start
    // from. A window measured in time is not aligned and needs none.
    const int search = byCycles ? (int) std::min ((long) n + std::lround (sr / f0) + 1, 8191L) : n;

    // One consistent copy of the ring's newest entries, enough for the window and its trigger.
    const auto window = dsp::copyScopeWindowAt (d, scope, std::max (search + 1, n), slow);
    const auto& s = window.samples;
    const int have = (int) s.size();
    if (have < 2)
        return;
    // The newest n samples, used as they are when no rise is found.
    int start = std::max (have - n, 0);
    if (byCycles)
    {
        // Walk back from just before the window for a rise through zero.
        for (int back = n + 1; back <= std::min (search, have - 1); ++back)
        {
            const int i = have - back;
            // The search moves towards older samples, so the first hit is the most recent start
            // that still leaves a full window. This keeps a steady tone standing still between
            // repaints.
            if (i >= 0 && i + 1 < have && s[(size_t) i] < 0.0f && s[(size_t) i + 1] >= 0.0f)
            {
                start = i + 1;
                break;
            }
        }
    }
    const int count = std::min (n, have - start);
    const float H = std::max (Hd - 12.0f, 0.0f);
    bool unipolar = true;
    // Looks at every fourth sample for a value clearly below zero. If none is found, the trace
    // stands on the bottom edge and uses the full height.
    for (int i = count - 1; i >= 0; i -= 4)
        if (s[(size_t) (start + i)] < -0.0001f)
            unipolar = false;
    const float y0 = unipolar ? Y + 6.0f + H : Y + 6.0f + H / 2.0f;
    const float scale = unipolar ? H : H / 2.0f;
    // At least two points, because the spacing below divides by m - 1.
    const int m = Wd - 8.0f <= 0.0f ? 2 : std::max (2, (int) (Wd - 8.0f));
    juce::Path trace;
    for (int i = 0; i < m; ++i)
    {
        const int at = start + (int) std::lround ((double) i / (m - 1) * (count - 1));
        const float v = s[(size_t) juce::jlimit (0, have - 1, at)];
        // A sample that is not finite is drawn as zero, and the zoomed trace is held inside its
        // area instead of spilling over the frame.
        const juce::Point<float> p (X + 4.0f + (float) i * std::max (Wd - 8.0f, 0.0f) / (float) (m - 1),
                                    juce::jlimit (Y + 6.0f, Y + 6.0f + H, y0 - (std::isfinite (v) ? v : 0.0f) * zoomValue * scale));
        i == 0 ? trace.startNewSubPath (p) : trace.lineTo (p);
    }
    juce::Colour colour = colourOf (accent);
    // A voice-side scope takes the colour of the node feeding it; with several connections the
    // last one in the patch decides. Otherwise the accent colour stays.
    if (node.voiceSide && model.patch != nullptr)
        for (const auto& c : model.patch->connections)
            if (c.to == node.module->id)
                if (const int source = model.nodeOfModule (c.from); source >= 0)
                    colour = nodeColour (model.nodes[(size_t) source]);
    g.setColour (colourOf (0xff1d1d1d));
    // The zero line is painted before the trace so that the trace covers it.
    g.fillRect (juce::Rectangle<float> (X + 4.0f, std::floor (y0), Wd - 8.0f, 1.0f));
    g.setColour (colour);
    g.strokePath (trace, juce::PathStrokeType (1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    g.setColour (colourOf (dim));
    g.setFont (fontHeight::monoRegularFont (8.5f).toFont());
    ui::drawText (g, scopeWindowLabel (cyclesMode, cycles, timeMs, f0), juce::Rectangle<float> (X + 5.0f, Y + 3.0f, Wd - 10.0f, Hd - 6.0f),
                  juce::Justification::bottomRight, false);
}

// Paints in layers: base, tint when on, border, text. alpha scales every layer, so the whole
// button fades evenly, and hover shows only while the button is off.
void drawChipButton (juce::Graphics& g, const juce::String& text, const juce::Font& font, bool on, bool hover, juce::Colour onColour,
                     juce::Rectangle<float> r, float alpha)
{
    g.setColour (colourOf (hover && ! on ? 0xff262626 : button).withMultipliedAlpha (alpha));
    fillRounded (g, r);
    if (on)
    {
        // The tint goes over the base fill at 18%, so the button colour still shows through under
        // the white text.
        g.setColour (onColour.withAlpha (0.18f * alpha));
        fillRounded (g, r);
    }
    g.setColour ((on ? onColour : colourOf (rule)).withMultipliedAlpha (alpha));
    g.drawRoundedRectangle (r.reduced (0.5f), 2.5f, 1.0f);
    g.setColour ((on ? juce::Colours::white : colourOf (0xff9a9a9a)).withMultipliedAlpha (alpha));
    g.setFont (font);
    ui::drawFittedText (g, text, font, juce::Rectangle<float> (r.getX() + 2.0f, r.getY(), std::max (r.getWidth() - 4.0f, 0.0f), r.getHeight()).toNearestInt(),
                        juce::Justification::centred, 1, 0.7f);
}
} // namespace kt::ui
