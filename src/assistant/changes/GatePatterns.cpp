/*
 * Turns a style, a density and a seed into a step pattern and writes it into one shape sequencer
 * of a copied patch. writeShapes picks the module, fill builds the whole pattern in memory, and
 * the loop at the end turns shape numbers into names and stores them with the levels. Refusals
 * come before the first edit, and the document passed in is not the one edited. Style numbers tie
 * shapesStyleName to the cases of fill, so both must keep the same order.
 */
#include "assistant/changes/GatePatterns.h"

#include "assistant/changes/ChangeRandom.h"
#include "assistant/changes/ModuleEdits.h"
#include "assistant/changes/RouteEdits.h"
#include "patch/UnicodeText.h"

#include <array>
#include <cmath>

namespace kt::changes
{
namespace
{
// The values index shapeNames(), so a shape added or moved here needs the same change there.
enum Shape : int
{
    off = 0,
    rampDown = 1,
    decay = 2,
    rampUp = 3,
    swell = 4,
    triangle = 5,
    gate = 6,
    sCurve = 7,
    flat = 8,
    tie = 9
};

const juce::StringArray& shapeNames()
{
    static const juce::StringArray names { "off", "ramp down", "decay", "ramp up", "swell",
                                           "triangle", "gate", "s-curve", "flat", "tie" };
    return names;
}

// Starts with sixteen steps off at full level, so a style sets only what differs from that.
struct Pattern
{
    juce::String division = "1/16";
    int steps = 16;
    std::array<int, 16> shapes {};
    std::array<double, 16> levels {};
    const char* explanation = "";

