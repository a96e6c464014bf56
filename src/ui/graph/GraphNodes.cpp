/*
 * Turns the patch into positioned nodes, lanes and chip knobs for the canvas. rebuildNodes clears
 * the old layout, has makeCells lay out each voice module at the origin, and lets layoutVoiceNodes
 * shift the nodes into place. The Expression node and the effect rows come after that, because
 * their positions derive from the voice nodes' bounds. Stored positions win; other voice modules
 * go into columns by their depth in the connections, with modulators in a row above. Nodes keep
 * pointers into the patch's module lists, so they must be rebuilt when those lists change.
 */
#include "ui/graph/GraphCanvas.h"

#include "patch/DisplayNames.h"
#include "patch/UnicodeText.h"
#include "ui/host/EditorHost.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace kt::ui
{
namespace
{
// A cell is as wide as the usual 60 pitch, so neighbouring knobs touch, and one unit shorter than
// the 86 step between grid rows.
constexpr float cellWidth = 60.0f;
constexpr float cellHeight = 85.0f;

juce::Rectangle<float> bypassRect (float width)
{
    return { width - 23.0f, 5.0f, 16.0f, 16.0f };
}

// Reads a choice parameter as an integer, so 6.6 gives 7. A bad index or a non-finite value gives
// 0, which lets callers pass the -1 of a missing parameter. The clamp comes before the rounding so
// that the result fits an int.
int roundedValue (const PatchModule& module, int index)
{
    if (index < 0 || index >= maxModuleParams)
        return 0;
    const float v = module.values[(size_t) index];
    return std::isfinite (v) ? (int) std::lround (juce::jlimit (-1.0e6f, 1.0e6f, v)) : 0;
}

// A stored position the layout can use: finite, and within a canvas far larger than any
// real layout, so that a corrupt value cannot push the view or the cable maths off the scale.
std::optional<juce::Point<float>> storedPosition (const PatchModule& module)
{
    if (! module.hasPos || ! std::isfinite (module.pos[0]) || ! std::isfinite (module.pos[1]))
        return std::nullopt;
    constexpr float limit = 100000.0f;
    return juce::Point<float> (juce::jlimit (-limit, limit, module.pos[0]), juce::jlimit (-limit, limit, module.pos[1]));
}

// Drop from the top of a chain row to its lane. Up to a height of 90 it centres a lane 26 high, so
// a row of 40 gives 7. Taller rows keep the 32 reached at 90, which holds the lane near the top.
float chainOffset (float h)
{
    return h > 90.0f ? 32.0f : (h - 26.0f) / 2.0f;
}

constexpr float monoBelowChoices[5] = { 0.0f, 80.0f, 120.0f, 160.0f, 200.0f };

// Returns the index of the nearest choice, as a float because the chip knob shows it on a 0 to 4
// scale. A tie keeps the lower choice: 100 Hz is 20 away from both 80 and 120, and the strict
// comparison leaves index 1.
float monoBelowIndex (float hz)
{
    int best = 0;
    float bestDistance = std::abs (hz - monoBelowChoices[0]);
    for (int i = 1; i < 5; ++i)
    {
        const float d = std::abs (hz - monoBelowChoices[i]);
        if (d < bestDistance)
        {
            best = i;
            bestDistance = d;
        }
    }
    return (float) best;
}

// Every kind without a face of its own: an optional preview or steps row above a grid of knobs.
void layoutByGrid (GraphCanvas::Node& out, const PatchModule& module, bool voiceSide, float& width, float& height)
{
    const ModuleDesc* desc = module.desc;
    const auto& type = module.type;
    auto paramIndex = [desc] (const juce::String& id) { return desc != nullptr ? desc->paramIndex (id) : -1; };
    // A parameter the kind does not have arrives as -1 and simply gets no cell.
    auto addCell = [&out] (int param, float x, float y) {
        if (param >= 0)
            out.cells.push_back ({ param, { x, y, cellWidth, cellHeight } });
    };

    static const juce::StringArray previewTypes { "env", "lfo", "ramp", "compressor", "resonator", "string", "pipe" };
    const bool preview = previewTypes.contains (type);
    const bool scope = type == "scope";
    // A preview or scope fills 36 to 132, so the grid below it starts at 140; without one it
    // starts right at 36.
    const float top = preview || scope ? 140.0f : 36.0f;

    const int paramCount = desc != nullptr ? (int) desc->params.size() : 0;
    // Step parameters are left out of the knob list because they belong to the steps area. If the
    // first step is not found, stepsFirst stays -1 and no parameter is treated as a step.
    int stepsFirst = -1, stepsCount = 0;
    if (type == "seq")
    {
        stepsFirst = paramIndex ("step1");
        stepsCount = 16;
    }
    else if (type == "shapes")
    {
        stepsFirst = paramIndex ("shape1");
        stepsCount = 32;
    }

    std::vector<int> knobs;
    if (type == "eq" && paramCount == 9)
    {
        // Listed row by row for the three-column grid, so the columns read downwards as 1, 2, 0,
        // then 3, 4, 5, then 6, 7, 8.
        knobs = { 1, 3, 6, 2, 4, 7, 0, 5, 8 };
    }
    else
    {
        const int keyIndex = type == "seq" ? paramIndex ("key") : -1;
        for (int i = 0; i < paramCount; ++i)
        {
            const bool isStep = stepsFirst >= 0 && i >= stepsFirst && i < stepsFirst + stepsCount;
            if (! isStep && i != keyIndex)
                knobs.push_back (i);
        }
    }
    const int count = (int) knobs.size();

    int columns, rows;
    float pitch = 60.0f, extra = 0.0f, contentWidth, gridTop = top, stepsHeight = 0.0f;
    int centring;
    bool stepType = false;
    int rowNotes = 0;
    if ((type == "seq" || type == "shapes") && count > 0)
    {
        stepType = true;
        columns = 8;
        rows = 1;
        contentWidth = 480.0f;
        width = 508.0f;
        bool rowsShown = false;
        if (type == "shapes")
        {
            stepsHeight = 150.0f;
        }
        else if (showsNoteRows (module))
        {
            rowsShown = true;
            rowNotes = (int) noteRows (module).size();
            // Rows are 12 high from 16 notes on and 13 below that, so 15 notes give 205 and 16
            // give 202. The extra 10 is the gap to the knobs and is taken off again when stepsArea
            // is made.
            stepsHeight = rowNotes >= 16 ? (float) rowNotes * 12.0f + 10.0f : (float) rowNotes * 13.0f + 10.0f;
        }
        else
        {
            stepsHeight = 128.0f;
        }
        gridTop = top + stepsHeight;
        // Note rows centre the knobs as if there were two more, which moves them left by one
        // pitch: five knobs start 30 into the content instead of 90.
        centring = rowsShown ? count + 2 : count;
        out.noteRows = rowsShown;
        out.rowCount = rowsShown ? rowNotes : 0;
    }
    else if (type == "eq" && paramCount == 9)
    {
        columns = 3;
        rows = 3;
        pitch = 82.0f;
        // Centres a 60 wide cell in its 82 wide slot: (82 - 60) / 2 = 11.
        extra = 11.0f;
        contentWidth = 246.0f;
        width = 274.0f;
        centring = columns;
    }
    else
    {
        // At least one column, even with no knobs, keeps the row division valid. Six knobs give
        // four columns and (6 + 3) / 4 = 2 rows, with a content width of 240 and a node width of
        // 268.
        columns = juce::jlimit (1, 4, count);
        rows = (count + columns - 1) / columns;
        contentWidth = std::max (60.0f * (float) columns, 112.0f);
        width = std::max (contentWidth + 28.0f, 140.0f);
        centring = columns;
    }

    // The leftover content width is split evenly on both sides. A single knob in the minimum
    // content width of 112 starts at 14 + (112 - 60) / 2 = 40.
    for (int i = 0; i < count; ++i)
        addCell (knobs[(size_t) i],
                 14.0f + extra + (contentWidth - pitch * (float) centring) / 2.0f + (float) (i % columns) * pitch,
                 gridTop + (float) (i / columns) * 86.0f);

    const int inputCount = voiceSide && desc != nullptr ? desc->inputs.size() : 0;
    // The tallest need wins: the minimum of 64, the bottom of the grid, or the column of input
    // ports. With the grid at 36, one row needs 123, while five inputs need 42 + 110 = 152.
    height = std::max ({ 64.0f, gridTop + (float) ((stepType ? 1 : rows) - 1) * 86.0f + 87.0f,
                         voiceSide ? 42.0f + 22.0f * (float) inputCount : 0.0f });

    if (preview)
        out.previewArea = juce::Rectangle<float> (14, 36, contentWidth, 96);
    else if (scope)
        out.displayArea = juce::Rectangle<float> (14, 36, contentWidth, 96);

    if (stepType)
    {
        juce::Rectangle<float> steps (14, 36, contentWidth, stepsHeight - 10.0f);
        // Takes 24 off the left edge of the steps when note rows are shown.
        if (out.noteRows)
            steps = { steps.getX() + 24.0f, steps.getY(), std::max (0.0f, steps.getWidth() - 24.0f), steps.getHeight() };
        const float bypassX = width - 23.0f;
        if (type == "seq")
        {
            // The header buttons are placed from the right, starting at the bypass button. At a
            // width of 508 that button is at 485, which puts record at 387 and generate at 307.
            const juce::Rectangle<float> record (bypassX - 6.0f - 92.0f, 6, 92, 16);
            out.recordButton = record;
            out.generateButton = juce::Rectangle<float> (record.getX() - 6.0f - 74.0f, 6, 74, 16);
        }
        else
        {
            out.shapePaletteArea = juce::Rectangle<float> (steps.getX(), steps.getY(), 72, stepsHeight - 10.0f);
            // The 80 taken off the left is the palette's 72 plus a gap of 8.
            steps = { steps.getX() + 80.0f, steps.getY(), std::max (0.0f, steps.getWidth() - 80.0f), steps.getHeight() };
            out.generateButton = juce::Rectangle<float> (bypassX - 6.0f - 74.0f, 6, 74, 16);
        }
        out.stepsArea = steps;
    }
}
// Orders the nodes within each column by the mean place of their neighbours: three sweeps,
// forward on the sources of each node, backward on its destinations. Only main-graph nodes
// (never modulators) count as neighbours.
void orderColumns (std::vector<std::vector<int>>& columns, const std::vector<std::pair<int, int>>& links,
                   const std::vector<bool>& inMain, int count)
{
    // A node's place is measured from the middle of its column, so three nodes get -1, 0 and 1.
    // This makes places in columns of different lengths comparable.
    std::vector<float> order ((size_t) count, 0.0f);
    auto refreshOrder = [&] {
        for (auto& column : columns)
            for (size_t k = 0; k < column.size(); ++k)
                order[(size_t) column[k]] = (float) k - (float) (column.size() - 1) / 2.0f;
    };
    refreshOrder();
    auto sortColumn = [&] (std::vector<int>& column, bool forward) {
        std::vector<float> key (column.size());
        for (size_t k = 0; k < column.size(); ++k)
        {
            const int j = column[k];
            float sum = 0.0f;
            int n = 0;
            for (auto [from, to] : links)
            {
                // Going forward, the neighbour is the source of a link that ends at this node;
                // going backward, it is the destination of a link that starts here.
                const int neighbour = forward ? (to == j ? from : -1) : (from == j ? to : -1);
                if (neighbour < 0 || ! inMain[(size_t) neighbour])
                    continue;
                sum += order[(size_t) neighbour];
                ++n;
            }
            // A node without neighbours is keyed by its present place, so it competes from where
            // it stands instead of jumping to the middle.
            key[k] = n > 0 ? sum / (float) n : order[(size_t) j];
        }
        std::vector<size_t> positions (column.size());
        std::iota (positions.begin(), positions.end(), 0);
        // A stable sort leaves nodes with equal keys in their present order, so the same patch
        // always gives the same layout.
        std::stable_sort (positions.begin(), positions.end(), [&key] (size_t a, size_t b) { return key[a] < key[b]; });
        std::vector<int> sorted;
        for (auto p : positions)
            sorted.push_back (column[p]);
        column = std::move (sorted);
        // Refreshed after each column, because the next one is sorted against the new places.
        refreshOrder();
    };
    for (int round = 0; round < 3; ++round)
    {
        for (size_t k = 1; k < columns.size(); ++k)
            sortColumn (columns[k], true);
        // Counted in int because with a single column this starts at -1, and the loop must then
        // not run.
        for (int k = (int) columns.size() - 2; k >= 0; --k)
            sortColumn (columns[(size_t) k], false);
    }
}

} // namespace

// Moves a node so that its top left corner is at p. The cells, ports and areas are held in the
// same coordinates as the bounds, so they need the same shift; an area missing from the list below
// would stay behind when its node moves.
void GraphCanvas::moveNodeTo (Node& node, juce::Point<float> p)
{
    const auto delta = p - node.bounds.getPosition();
    node.bounds += delta;
    for (auto& c : node.cells)
        c.bounds += delta;
    for (auto& in : node.inputs)
        in += delta;
    if (node.output)
        *node.output += delta;
    for (auto* area : { &node.displayArea, &node.stepsArea, &node.shapePaletteArea, &node.eqBandRow, &node.eqTypeRow,
                        &node.compressorArea, &node.filterArea, &node.sourceArea, &node.previewArea,
                        &node.generateButton, &node.recordButton, &node.bypassButton })
        if (*area)
            **area += delta;
}

// The ports are computed afresh from the new corner, so this can be called repeatedly. It needs
// the size of expressionBounds and the source names to be set first. Ports sit on the right edge,
// the first 46 below the top and the others 26 apart.
void GraphCanvas::placeExpression (juce::Point<float> p)
{
    expressionBounds.setPosition (p);
    expressionPorts.clear();
    for (int i = 0; i < expressionSources.size(); ++i)
        expressionPorts.emplace_back (p.x + expressionBounds.getWidth(), p.y + 28.0f + 5.0f + 13.0f + 26.0f * (float) i);
}

// Resets the node and lays it out with its corner at the origin; callers then move it with
// moveNodeTo. Only the module's address is stored, so the module must stay where it is for as long
// as the node is used.
void GraphCanvas::makeCells (Node& out, const PatchModule& module, bool voiceSide, Selection target)
{
    out = Node {};
    out.target = target;
    out.module = &module;
    out.voiceSide = voiceSide;

    const ModuleDesc* desc = module.desc;
    const juce::String role = desc != nullptr ? desc->role : juce::String();
    // Players count as modulators too, so they share the modulator row and stay out of the main
    // columns.
    out.isModulator = role == "modulator" || role == "player";
    out.isArp = voiceSide && module.type == "arp";

    const auto& type = module.type;
    auto paramIndex = [desc] (const juce::String& id) { return desc != nullptr ? desc->paramIndex (id) : -1; };
    auto addCell = [&out] (int param, float x, float y) {
        if (param >= 0)
            out.cells.push_back ({ param, { x, y, cellWidth, cellHeight } });
    };
    auto addCellById = [&] (const juce::String& id, float x, float y) { addCell (paramIndex (id), x, y); };

    float width = 0.0f, height = 0.0f;
    bool ports = true;
    std::optional<juce::Point<float>> outputAt;

    if (type == "wavetable")
    {
        width = 748.0f;
        height = 297.0f;
        out.sourceArea = juce::Rectangle<float> (14, 36, 320, 140);
        const char* rows[3][6] = { { "position", "level", "spread", "fm_depth", nullptr, nullptr },
                                   { "unison", "detune", "phase", "start_phase", nullptr, nullptr },
                                   { "warp_amount", "octave", "semi", "fine", "pitch", "track" } };
        const float xs[2][6] = { { 434, 494, 554, 614, 0, 0 }, { 342, 434, 494, 554, 614, 674 } };
        const float ys[3] = { 36, 122, 208 };
        // A null entry ends a row early. The first two rows share one list of x positions and the
        // third has its own, because it starts further left and holds six knobs.
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 6 && rows[r][c] != nullptr; ++c)
                addCellById (rows[r][c], xs[r == 2 ? 1 : 0][c], ys[r]);
    }
    else if (type == "sample")
    {
        width = 548.0f;
        height = 243.0f;
        out.sourceArea = juce::Rectangle<float> (14, 36, 300, 110);
        addCellById ("level", 414, 36);
        addCellById ("pitch", 474, 36);
        addCellById ("fade", 414, 154);
    }
    else if (type == "stereo")
    {
        width = 428.0f;
        height = 246.0f;
        out.displayArea = juce::Rectangle<float> (14, 36, 400, 200);
        ports = false;
    }
    else if (type == "filter")
    {
        width = 448.0f;
        height = 247.0f;
        out.filterArea = juce::Rectangle<float> (14, 36, 244, 114);
        juce::StringArray knobs { "cutoff", "resonance", "drive", "keytrack" };
        // The fifth knob exists only while parameter 0 rounds to 7, so the set of cells depends on
        // a value and not just on the module's kind.
        if (roundedValue (module, 0) == 7)
            knobs.add ("vowel");
        for (int k = 0; k < knobs.size(); ++k)
            addCellById (knobs[k], 22.0f + 82.0f * (float) k, 158.0f);
    }
    else if (type == "multiband")
    {
        width = 568.0f;
        height = 405.0f;
        out.compressorArea = juce::Rectangle<float> (186, 50, 180, 257);
        const char* bands[3] = { "high", "mid", "low" };
        const float rowsY[3] = { 50, 136, 222 };
        for (int b = 0; b < 3; ++b)
        {
            const juce::String band (bands[b]);
            addCellById (band + "_on", 58, rowsY[b]);
            addCellById (band + "_solo", 118, rowsY[b]);
            addCellById (band + "_below_ratio", 374, rowsY[b]);
            addCellById (band + "_above_ratio", 434, rowsY[b]);
            addCellById (band + "_gain", 494, rowsY[b]);
        }
        const int count = desc != nullptr ? (int) desc->params.size() : 0;
        // These three cells are taken by position, parameters 2 to 4, and are skipped if the kind
        // has fewer.
        for (int k = 0; k < 3; ++k)
            if (2 + k < count)
                addCell (2 + k, 186.0f + 60.0f * (float) k, 316.0f);
        ports = false;
    }
    else if (type == "peq")
    {
        width = 528.0f;
        height = 361.0f;
        out.displayArea = juce::Rectangle<float> (14, 36, 440, 196);
        out.eqBandRow = juce::Rectangle<float> (14, 238, 440, 26);
        out.eqTypeRow = juce::Rectangle<float> (14, 282, 224, 24);
        addCell (desc != nullptr && ! desc->params.empty() ? 0 : -1, 456.0f, 91.5f);
        const auto chosen = selectedBand.find (module.id);
        // The selected band is remembered by module id and so survives a rebuild. Without a
        // selection band 2 is shown, and the clamp keeps the index within 0 to 7.
        const int band = juce::jlimit (0, 7, chosen != selectedBand.end() ? chosen->second : 2);
        const int count = desc != nullptr ? (int) desc->params.size() : 0;
        // Each band owns five consecutive parameters after parameter 0, so band 2 covers 11 to 15.
        // An index past the end becomes -1, which both roundedValue and addCell accept.
        auto bandParam = [&] (int k) { return 1 + 5 * band + k < count ? 1 + 5 * band + k : -1; };
        const int bandType = roundedValue (module, bandParam (1));
        float x = 254.0f;
        // Offset 1, the band's type, gets no cell here, and offset 3 gets one only for types 2, 3
        // and 5. x advances only for cells that are shown, so type 0 puts its three knobs at 254,
        // 314 and 374 without a gap.
        for (int k : { 0, 2, 3, 4 })
        {
            if (k == 3 && ! (bandType == 2 || bandType == 3 || bandType == 5))
                continue;
            addCell (bandParam (k), x, 272.0f);
            x += 60.0f;
        }
        // Level with the middle of the display: 36 + 196 / 2 = 134.
        outputAt = juce::Point<float> (528.0f, 134.0f);
    }
    else
    {
        layoutByGrid (out, module, voiceSide, width, height);
    }

    out.bounds = { 0.0f, 0.0f, width, height };
    if (type != "output")
        out.bypassButton = bypassRect (width);
    // Effects get no ports, since their order in the chain decides the routing. Inputs sit in the
    // middle of 22 high slots, at 51, 73 and so on, and the default output lines up with the
    // first.
    if (voiceSide && ports && desc != nullptr)
    {
        for (int i = 0; i < desc->inputs.size(); ++i)
            out.inputs.emplace_back (0.0f, 40.0f + 22.0f * ((float) i + 0.5f));
        if (desc->hasOutput)
            out.output = outputAt ? *outputAt : juce::Point<float> (width, 51.0f);
    }
}

