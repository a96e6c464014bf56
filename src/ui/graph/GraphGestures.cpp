/*
 * Turns pointer positions over a node's drawn areas, and notes arriving during step entry, into
 * parameter values of that node's module. The pointer handlers turn a point into a fraction of the
 * area, round and clamp it, then pass the result to setModuleValue, which hands it to the host by
 * parameter index. Step entry keeps its place in stepEntryNode, stepCursor and stepsRecorded:
 * recordStep advances them and stopStepEntry turns the recorded count into the sequence length.
 * Selecting an EQ band changes canvas state and no parameter.
 */
#include "ui/graph/GraphCanvas.h"

#include "dsp/blocks/ScaleQuantizer.h"
#include "ui/host/EditorHost.h"

#include <cmath>

namespace kt::ui
{
namespace
{
float valueOf (const PatchModule& module, const juce::String& id, float fallback = 0.0f)
{
    // A module without a descriptor and an id the descriptor lacks both give the fallback, so
    // callers can ask for parameters that some module types don't have.
    const int index = module.desc != nullptr ? module.desc->paramIndex (id) : -1;
    return index >= 0 ? module.values[(size_t) index] : fallback;
}

int wholeOf (float value)
{
    // The clamp comes before the cast because converting a float outside int's range is undefined;
    // the fraction is cut off, so 2.9 gives 2.
    return std::isfinite (value) ? (int) juce::jlimit (-1.0e6f, 1.0e6f, value) : 0;
}

// Column 0..columns-1 of x over a row.
int columnOf (juce::Rectangle<float> row, float x, int columns)
{
    const float f = (x - row.getX()) / row.getWidth() * (float) columns;
    // A row of zero width divides by zero, and the infinity or NaN ends here as column 0.
    if (! std::isfinite (f))
        return 0;
    // Clamped first as a float so the cast is defined, then as an index: in a row 320 wide with 16
    // columns, x 50 px in gives 2.5 and column 2, while the right edge gives 16 and is pulled back
    // to 15.
    return juce::jlimit (0, columns - 1, (int) std::floor (juce::jlimit (-1.0f, (float) columns, f)));
}

float hundredths (float v)
{
    return std::round (v * 100.0f) / 100.0f;
}
} // namespace

void GraphCanvas::setModuleValue (const Node& node, const juce::String& paramId, float value)
{
    // Callers may pass a node without a module or a value that came out as NaN: both are dropped
    // here, as is a parameter id the module doesn't have.
    if (node.module == nullptr || node.module->desc == nullptr || ! std::isfinite (value))
        return;
    const int index = node.module->desc->paramIndex (paramId);
    if (index >= 0)
        processor.setParameterValue (node.target.target, index, value);
}

void GraphCanvas::setStepFromPoint (Node& node, bool zero, juce::Point<float> p)
{
    if (! node.stepsArea || node.module == nullptr || ! p.isFinite())
        return;
    const auto steps = *node.stepsArea;
    const auto& module = *node.module;
    // Columns count from 0 but parameter ids from 1, so column 0 writes "step1".
    const auto param = "step" + juce::String (columnOf (steps, p.x, 16) + 1);
    float value;
    if (node.noteRows)
    {
        // The rows run from the highest note down, so y picks an index directly. With 25 rows over
        // 250 px, y 30 px down gives row 3, which is 9 semitones, stored as 0.75 because 1.0
        // stands for twelve semitones.
        const auto rows = noteRows (module);
        const int count = (int) rows.size();
        const float f = (p.y - steps.getY()) / steps.getHeight() * (float) count;
        const int row = juce::jlimit (0, count - 1, std::isfinite (f) ? (int) std::floor (juce::jlimit (-1.0f, (float) count, f)) : 0);
        value = zero ? 0.0f : (float) rows[(size_t) row] / 12.0f;
    }
    else
    {
        // The middle of the area is 0, the top 1 and the bottom -1.
        float u = zero ? 0.0f : 1.0f - 2.0f * (p.y - steps.getY()) / steps.getHeight();
        u = std::isfinite (u) ? juce::jlimit (-1.0f, 1.0f, u) : 0.0f;
        const float semitones = 12.0f * u;
        const int scale = wholeOf (valueOf (module, "scale"));
        // A chosen scale wins over plain semitone rounding. At u = 0.3 the point is 3.6 semitones:
        // with "quantize" on it becomes 4 / 12, and with neither setting it stays 0.3.
        if (scale > 0)
            value = quantizeToScale (std::min (scale, 11), semitones / 12.0f);
        else if (valueOf (module, "quantize") >= 0.5f)
            value = std::round (semitones) / 12.0f;
        else
            value = hundredths (u);
    }
    setModuleValue (node, param, value);
    requestRepaint();
}

void GraphCanvas::setShapeStep (Node& node, bool press, bool erase, juce::Point<float> p)
{
    if (! node.stepsArea || node.module == nullptr || ! p.isFinite())
        return;
    const auto steps = *node.stepsArea;
    const auto& module = *node.module;
    const int k = columnOf (steps, p.x, 16);
    // Level as a fraction of the height, with a 6 px margin at top and bottom, so 0 and 1 are
    // reached inside the area's edges.
    const float g = 1.0f - (p.y - steps.getY() - 6.0f) / (steps.getHeight() - 12.0f);
    const auto chosen = selectedShape.find (module.id);
    // Until a shape has been picked for this module, shape 2 is drawn.
    const int shape = chosen != selectedShape.end() ? chosen->second : 2;
    constexpr int off = 0, tie = 9;
    auto shapeParam = [] (int column) { return "shape" + juce::String (column + 1); };
    auto levelParam = [] (int column) { return "level" + juce::String (column + 1); };
    // Written as a negated test so that NaN also lands on the 0.05 floor.
    const float level = ! (g >= 0.05f) ? 0.05f : (g > 1.0f ? 1.0f : hundredths (g));

    if (erase)
    {
        setModuleValue (node, shapeParam (k), (float) off);
    }
    else if (press || k == shapeAnchor)
    {
        // Below 0.04 the step is switched off; from there up to 0.05 it stays on at the lowest
        // level.
        if (! (g >= 0.04f))
        {
            setModuleValue (node, shapeParam (k), (float) off);
        }
        else if (press || shape != off)
        {
            if (press)
                shapeAnchor = k;
            // The shape goes first, and the level follows only for a step that sounds, so choosing
            // off leaves the stored level as it was.
            setModuleValue (node, shapeParam (k), (float) shape);
            if (shape != off)
                setModuleValue (node, levelParam (k), level);
        }
    }
    else if (shapeAnchor >= 0 && k > shapeAnchor)
    {
        // Dragging right of the pressed column stretches its step: pressing column 3 and dragging
        // to 6 makes 4, 5 and 6 ties. With off chosen, they are switched off instead.
        for (int c = shapeAnchor + 1; c <= k; ++c)
            setModuleValue (node, shapeParam (c), (float) (shape != off ? tie : off));
        // Ties directly after the pointer's column would otherwise prolong the stretched step, so
        // that run takes the chosen shape, up to the first step that isn't a tie.
        for (int c = k + 1; c < 16 && std::lround (valueOf (module, shapeParam (c))) == tie; ++c)
            setModuleValue (node, shapeParam (c), (float) shape);
    }
    requestRepaint();
}

void GraphCanvas::dragFilterResponse (Node& node, juce::Point<float> p)
{
    if (! node.filterArea || ! p.isFinite())
        return;
    const auto area = *node.filterArea;
    const float fx = (p.x - area.getX()) / area.getWidth();
    const float fy = 1.0f - (p.y - area.getY()) / area.getHeight();
    // displayFrequency clamps the fraction and handles non-finite input itself; halfway across
    // gives 630 Hz.
    setModuleValue (node, "cutoff", displayFrequency (fx));
    setModuleValue (node, "resonance", hundredths (juce::jlimit (0.0f, 1.0f, std::isfinite (fy) ? fy : 0.0f)));
    requestRepaint();
}

void GraphCanvas::dragCompressorThreshold (Node& node, int item, float x)
{
    if (! node.compressorArea || node.module == nullptr || item < 0 || item > 5 || ! std::isfinite (x))
        return;
    const auto area = *node.compressorArea;
    static const char* bands[3] = { "high", "mid", "low" };
    const juce::String band (bands[item / 2]);
    // The width covers -60 at the left to 0 at the right, in steps of 0.5: a quarter of the way
    // across gives -45.
    float v = std::round ((60.0f * (x - area.getX()) / area.getWidth() - 60.0f) * 2.0f) / 2.0f;
    if (! std::isfinite (v))
        return;
    // Items go in pairs per band, in the order of the table: even ones move the lower threshold,
    // odd ones the upper. Item 3 is "mid_above".
    if (item % 2 == 1)
    {
        const float below = valueOf (*node.module, band + "_below", -60.0f);
        // The two thresholds stay at least 1 apart: the dragged one stops short of the other and
        // doesn't push it.
        v = std::min (std::max (v, below + 1.0f), 0.0f);
        setModuleValue (node, band + "_above", v);
    }
    else
    {
        const float above = valueOf (*node.module, band + "_above", 0.0f);
        v = std::min (std::max (v, -60.0f), above - 1.0f);
        setModuleValue (node, band + "_below", v);
    }
    requestRepaint();
}

void GraphCanvas::selectEqBand (Node& node, int band)
{
    if (node.module == nullptr)
        return;
    const auto id = node.module->id;
    const auto found = selectedBand.find (id);
    // Picking the band already selected, or band 2 before any choice was made, skips the node
    // rebuild.
    if (band == (found != selectedBand.end() ? found->second : 2))
        return;
    selectedBand[id] = juce::jlimit (0, 7, band);
    rebuildNodes();
    requestRepaint();
}

void GraphCanvas::recordStep (int semitones, bool rest, float velocity)
{
    if (patch == nullptr || stepEntryNode < 0 || stepEntryNode >= (int) nodes.size())
        return;
    const auto& node = nodes[(size_t) stepEntryNode];
    if (node.module == nullptr)
        return;
    const int k = stepCursor;
    float pitch = (float) semitones / 12.0f;
    const int scale = wholeOf (valueOf (*node.module, "scale"));
    if (scale > 0)
        pitch = quantizeToScale (scale, pitch);
    const auto stepParam = "step" + juce::String (k + 1);
    // A rest leaves this step's stored pitch alone; silence comes from a gate line beside it, if
    // there is one.
    if (! rest)
        setModuleValue (node, stepParam, pitch);

    // Sequencers that play beside the recorded one: a gate line follows the notes and rests,
    // an accent line follows the velocity.
    for (auto& other : nodes)
    {
        if (! other.voiceSide || other.module == nullptr || other.module->type != "seq" || other.module->id == node.module->id)
            continue;
        bool gate = false, accent = false;
        // What the other sequencer modulates decides its role. One that drives both a gain and an
        // accent target counts as a gate.
        for (auto& route : patch->modulations)
        {
            if (route.from != other.module->id)
                continue;
            gate = gate || route.param == "gain";
            accent = accent || route.param == "cutoff" || route.param == "fm_depth" || route.param == "drive"
                     || route.param == "resonance" || route.param == "mid_gain";
        }
        // For an accent line a rest changes nothing, while a note writes 1 from velocity 0.9 up
        // and 0 below that.
        if (gate)
            setModuleValue (other, stepParam, rest ? 0.0f : 1.0f);
        else if (accent && ! rest)
            setModuleValue (other, stepParam, velocity >= 0.9f ? 1.0f : 0.0f);
    }

    stepCursor = k + 1;
    // Updated before the stop below, because stopStepEntry reads it: after the sixteenth step the
    // length written is 16.
    stepsRecorded = std::max (stepsRecorded, k + 1);
    if (k + 1 > 15)
        stopStepEntry();
    requestRepaint();
}

void GraphCanvas::stopStepEntry()
{
    const bool recording = stepEntryModule.isNotEmpty() || stepEntryNode >= 0;
    // The length must be written before stepEntryNode is cleared, since that index finds the node.
    // With nothing recorded, "steps" keeps its value.
    if (stepEntryNode >= 0 && stepEntryNode < (int) nodes.size() && stepsRecorded >= 1 && stepsRecorded <= 16)
        setModuleValue (nodes[(size_t) stepEntryNode], "steps", (float) stepsRecorded);
    stepEntryModule.clear();
    stepEntryNode = -1;
    processor.setStepEntryNode (-1);
    if (recording)
        requestRepaint();
}
} // namespace kt::ui