    Pattern() { levels.fill (1.0); }
};

// Weight on the density for steps between beats: the even ones, halfway through a beat, play more
// often than the odd ones. At density 0.5 the chances are 0.6 and 0.4; at 1.0 even steps are
// certain and odd ones reach 0.8.
double offBeatChance (int step)
{
    return step % 2 == 0 ? 1.2 : 0.8;
}

// Expects style and d already limited by the caller. The order and number of random draws decide
// what a seed gives: an extra draw shifts every later one, and with it the pattern.
Pattern fill (int style, double d, juce::Random& random)
{
    Pattern p;
    switch (style)
    {
        case 0:
            p.explanation = "The first sixteenth of each beat cut, the three others open: the bass rolls between the kicks.";
            for (int i = 0; i < 16; ++i)
            {
                p.shapes[(size_t) i] = flat;
                // Steps count from 0, so multiples of 4 are the beats. Density touches only the
                // last sixteenth before each beat, full or at 0.55.
                if (i % 4 == 0)
                    p.levels[(size_t) i] = 0.06;
                else if (i % 4 == 3)
                    p.levels[(size_t) i] = random.nextFloat() <= d ? 1.0 : 0.55;
            }
            break;
        case 1:
            p.explanation = "Short gates on the sixteenths: the held chord is chopped into a rhythm.";
            for (int i = 0; i < 16; ++i)
            {
                if (i % 4 == 0)
                    p.shapes[(size_t) i] = gate;
                else if (random.nextFloat() < offBeatChance (i) * d)
                {
                    p.shapes[(size_t) i] = gate;
                    p.levels[(size_t) i] = 0.75 + 0.25 * random.nextFloat();
                }
            }
            break;
        case 2:
            p.explanation = "Each beat the sound ducks and swells back: the pump of a compressor keyed by the kick.";
            for (int i = 0; i < 16; ++i)
                p.shapes[(size_t) i] = i % 4 == 0 ? sCurve : tie;
            // Density works as a threshold here, with no random draw: below 0.35 the second and
            // fourth beats become ties, leaving s-curves on steps 0 and 8 only.
            if (d < 0.35)
                p.shapes[4] = p.shapes[12] = tie;
            break;
        case 3:
            p.explanation = "Eighth notes on and off: a simple chop.";
            p.division = "1/8";
            p.steps = 8;
            for (int i = 0; i < 8; ++i)
                if (i % 2 == 0 || random.nextFloat() < d * 1.2)
                    p.shapes[(size_t) i] = gate;
            break;
        case 4:
        {
            p.explanation = "Hits closer and closer, louder and louder: the bar builds up to the next one.";
            p.shapes[0] = p.shapes[4] = p.shapes[6] = decay;
            const double e = 0.4 + 0.6 * d;
            // The chance grows by 0.02 a step through the second half. At density 0.4, e is 0.64,
            // so step 8 plays with chance 0.80 and step 15 with 0.94.
            for (int k = 8; k < 16; ++k)
                if (random.nextFloat() < e + 0.16 + 0.02 * (k - 8))
                    p.shapes[(size_t) k] = decay;
            // Levels follow the position in the bar, not the count of hits: step 0 gets 0.3, step
            // 4 about 0.49, step 15 gets 1.0.
            for (int k = 0; k < 16; ++k)
                if (p.shapes[(size_t) k] == decay)
                    p.levels[(size_t) k] = 0.3 + 0.7 * k / 15.0;
            break;
        }
        default:
        {
            p.explanation = "Shapes and heights at random, in time: a starting point to edit.";
            static constexpr int randomShapes[8] = { decay, rampUp, rampDown, gate, flat, triangle, swell, sCurve };
            for (int i = 0; i < 16; ++i)
                if (i % 4 == 0 || random.nextFloat() < offBeatChance (i) * d)
                {
                    p.shapes[(size_t) i] = randomShapes[random.nextInt (8)];
                    p.levels[(size_t) i] = 0.35 + 0.65 * random.nextFloat();
                }
            break;
        }
    }
    return p;
}

double twoDecimals (double value)
{
    return std::round (value * 100.0) / 100.0;
}
} // namespace

const juce::StringArray& shapesStyleName()
{
    static const juce::StringArray names { "Rolling", "Trance gate", "Pump", "1/8 chop", "Build-up", "Random" };
    return names;
}

ChangeResult writeShapes (const juce::var& document, const ShapesSpec& spec)
{
    const auto working = copyDocument (document);
    if (! isDocumentObject (working))
        return refuse ("Not a patch.");
    juce::var module;
    // An empty id takes the first sequencer; an id that matches none leaves module void, refused
    // below.
    for (const auto& ref : modulesOfType (working, "shapes"))
        if (spec.sequencer.isEmpty() || objectId (ref.module) == spec.sequencer)
        {
            module = ref.module;
            break;
        }
    if (! module.isObject())
        return refuse ("This patch has no shape sequencer: say \"add shape sequencer\".");

    // The limit also protects the title, which uses style as an index into the names.
    const int style = juce::jlimit (0, 5, spec.style);
    auto random = randomFor (spec.seed);
    const auto pattern = fill (style, juce::jlimit (0.0, 1.0, (double) spec.density), random);

    ChangeResult result;
    result.patch = working;
    const auto id = objectId (module);
    setModuleParam (module, "steps", pattern.steps, {});
    setModuleParam (module, "division", pattern.division, {});
    setModuleParam (module, "smooth", twoDecimals (juce::jlimit (0.0, 1.0, (double) spec.smoothness)), {});
    for (const char* name : { "steps", "division", "smooth" })
        result.addPath (id + "." + name);
    // All sixteen steps are written even when fewer play, so nothing of an earlier pattern stays
    // behind. Only steps in use are reported as changed: for "1/8 chop", steps 9 to 16 are set to
    // off at level 1.0 without a path.
    for (int i = 0; i < 16; ++i)
    {
        const auto step = juce::String (i + 1);
        setModuleParam (module, "shape" + step, shapeNames()[pattern.shapes[(size_t) i]], {});
        setModuleParam (module, "level" + step, twoDecimals (pattern.levels[(size_t) i]), {});
        if (i < pattern.steps)
        {
            result.addPath (id + ".shape" + step);
            result.addPath (id + ".level" + step);
        }
    }
    result.title = "Shapes: " + toLowerCaseText (shapesStyleName()[style]);
    result.explanation = pattern.explanation;
    return result;
}
} // namespace kt::changes
