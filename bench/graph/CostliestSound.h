#pragma once

#include "plugin/MarlinProcessor.h"
#include "ui/graph/GraphCanvas.h"

#include <juce_core/juce_core.h>

namespace kt::bench
{
// How much a patch gives the canvas to draw: nodes, their cells and every cable and route.
inline int drawingLoad (const ui::GraphCanvas& canvas, const Patch& patch)
{
    int load = (int) canvas.nodes.size();
    for (const auto& node : canvas.nodes)
        load += (int) node.cells.size();
    return load + (int) patch.connections.size() + (int) patch.modulations.size();
}

// The factory sound with the most to draw once on the canvas: each is loaded into the processor
// and shown; the file of the costliest is returned (none when no sound loads).
inline juce::File costliestFactorySound (MarlinProcessor& processor, ui::GraphCanvas& canvas)
{
    juce::File worst;
    int most = -1;
    for (auto& file : juce::File (MARLIN_BANK_DIR).findChildFiles (juce::File::findFiles, false, "*.json"))
    {
        const auto text = file.loadFileAsString();
        if (! juce::JSON::parse (text).hasProperty ("modules") || ! processor.loadPatchText (text, {}, false))
            continue;
        canvas.setPatch (&processor.currentPatch().patch, true);
        if (const int load = drawingLoad (canvas, processor.currentPatch().patch); load > most)
        {
            most = load;
            worst = file;
        }
    }
    return worst;
}
} // namespace kt::bench