// Appends one node for each module of the chain and returns the row's height, which is at least
// 40. x ends 50 past the last node: two nodes 140 wide starting at 110 stand at 110 and 300 and
// leave x at 490. An empty chain leaves x unchanged.
float GraphCanvas::buildChainRow (const std::vector<PatchModule>& chain, int chainKind, int send, float& x, float y)
{
    const size_t first = nodes.size();
    float rowHeight = 40.0f;
    for (size_t i = 0; i < chain.size(); ++i)
    {
        Node node;
        Selection target;
        target.kind = 1;
        target.target = { chainKind, send, (int) i };
        makeCells (node, chain[i], false, target);
        rowHeight = std::max (rowHeight, node.bounds.getHeight());
        nodes.push_back (std::move (node));
    }
    for (size_t i = first; i < nodes.size(); ++i)
    {
        moveNodeTo (nodes[i], { x, y });
        x += nodes[i].bounds.getWidth() + 50.0f;
    }
    return rowHeight;
}

// Requires that nodes holds exactly the voice modules in patch order, because one index is used
// for both lists. The output arguments describe the modulator row, which rebuildNodes needs to
// place the Expression node. Arps are not placed.
void GraphCanvas::layoutVoiceNodes (float& startX, float& startY, float& rowHeight, bool& modulatorRow)
{
    const int count = (int) patch->modules.size();
    std::map<juce::String, int> indexById;
    // Runs backwards so that the first of several modules with the same id overwrites the later
    // ones and wins.
    for (int j = count - 1; j >= 0; --j)
        indexById[patch->modules[(size_t) j].id] = j;
    auto voiceIndex = [&indexById] (const juce::String& id) {
        const auto found = indexById.find (id);
        return found != indexById.end() ? found->second : -1;
    };

    std::vector<int> placed, modulators, mainList;
    std::vector<bool> inMain ((size_t) count, false);
    for (int j = 0; j < count; ++j)
    {
        auto& node = nodes[(size_t) j];
        if (node.isArp)
            continue;
        if (const auto at = storedPosition (patch->modules[(size_t) j]))
        {
            moveNodeTo (node, *at);
            placed.push_back (j);
        }
        else if (node.isModulator)
        {
            modulators.push_back (j);
        }
        else
        {
            mainList.push_back (j);
            inMain[(size_t) j] = true;
        }
    }

    juce::Rectangle<float> placedBox;
    for (int j : placed)
        placedBox = placedBox.getUnion (nodes[(size_t) j].bounds);
    startX = placedBox.isEmpty() ? 0.0f : placedBox.getX();
    // The automatic layout starts 80 below the nodes with stored positions, so the two groups do
    // not overlap.
    startY = placedBox.isEmpty() ? 0.0f : placedBox.getBottom() + 80.0f;

    // Connections between voice modules, as index pairs.
    std::vector<std::pair<int, int>> links;
    for (auto& c : patch->connections)
    {
        const int from = voiceIndex (c.from), to = voiceIndex (c.to);
        if (from >= 0 && to >= 0)
            links.emplace_back (from, to);
    }

    // Depth is the longest path leading to a module: with a to b, b to c and a to c, module c gets
    // 2. The number of passes is capped at the module count, because a loop in the connections
    // would otherwise raise depths forever.
    std::vector<int> depth ((size_t) count, 0);
    for (int pass = 0; pass < count; ++pass)
    {
        bool changed = false;
        for (auto [from, to] : links)
        {
            if (depth[(size_t) from] + 1 > depth[(size_t) to])
            {
                depth[(size_t) to] = depth[(size_t) from] + 1;
                changed = true;
            }
        }
        if (! changed)
            break; // further passes would change nothing
    }
    int maxDepth = 0;
    for (int j : mainList)
        maxDepth = std::max (maxDepth, depth[(size_t) j]);
    // Output modules move to the last column even when their own path is shorter.
    for (int j : mainList)
        if (patch->modules[(size_t) j].type == "output")
            depth[(size_t) j] = maxDepth;

    std::vector<std::vector<int>> columns ((size_t) maxDepth + 1);
    for (int j : mainList)
        columns[(size_t) depth[(size_t) j]].push_back (j);

    orderColumns (columns, links, inMain, count);

    rowHeight = 0.0f;
    for (int j : modulators)
        rowHeight = std::max (rowHeight, nodes[(size_t) j].bounds.getHeight());
    modulatorRow = ! modulators.empty();
    const float top = startY + (modulatorRow ? rowHeight + 60.0f : 0.0f);

    std::vector<float> columnHeight (columns.size(), 0.0f);
    float tallest = 0.0f;
    for (size_t k = 0; k < columns.size(); ++k)
    {
        // Each column includes one trailing gap of 28, so heights compare evenly. One node of 100
        // beside two of 100 gives 128 against 256, and the single node starts 64 lower.
        for (int j : columns[k])
            columnHeight[k] += nodes[(size_t) j].bounds.getHeight() + 28.0f;
        tallest = std::max (tallest, columnHeight[k]);
    }
    float x = startX;
    for (size_t k = 0; k < columns.size(); ++k)
    {
        float columnWidth = 0.0f;
        for (int j : columns[k])
            columnWidth = std::max (columnWidth, nodes[(size_t) j].bounds.getWidth());
        float y = top + (tallest - columnHeight[k]) / 2.0f;
        for (int j : columns[k])
        {
            auto& node = nodes[(size_t) j];
            moveNodeTo (node, { x + (columnWidth - node.bounds.getWidth()) / 2.0f, y });
            y += node.bounds.getHeight() + 28.0f;
        }
        // A column can be empty, because modules with stored positions count towards depth but are
        // not in the columns. Such a column takes no width.
        if (columnWidth > 0.0f)
            x += columnWidth + 64.0f;
    }
    const float rightEdge = x;

    std::vector<float> key ((size_t) count, 0.0f);
    for (int j : modulators)
    {
        float sum = 0.0f;
        int n = 0;
        for (auto& route : patch->modulations)
        {
            if (route.from != patch->modules[(size_t) j].id)
                continue;
            const int target = voiceIndex (route.module);
            if (target < 0 || nodes[(size_t) target].isModulator)
                continue;
            sum += nodes[(size_t) target].bounds.getCentreX();
            ++n;
        }
        // A modulator aims for the mean centre of the modules it modulates, which is why the
        // columns are placed first. One without such targets gets a key past the right edge, in
        // module order.
        key[(size_t) j] = n > 0 ? sum / (float) n : rightEdge + (float) j;
    }
    std::stable_sort (modulators.begin(), modulators.end(), [&key] (int a, int b) { return key[(size_t) a] < key[(size_t) b]; });
    float mx = startX;
    for (int j : modulators)
    {
        auto& node = nodes[(size_t) j];
        const float w = node.bounds.getWidth(), h = node.bounds.getHeight();
        // Centres the node on its key unless the previous modulator is in the way, in which case
        // it goes 22 to the right of that one. The bottoms align, so shorter nodes hang lower in
        // the row.
        moveNodeTo (node, { std::max (key[(size_t) j] - w / 2.0f, mx), startY + rowHeight - h });
        mx = node.bounds.getRight() + 22.0f;
    }
}

