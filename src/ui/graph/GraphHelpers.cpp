/*
 * Holds the shared arithmetic behind the graph: parameter ranges and display rounding, whether a
 * modulation source swings both ways, cable shapes with the distance to them, note rows, band
 * colours and capital-letter input. The functions keep no state and work from their arguments
 * alone, so drawing and pointer handling can call them in any order and get matching results.
 * Degenerate ranges, non-finite values and out-of-range indices are mostly brought to a usable
 * value here.
 */
#include "ui/graph/GraphHelpers.h"

#include "dsp/blocks/ScaleQuantizer.h"
#include "patch/TempoDivisions.h"
#include "patch/UnicodeText.h"

#include <cmath>
#include <limits>

namespace kt::ui
{
juce::NormalisableRange<double> paramRange (const ParamDesc& param)
{
    if (param.kind == Choice)
    {
        // Four choices give 0 to 3 in whole steps. An empty or single-entry list still ends at 1,
        // because a range needs its end above its start.
        const double end = param.choices.size() < 2 ? 1.0 : (double) (param.choices.size() - 1);
        return { 0.0, end, 1.0, 1.0 };
    }
    if (param.kind == Toggle)
        return { 0.0, 1.0, 1.0, 1.0 };

    if (param.scale == 1)
    {
        const double lo = param.min, hi = param.max, offset = param.logOffset;
        // The lambdas ignore the bounds they are handed and use the captured ones, since the
        // range's end may be stretched below when min and max coincide.
        auto fromZeroToOne = [lo, hi, offset] (double, double, double p) {
            if (p <= 0.0 || lo >= hi)
                return lo;
            if (p >= 1.0)
                return hi;
            // Equal steps of p multiply the value by equal factors: 20 to 20000 with no offset
            // gives about 632 at p = 0.5. The offset lets a range start at 0, where a plain
            // logarithm fails; if the sum is still not positive, the mapping is linear.
            if (lo + offset > 0.0)
                return juce::jlimit (lo, hi, (lo + offset) * std::pow ((hi + offset) / (lo + offset), p) - offset);
            return lo + (hi - lo) * p;
        };
        auto toZeroToOne = [lo, hi, offset] (double, double, double v) {
            // Clamping first keeps the logarithm's argument within the range. The branches mirror
            // those above, so the two lambdas undo each other.
            v = juce::jlimit (lo, std::max (lo, hi), v);
            if (lo >= hi)
                return 0.0;
            if (lo + offset > 0.0)
                return juce::jlimit (0.0, 1.0, std::log ((v + offset) / (lo + offset)) / std::log ((hi + offset) / (lo + offset)));
            return (v - lo) / (hi - lo);
        };
        // Values pass through unrounded, so a logarithmic parameter has no step size even if it is
        // marked whole.
        auto snap = [] (double, double, double v) { return v; };
        // A degenerate range still needs end > start for the framework's checks.
        return { lo, hi > lo ? hi : lo + 1.0, fromZeroToOne, toZeroToOne, snap };
    }

    // Equal bounds of 5 become 5 to 6. An interval of 0 means continuous.
    const double end = param.max > param.min ? (double) param.max : (double) param.min + 1.0;
    return { (double) param.min, end, param.whole ? 1.0 : 0.0, 1.0 };
}

float displayFrequency (float t)
{
    // Covers 20 Hz to 20 kHz logarithmically, then rounds more coarsely as the pitch rises: t =
    // 0.75 gives about 3557 Hz, shown as 3550.
    const double hz = 20.0 * std::pow (1000.0, (double) juce::jlimit (0.0f, 1.0f, std::isfinite (t) ? t : 0.0f));
    if (hz < 100.0)
        return (float) std::round (hz);
    if (hz < 1000.0)
        return (float) (std::round (hz / 5.0) * 5.0);
    return (float) (std::round (hz / 50.0) * 50.0);
}

float defaultModAmount (const ParamDesc& param)
{
    // Tested before the id, so a logarithmic parameter gets 2 whatever its name or range. Linear
    // ones other than "gain" get a quarter of their span.
    if (param.scale == 1)
        return 2.0f;
    if (param.id == "gain")
        return 1.0f;
    return (param.max - param.min) * 0.25f;
}

bool isBipolarSource (const Patch& patch, const juce::String& source)
{
    // Macros are looked up first, by id or name, then built-in sources, then modules; the first
    // match decides.
    for (auto& macro : patch.macros)
        if (macro.id == source || macro.name == source)
            return false;

    const int builtin = builtinSourceIndex (source);
    // A built-in source's range is text, and one that starts with "0" doesn't go below zero.
    if (builtin >= 0)
        return ! builtinSources()[(size_t) builtin].range.startsWith ("0");

    for (auto& m : patch.modules)
    {
        if (m.id != source)
            continue;
        if (m.type == "env" || m.type == "ramp" || m.type == "shapes")
            return false;
        if (m.type == "lfo" && m.desc != nullptr)
        {
            const int unipolar = m.desc->paramIndex ("unipolar");
            // An LFO swings both ways unless its "unipolar" switch is on; a missing switch counts
            // as off.
            return ! (unipolar >= 0 && m.values[(size_t) unipolar] >= 0.5f);
        }
        return true;
    }
    // A source that matches nothing is treated as bipolar.
    return true;
}

bool isBipolarModulation (const Patch& patch, const PatchModulation& modulation)
{
    return isBipolarSource (patch, modulation.from);
}

juce::Path audioCableCurve (juce::Point<float> a, juce::Point<float> b)
{
    // Both handles are horizontal, so the cable leaves rightwards and arrives from the left. They
    // are at least 40 px long, which keeps the curve visible when the ends are close or b lies
    // left of a.
    const float g = std::max (0.45f * std::abs (b.x - a.x), 40.0f);
    juce::Path path;
    path.startNewSubPath (a);
    path.cubicTo (a.x + g, a.y, b.x - g, b.y, b.x, b.y);
    return path;
}

juce::Path modulationCableCurve (juce::Point<float> a, juce::Point<float> b)
{
    juce::Path path;
    path.startNewSubPath (a);
    // Leaves a sideways but reaches b from above, because the second handle sits straight over b
    // by at least 50 px.
    path.cubicTo (a.x + std::max (0.4f * std::abs (b.x - a.x), 40.0f), a.y,
                  b.x, b.y - std::max (0.6f * std::abs (b.y - a.y), 50.0f), b.x, b.y);
    return path;
}

float pathDistance (const juce::Path& path, juce::Point<float> m)
{
    // An empty path returns this largest float, so it never passes as near.
    float best = std::numeric_limits<float>::max();
    juce::PathFlatteningIterator it (path, juce::AffineTransform(), 0.6f);
    while (it.next())
    {
        const juce::Point<float> p (it.x1, it.y1), q (it.x2, it.y2);
        const auto d = q - p;
        const float lengthSquared = d.x * d.x + d.y * d.y;
        float distance;
        if (lengthSquared > 0.0f)
        {
            // Position of the closest point along the segment, 0 at p and 1 at q. From (0, 0) to
            // (10, 0), the point (4, 3) gives 0.4 and distance 3; (13, 4) gives 1.3, so the nearer
            // end counts and the distance is 5.
            const float u = ((m.x - p.x) * d.x + (m.y - p.y) * d.y) / lengthSquared;
            if (u >= 0.0f && u <= 1.0f)
                distance = m.getDistanceFrom (p + d * u);
            else
                distance = std::min (m.getDistanceFrom (p), m.getDistanceFrom (q));
        }
        else
        {
            // A segment of zero length has no direction to project on, and dividing by its length
            // would give NaN.
            distance = m.getDistanceFrom (p);
        }
        best = std::min (best, distance);
    }
    return best;
}

namespace
{
float valueOf (const PatchModule& module, const char* id, float fallback)
{
    if (module.desc == nullptr)
        return fallback;
    const int index = module.desc->paramIndex (id);
    return index >= 0 ? module.values[(size_t) index] : fallback;
}

// A value as a whole number, truncated, never undefined for NaN or huge values.
int truncated (float value)
{
    if (! std::isfinite (value))
        return 0;
    return (int) juce::jlimit (-1.0e6f, 1.0e6f, value);
}
} // namespace

bool showsNoteRows (const PatchModule& module)
{
    // The scale is truncated before the test, so 0.9 still counts as no scale.
    return truncated (valueOf (module, "scale", 0.0f)) > 0 || valueOf (module, "quantize", 0.0f) >= 0.5f;
}

std::vector<int> noteRows (const PatchModule& module)
{
    const int scale = juce::jlimit (0, 11, truncated (valueOf (module, "scale", 0.0f)));
    const int mask = scaleMask (scale);
    std::vector<int> rows;
    for (int n = 12; n >= -12; --n)
        if ((mask >> (((n % 12) + 12) % 12)) & 1)
            rows.push_back (n);
    return rows;
}

uint32_t eqBandColour (int band)
{
    static const uint32_t table[8] = { 0xffff6a3d, 0xffffb02e, 0xffffd21f, 0xff7ee06a,
                                       0xff3fd0c9, 0xff3a74ff, 0xff9a6bff, 0xffff4fb0 };
    return table[juce::jlimit (0, 7, band)];
}

juce::String Capitals::filter (const juce::String& newInput, int charactersPresent, int charactersSelected)
{
    // Selected characters are about to be replaced, so they count as free: with a limit of 8, 8
    // present and 3 selected, 3 more fit.
    const int room = maxLength - (charactersPresent - charactersSelected);
    if (room <= 0)
        return {};
    // Cut after conversion, so the limit applies to the text that is actually inserted.
    return toUpperCaseText (newInput).substring (0, room);
}

juce::String Capitals::filterNewText (juce::TextEditor& editor, const juce::String& newInput)
{
    return filter (newInput, editor.getTotalNumChars(), editor.getHighlightedRegion().getLength());
}
} // namespace kt::ui
