/*
 * Brings the canvas into line with a patch that was installed or edited. setPatch notes what must
 * survive, clears everything that refers to old nodes, rebuilds them, and then finds a held knob
 * and the step-entry module again among the new ones. Stored layouts are checked for collisions on
 * the way: a fresh patch falls back to the automatic layout, while an edited one has nodes pushed
 * down below a sequencer that grew. That comparison relies on the heights and the overlap flag
 * recorded by refreshSeqHeights before the rebuild.
 */
#include "ui/graph/GraphCanvas.h"

#include "ui/host/EditorHost.h"

#include "dsp/import/AudioImport.h"

namespace kt::ui
{
namespace
{
// Node bounds less a 2-unit margin on every side, so that nodes that only touch, or overlap
// by a hair, never count as lying on one another.
juce::Rectangle<float> shrunk (juce::Rectangle<float> r)
{
    // Two nodes must overlap by more than 4 units to count. If one ends at 100 and the next starts
    // at 96, both shrunk edges lie at 98 and do not overlap; a start at 95 does. Tiny nodes shrink
    // to zero size, not below.
    return { r.getX() + 2.0f, r.getY() + 2.0f, std::max (r.getWidth() - 4.0f, 0.0f), std::max (r.getHeight() - 4.0f, 0.0f) };
}

bool overlapInside (juce::Rectangle<float> a, juce::Rectangle<float> b)
{
    // Empty rectangles overlap nothing, and the strict comparisons let edges touch.
    return a.getWidth() > 0.0f && a.getHeight() > 0.0f && b.getWidth() > 0.0f && b.getHeight() > 0.0f
           && a.getX() < b.getRight() && b.getX() < a.getRight() && a.getY() < b.getBottom() && b.getY() < a.getBottom();
}
} // namespace

bool GraphCanvas::storedLayoutOverlaps() const
{
    if (patch == nullptr)
        return false;
    std::vector<juce::Rectangle<float>> rects;
    // Nodes and modules are paired by index here, so the loop ends with the shorter list.
    for (size_t j = 0; j < patch->modules.size() && j < nodes.size(); ++j)
    {
        const auto& node = nodes[j];
        // Only positions stored in the patch are judged; nodes without one, arp nodes and nodes
        // without a size are left out.
        if (! patch->modules[j].hasPos || node.isArp || node.bounds.getWidth() <= 0.0f || node.bounds.getHeight() <= 0.0f)
            continue;
        rects.push_back (shrunk (node.bounds));
    }
    if (patch->expressionPos && hasExpression)
        rects.push_back (shrunk (expressionBounds));

    for (size_t a = 0; a < rects.size(); ++a)
        for (size_t b = a + 1; b < rects.size(); ++b)
            if (overlapInside (rects[a], rects[b]))
                return true;
    return false;
}

void GraphCanvas::refreshSeqHeights()
{
    // Heights are kept by module id, since node indices may differ after a rebuild. The overlap
    // flag is taken at the same moment so that both describe one layout.
    seqHeights.clear();
    for (auto& node : nodes)
        if (node.stepsArea && node.module != nullptr && node.module->type == "seq")
            seqHeights[node.module->id] = node.bounds.getHeight();
    storedOverlap = storedLayoutOverlaps();
}

// Moves nodes down out of the way of the given one, then others out of the way of those, wave by
// wave. It works on copies of the bounds; the nodes themselves change only in the rebuild at the
// end.
void GraphCanvas::pushNodesApart (int moved)
{
    if (patch == nullptr || moved < 0 || moved >= (int) nodes.size())
        return;
    const int n = (int) nodes.size();
    std::vector<juce::Rectangle<float>> rects;
    for (auto& node : nodes)
        rects.push_back (node.bounds);
    // Index n stands for the expression block. The slot is filled even without one, so that
    // indices up to n stay valid; its empty rectangle is then skipped.
    rects.push_back (hasExpression ? expressionBounds : juce::Rectangle<float>());
    const bool expressionMovable = hasExpression && patch->expressionPos.has_value();

    auto positions = nodePositions();
    // These keys must match those of nodePositions, or a moved block would be stored as a second
    // entry.
    auto keyOf = [this, n] (int v) { return v == n ? juce::String ("@expression") : nodes[(size_t) v].module->id; };
    // Only voice-side modules that already have a stored position may move, and the expression
    // block under the same condition.
    auto mayMove = [&] (int v) {
        if (v == n)
            return expressionMovable;
        if (v >= (int) patch->modules.size())
            return false;
        const auto& node = nodes[(size_t) v];
        return node.voiceSide && ! node.isArp && node.module != nullptr && node.module->hasPos;
    };

    std::vector<int> frontier { moved };
    bool movedAnything = false;
    // The pass limit ends the loop even if nodes keep pushing one another.
    for (int pass = 0; ! frontier.empty() && pass <= n; ++pass)
    {
        std::vector<int> next;
        for (int u : frontier)
        {
            for (int v = 0; v <= n; ++v)
            {
                if (v == u || rects[(size_t) v].getWidth() <= 0.0f || rects[(size_t) v].getHeight() <= 0.0f)
                    continue;
                if (! mayMove (v))
                    continue;
                if (! overlapInside (shrunk (rects[(size_t) u]), shrunk (rects[(size_t) v])))
                    continue;
                // Pushing goes downwards only: a node whose top lies above the pushing one stays
                // where it is.
                if (rects[(size_t) u].getY() > rects[(size_t) v].getY())
                    continue;
                // A node ending at 180 sends one that starts at 150 to 196; x is kept.
                rects[(size_t) v].setY (rects[(size_t) u].getBottom() + 16.0f);
                positions[keyOf (v)] = rects[(size_t) v].getPosition();
                next.push_back (v);
                movedAnything = true;
            }
        }
        frontier = std::move (next);
    }

    if (! movedAnything)
        return;
    // One stored layout, one change: the whole arrangement becomes the patch's own.
    processor.storeNodePositions (positions);
    rebuildNodes();
}

void GraphCanvas::dropStoredPositions()
{
    processor.dropStoredNodePositions();
}

void GraphCanvas::takeOverReplacedPatch()
{
    // A replaced patch can sit at the same address, so the pointer alone does not show the change;
    // the install count does. Passing false keeps the view and lets a knob drag go on.
    if (patch != nullptr && patch == &processor.currentPatch().patch && processor.installCount() != syncedInstall)
        setPatch (patch, false);
}

void GraphCanvas::setPatch (const Patch* newPatch, bool fresh)
{
    struct HeldDrag
    {
        ParamTarget target;
        int param = 0;
        HitKind kind = HitKind::none;
    };
    // A knob drag is remembered by target and parameter number, because node and cell indices may
    // not survive the rebuild. It has to be read before pressed is cleared below.
    std::optional<HeldDrag> held;
    if (! fresh && dragMode == dragKnob && pressed.node >= 0 && pressed.node < (int) nodes.size())
    {
        const auto& node = nodes[(size_t) pressed.node];
        if (pressed.item >= 0 && pressed.item < (int) node.cells.size())
            held = HeldDrag { node.target.target, node.cells[(size_t) pressed.item].param, pressed.kind };
    }

    // Taken before the rebuild, as the later comparison needs the old state.
    const auto heightsBefore = seqHeights;
    const bool overlapBefore = storedOverlap;

    patch = newPatch;
    syncedInstall = processor.installCount();
    if (fresh)
        gesture.reset(); // a gesture never carries over into another patch
    dragMode = dragNone;
    // These hits hold indices into the old nodes and would point at the wrong ones afterwards.
    pressed = hovered = plugTarget = cableSelection = litCable = Hit {};
    expressionSelected = false;
    replugConnection = -1;
    highlightedModule = Selection {};

    rebuildNodes();

    if (fresh)
    {
        // Positions stored for other node sizes, or colliding: the automatic layout takes over.
        // Only the patch the processor holds is touched, and only when it is the one shown.
        if (storedLayoutOverlaps() && patch == &processor.currentPatch().patch)
        {
            dropStoredPositions();
            // Dropping the stored positions does not move the nodes already built, so they are
            // built again.
            rebuildNodes();
        }
    }
    else if (! overlapBefore && storedLayoutOverlaps())
    {
        // Reached only when the overlap is new; a layout that already collided is left as the user
        // had it. Each node is fetched anew by index, because pushNodesApart may rebuild the list.
        for (int i = 0; i < (int) nodes.size(); ++i)
        {
            const auto& node = nodes[(size_t) i];
            if (! node.stepsArea || node.module == nullptr || node.module->type != "seq")
                continue;
            const auto before = heightsBefore.find (node.module->id);
            // The half unit absorbs rounding: growth from 120 to 120.3 is ignored, growth to 150
            // pushes.
            if (before != heightsBefore.end() && node.bounds.getHeight() > before->second + 0.5f)
                pushNodesApart (i);
        }
    }

    indexModulations();

    if (held)
    {
        // If no node has both the same target and the parameter, dragMode stays at dragNone and
        // the drag simply ends.
        for (int i = 0; i < (int) nodes.size() && dragMode != dragKnob; ++i)
        {
            const auto& t = nodes[(size_t) i].target.target;
            if (t.chain != held->target.chain || t.send != held->target.send || t.module != held->target.module)
                continue;
            const auto& cells = nodes[(size_t) i].cells;
            for (int c = 0; c < (int) cells.size(); ++c)
            {
                if (cells[(size_t) c].param == held->param)
                {
                    dragMode = dragKnob;
                    pressed = { held->kind, i, c };
                    break;
                }
            }
        }
    }

    if (stepEntryModule.isNotEmpty())
    {
        if (fresh)
        {
            stepEntryNode = -1;
            stopStepEntry();
        }
        else
        {
            // Step entry follows its module by id to the new index and stops if the module is
            // gone. A fresh patch ends it even if an id happens to match.
            stepEntryNode = indexOfModule (stepEntryModule);
            if (stepEntryNode < 0)
                stopStepEntry();
        }
    }

    if (linkingMacro >= 0 && (patch == nullptr || linkingMacro >= (int) patch->macros.size()))
        setLinkingMacro (-1);

    checkSampleFiles();

    if (fresh)
        fitPending = true;
    // Before the canvas has a size the fit stays pending, and resized() carries it out.
    if (fitPending && getWidth() > 0 && getHeight() > 0)
        fitView();

    requestRepaint();
}

void GraphCanvas::checkSampleFiles()
{
    missingFiles.clear();
    if (patch == nullptr)
        return;
    juce::StringArray toImport;
    for (const auto& module : patch->modules)
    {
        if (module.type != "sample" || module.file.isEmpty())
            continue;
        // juce::File expects an absolute path, so a relative one is replaced by an empty string
        // and then listed as missing.
        const juce::File file (juce::File::isAbsolutePath (module.file) ? module.file : juce::String());
        if (! juce::File::isAbsolutePath (module.file) || ! file.existsAsFile())
            missingFiles.insert (module.file);
        else if (cachedAudioFile (module.file) == nullptr)
            toImport.addIfNotAlreadyThere (module.file);
    }
    if (toImport.isEmpty())
        return;
    // Decoding reads the disk: it runs after this sync, through the import's own checks, and
    // the canvas repaints once the files are in the cache.
    juce::Component::SafePointer<GraphCanvas> self (this);
    // The lambda holds copies of the paths, not references into the patch, which may change before
    // it runs. The safe pointer turns null if the canvas is deleted first; the import still goes
    // ahead.
    juce::MessageManager::callAsync ([self, toImport] {
        for (const auto& path : toImport)
            importAudioFile (path);
        if (self != nullptr)
            self->repaint();
    });
}
} // namespace kt::ui