void GraphCanvas::rebuildNodes()
{
    closeSendName (false);
    highlightedRoutes.clear();
    nodeImages.clear();
    modCableStrokes.clear();
    nodes.clear();
    lanes.clear();
    chipKnobs.clear();
    sendRows.clear();
    addEffectButtons.clear();
    effectsArea = {};
    voiceFrame = {};
    effectsFrame = {};
    hasExpression = false;
    expressionBounds = {};
    expressionSources.clear();
    expressionPorts.clear();

    // Without a patch the model stays empty, but the sequence heights are still refreshed.
    if (patch == nullptr)
    {
        refreshSeqHeights();
        return;
    }

    // Voice nodes go in first and none is skipped, so node j shows module j; layoutVoiceNodes
    // relies on that.
    for (size_t j = 0; j < patch->modules.size(); ++j)
    {
        Node node;
        Selection target;
        target.kind = 1;
        target.target = { 0, 0, (int) j };
        makeCells (node, patch->modules[j], true, target);
        nodes.push_back (std::move (node));
    }

    float startX = 0.0f, startY = 0.0f, rowHeight = 0.0f;
    bool modulatorRow = false;
    layoutVoiceNodes (startX, startY, rowHeight, modulatorRow);

    if (patch->usesBuiltinSources())
    {
        hasExpression = true;
        expressionSources = builtinSourceNames();
        expressionBounds = { 0.0f, 0.0f, 190.0f, 26.0f * (float) expressionSources.size() + 38.0f };
        juce::Point<float> at;
        const float height = expressionBounds.getHeight();
        // These pointers into nodes hold because nothing is added to the list before their last
        // use.
        const Node* leftmost = nullptr;
        const Node* topmost = nullptr;
        juce::Rectangle<float> box;
        for (auto& node : nodes)
        {
            if (node.isArp || node.bounds.isEmpty())
                continue;
            box = box.getUnion (node.bounds);
            if (! node.isModulator)
                continue;
            if (leftmost == nullptr || node.bounds.getX() < leftmost->bounds.getX())
                leftmost = &node;
            if (topmost == nullptr || node.bounds.getY() < topmost->bounds.getY())
                topmost = &node;
        }
        // A finite stored position comes first, clamped to the canvas limit. Otherwise the node
        // goes 22 left of the leftmost modulator, its bottom on the modulator row or, if there is
        // no row, its top level with the highest modulator. With no modulators it goes 60 above
        // the voice nodes.
        const auto& stored = patch->expressionPos;
        if (stored && std::isfinite ((*stored)[0]) && std::isfinite ((*stored)[1]))
            at = { juce::jlimit (-100000.0f, 100000.0f, (*stored)[0]), juce::jlimit (-100000.0f, 100000.0f, (*stored)[1]) };
        else if (leftmost != nullptr)
            at = { leftmost->bounds.getX() - 190.0f - 22.0f,
                   modulatorRow ? startY + rowHeight - height : topmost->bounds.getY() };
        else
            at = { box.getX(), box.getY() - height - 60.0f };
        placeExpression (at);
    }

    // Arps are reduced to their identity, without bounds, cells or ports. They keep their slot, so
    // indices still match the patch, and nodeOfModule still finds them. This must come before
    // buildEffectsPart, which would otherwise count their unplaced bounds at the origin in the
    // voice frame.
    for (auto& node : nodes)
    {
        if (! node.isArp)
            continue;
        const auto keep = node;
        node = Node {};
        node.target = keep.target;
        node.module = keep.module;
        node.voiceSide = true;
        node.isModulator = keep.isModulator;
        node.isArp = true;
    }

    buildEffectsPart();
    refreshSeqHeights();
}

void GraphCanvas::buildEffectsPart()
{
    // The box must be taken before buildChainRow adds effect nodes to the same list, so that it
    // covers voice nodes only.
    juce::Rectangle<float> box;
    for (auto& node : nodes)
        box = box.getUnion (node.bounds);
    if (box.isEmpty())
        box = {};
    voiceFrame = { box.getX() - 24.0f, box.getY() - 30.0f, box.getWidth() + 48.0f, box.getHeight() + 60.0f };
    const float effectsTop = box.getBottom() + 80.0f;
    // Leaves room for the Voices lane, 84 wide, and a gap of 26.
    float x = box.getX() + 110.0f;

    const float rowHeight = buildChainRow (patch->fx, 1, 0, x, effectsTop);

    Lane voices;
    voices.bounds = { box.getX(), effectsTop + chainOffset (rowHeight), 84.0f, 26.0f };
    voices.label = "Voices";
    lanes.push_back (voices);
    Lane master;
    // Subtracting 13, half the height of the Voices lane, gives both lanes the same top. x already
    // stands past the last effect.
    master.bounds = { x + 10.0f, voices.bounds.getCentreY() - 13.0f, 160.0f, 84.0f };
    master.label = "Master";
    lanes.push_back (master);

    const Patch& loaded = processor.loadedPatch().patch;
    auto chip = [this] (int lane, const char* key, const char* label, const char* unit, double lo, double hi, float value,
                        float loadedValue, float dx) {
        ChipKnob k;
        k.lane = lane;
        k.key = key;
        k.label = label;
        k.unit = unit;
        k.min = lo;
        k.max = hi;
        k.value = value;
        k.loadedValue = loadedValue;
        // The lane must already be in the list, since the knob is centred from its bounds. Voices
        // is lane 0 and Master lane 1, an order the calls below depend on.
        const auto& bounds = lanes[(size_t) lane].bounds;
        k.centre = { bounds.getX() + dx, bounds.getY() + 44.0f };
        chipKnobs.push_back (k);
    };
    chip (1, "master_gain_db", "Level", "dB", -24.0, 12.0, patch->masterGainDb, loaded.masterGainDb, 40.0f);
    // Both frequencies are turned into choice indices first, so the range here counts choices and
    // not Hz.
    chip (1, "mono_below_hz", "Mono below", "Hz", 0.0, 4.0, monoBelowIndex (patch->monoBelowHz),
          monoBelowIndex (loaded.monoBelowHz), 118.0f);

    const float width = x + 170.0f - box.getX();
    // The row counts as at least 84 high, the height of the Master lane. Both rectangles start 30
    // above it; the frame ends 20 below the row and the area ends level with it.
    effectsFrame = { box.getX(), effectsTop - 30.0f, width, rowHeight < 84.0f ? 134.0f : rowHeight + 50.0f };
    effectsArea = { box.getX(), effectsTop - 30.0f, width, rowHeight < 84.0f ? 114.0f : rowHeight + 30.0f };
    float rowTop = effectsTop + rowHeight + 50.0f;

    for (size_t s = 0; s < patch->sends.size(); ++s)
    {
        const auto& bus = patch->sends[s];
        // The chain starts 44 to the right of the send lane, which spans 60 to 296 from the left
        // edge of the box.
        float sx = box.getX() + 340.0f;
        float h = buildChainRow (bus.fx, 2, (int) s, sx, rowTop);
        const float laneY = rowTop + chainOffset (h);

        const auto name = displayName (bus.id);
        Lane lane;
        // A name that already starts with "send", in upper or lower case, gets no prefix, so "Send
        // 1" stays as it is while "Delay" becomes "Send Delay".
        lane.prefix = toLowerCaseText (name).startsWith ("send") ? juce::String() : juce::String ("Send ");
        lane.label = lane.prefix + name;
        lane.send = (int) s;
        lane.bounds = { box.getX() + 60.0f, laneY, 236.0f, 84.0f };
        lanes.push_back (lane);

        const int laneIndex = (int) lanes.size() - 1;
        // Buses are matched by position. One beyond the end of the loaded list is compared with
        // itself, so its knobs show no difference.
        const auto& loadedBus = s < loaded.sends.size() ? loaded.sends[s] : bus;
        chip (laneIndex, "level_db", "Level", "dB", -60.0, 12.0, bus.levelDb, loadedBus.levelDb, 40.0f);
        chip (laneIndex, "duck", "Duck", "", 0.0, 1.0, bus.duck, loadedBus.duck, 118.0f);
        chip (laneIndex, "duck_release_ms", "Release", "ms", 10.0, 2000.0, bus.duckReleaseMs, loadedBus.duckReleaseMs, 196.0f);

        // An empty bus gets a wide button where its first effect would stand, and sx moves on by
        // 180 plus the usual gap of 50. Otherwise a small button fits into the gap after the last
        // effect, from 22 to 42 past its edge. Either way each bus adds one button, in send order.
        if (bus.fx.empty())
        {
            addEffectButtons.push_back ({ sx, laneY + 20.0f, 180.0f, 44.0f });
            sx += 230.0f;
        }
        else
        {
            addEffectButtons.push_back ({ sx - 28.0f, laneY + 32.0f, 20.0f, 20.0f });
        }

        float advance;
        // A row is never lower than its lane, so 84 is the minimum and the next row starts 40
        // below.
        if (h < 84.0f)
        {
            h = 84.0f;
            advance = 124.0f;
        }
        else
        {
            advance = h + 40.0f;
        }
        effectsArea = effectsArea.getUnion ({ box.getX(), rowTop, sx - box.getX(), h });
        const float span = sx - box.getX();
        // The strip starts 20 above the row and is as tall as the advance, so consecutive strips
        // meet without a gap. Its width is the span plus 200, but at least 800.
        sendRows.push_back ({ box.getX(), rowTop - 20.0f, span < 600.0f ? 800.0f : span + 200.0f, advance });
        rowTop += advance;
    }
}
} // namespace kt::ui
