/*
 * Paints the node canvas, with paint() running the whole frame. A first layer is drawn in canvas
 * units under viewTransform() and clipped inside the frame; a second layer of banners, hints and
 * controls follows in view pixels once that state is restored. Many of the draw members only
 * gather canvas state into a scene or context struct and hand it to the free painter of the same
 * name. While the view moves, nodes are drawn through nodeImages instead of directly. A cell can
 * leave a floating drawing in pendingOverlay, which paint() runs after the rest of the canvas
 * layer.
 */
#include "ui/graph/CablePainter.h"
#include "ui/graph/CellPaint.h"
#include "ui/graph/ChangeMarks.h"
#include "ui/graph/EffectsPaint.h"
#include "ui/graph/GraphPaint.h"
#include "ui/graph/NodePaint.h"
#include "ui/graph/SourcePaint.h"
#include "ui/graph/ViewPaint.h"

#include "patch/TempoDivisions.h"
#include "ui/host/EditorHost.h"
#include "ui/look/Palette.h"
#include "ui/look/Typefaces.h"

#include <algorithm>
#include <cmath>

namespace kt::ui
{
using namespace canvasColours;

namespace
{
juce::Colour colourOf (uint32_t argb) { return juce::Colour (argb); }

// The drags during which paint() may draw nodes from their images once the pointer has moved.
bool isViewDrag (int mode)
{
    return mode == GraphCanvas::dragPan || mode == GraphCanvas::dragMoveNode || mode == GraphCanvas::dragMoveFx;
}

// The node a selection names when it is a module of the voice chain, else -1.
int voiceModuleOf (const Selection& s)
{
    return s.kind == 1 && s.target.chain == 0 ? s.target.module : -1;
}

// Keeps the paint-time measure and the graphics state whole however paint is left.
struct PaintScope
{
    GraphCanvas& canvas;
    double start;
    ~PaintScope()
    {
        const double now = juce::Time::getMillisecondCounterHiRes();
        // Running mean in seconds, half the old value and half this paint: a cost of 0.010
        // followed by a 20 ms paint gives 0.015. It sits in the destructor so that each way out of
        // paint updates it.
        canvas.paintCost = ((now - start) / 1000.0 + canvas.paintCost) * 0.5;
    }
};

// The picture of one area of a node, by the painter of its kind.
void drawNodeArea (GraphCanvas& c, juce::Graphics& g, const GraphCanvas::Node& node, NodeArea area)
{
    switch (area)
    {
        case NodeArea::sound: c.drawSourceChip (g, node); break;
        case NodeArea::filter: drawFilterPreview (c.responseContext(), g, node); break;
        case NodeArea::multiband: drawMultibandPreview (c.responseContext(), g, node); break;
        case NodeArea::preview: c.drawModulePreview (g, node); break;
        case NodeArea::eq: drawEqPreview (c.responseContext(), g, node); break;
        case NodeArea::stereo: drawStereoView (c.responseContext(), g, node); break;
        case NodeArea::scope: c.drawScopePreview (g, node); break;
        case NodeArea::shapes: drawShapesPreview (c.responseContext(), g, node); break;
        case NodeArea::steps: drawSeqPreview (c.responseContext(), g, node); break;
    }
}
} // namespace

void fillRounded (juce::Graphics& g, juce::Rectangle<float> r)
{
    g.fillRoundedRectangle (r, 2.5f);
}

juce::Colour nodeColour (const GraphCanvas::Node& node)
{
    // Colour 0 means that the node has none of its own. A node without a module or description
    // then gets whatever roleColour gives for an empty role.
    if (node.colour != 0)
        return juce::Colour (node.colour);
    const auto* desc = node.module != nullptr ? node.module->desc : nullptr;
    return roleColour (desc != nullptr ? desc->role : juce::String());
}

juce::Colour modulationSourceColour (const GraphModel& model, const juce::String& source)
{
    // The order decides when a name fits several kinds: a voice node wins over a macro, a macro
    // over a built-in source. A node found outside the voice side does not count and falls through
    // to the later tests.
    const int s = model.nodeOfModule (source);
    if (s >= 0 && model.nodes[(size_t) s].voiceSide)
        return nodeColour (model.nodes[(size_t) s]);
    if (model.patch != nullptr)
        for (const auto& m : model.patch->macros)
            if (m.id == source)
                return colourOf (macro);
    if (builtinSourceIndex (source) >= 0)
        return colourOf (builtin);
    return colourOf (other);
}

juce::Colour previewAccent (juce::Colour c)
{
    // Shrinks the distance to 255, so the result cannot overflow a byte: 0 becomes 51, 155 becomes
    // 175 and 255 stays. Alpha is passed on unchanged.
    auto up = [] (juce::uint8 v) { return (juce::uint8) juce::roundToInt (255.0f - (255.0f - (float) v) / 1.25f); };
    return juce::Colour (up (c.getRed()), up (c.getGreen()), up (c.getBlue()), c.getAlpha());
}

bool differsFromLoaded (float value, float loaded)
{
    // The tolerance is relative for large values and absolute for small ones: loaded 1000 allows
    // 0.1 of drift, loaded 0.5 allows 0.0001. Without the floor of 1, a loaded value of 0 would
    // show the tiniest rounding error as a change.
    return std::abs (value - loaded) > std::max (std::abs (loaded), 1.0f) * 1.0e-4f;
}

float changeTagFactor (float zoom)
{
    // Zoom times factor stays 1 for zooms from 0.35 to 1.2, so tags keep their size on screen in
    // that range. Outside it the limits hold: zoom 2 gives 0.5, raised to 0.8333333, and zoom 0.2
    // gives 5, cut to 2.857143. A zoom of 0 or less takes the upper limit instead of dividing by
    // it.
    const float f = zoom > 0.0f ? 1.0f / zoom : 2.857143f;
    return juce::jlimit (0.8333333f, 2.857143f, f);
}

juce::Rectangle<float> placeChangeChip (juce::Rectangle<float> chip, const std::vector<juce::Rectangle<float>>& placed)
{
    // Each move goes above a chip the new one met, so the scan ends after at most one move per
    // placed chip.
    for (size_t moves = 0; moves <= placed.size(); ++moves)
    {
        bool moved = false;
        for (const auto& other : placed)
            if (chip.intersects (other.expanded (2.0f)))
            {
                // Only the height changes; x stays, so the chip remains above its own place. A
                // chip that meets one with its top at 105 moves to 86.
                chip.setY (other.getY() - 19.0f);
                moved = true;
                // Leave the inner scan and start over, because the new place can meet a chip that
                // was already passed.
                break;
            }
        if (! moved)
            break;
    }
    return chip;
}

juce::Point<float> pathStart (const juce::Path& path)
{
    // The first element of a path is the start of its first sub-path, so one step is enough. An
    // empty path gives the origin, so a caller that needs a real position has to test for
    // emptiness itself.
    juce::Path::Iterator it (path);
    return it.next() ? juce::Point<float> (it.x1, it.y1) : juce::Point<float>();
}

juce::Point<float> pathEnd (const juce::Path& path)
{
    return path.getCurrentPosition();
}

juce::Rectangle<float> GraphCanvas::viewButtonBounds (int index) const
{
    // The ui:: prefix is needed here and in the wrappers below: inside the member, the plain name
    // would find the member itself and not the free function.
    return ui::viewButtonBounds ((float) getWidth(), (float) getHeight(), index);
}

void GraphCanvas::drawZoneLabel (juce::Graphics& g, const juce::String& text, juce::Point<float> at, float right) const
{
    ui::drawZoneLabel (g, text, at, right);
}

void GraphCanvas::drawModulationHighlight (juce::Graphics& g, const juce::Path& path, int route)
{
    ui::drawModulationHighlight (g, *this, path, route, modulationEnd (route));
}

void GraphCanvas::drawNode (juce::Graphics& g, int index)
{
    // The values are given by position, so their order must follow the fields of NodeScene. The
    // two callbacks lead the free painter back to this canvas, one for the picture areas and one
    // for the cells, with the index captured by value.
    const NodeScene scene {
        *this, index, nodeEmphasis (*this, index), hovered, pressed, plugTarget, dragMode, overview, zoom, stepEntryNode, stepCursor,
        [this, index] (juce::Graphics& gg, NodeArea area) { drawNodeArea (*this, gg, nodes[(size_t) index], area); },
        [this, index] (juce::Graphics& gg, const Cell& cell, std::vector<Overlay>& overlays) { drawCell (gg, nodes[(size_t) index], cell, overlays); }
    };
    ui::drawNode (g, scene);
}

void GraphCanvas::drawCell (juce::Graphics& g, const Node& node, const Cell& cell, std::vector<Overlay>& overlays)
{
    // Also filled by position. pendingOverlay goes along so that a cell can leave a drawing that
    // has to float above the nodes painted after it.
    const CellScene scene { *this, processor, hovered, pressed, plugTarget, dragMode, linkingMacro,
                            [this] (const Node& n, int param) { return linkedModulation (n, param); },
                            [this] (const Node& n, int param) { return liveParamValue (n, param); }, pendingOverlay };
    ui::drawCell (g, scene, node, cell, overlays);
}

std::vector<GraphCanvas::BusLink> GraphCanvas::busLinks() const
{
    return ui::busLinks (*this);
}

void GraphCanvas::drawEffectsChain (juce::Graphics& g)
{
    EffectsScene scene { *this, busLinks() };
    // The item number means something different for each hit kind, so it is passed on only when
    // the kind matches; -1 stands for none.
    scene.hoveredChipKnob = hovered.kind == HitKind::chipKnob ? hovered.item : -1;
    scene.draggedChipKnob = dragMode == dragChipKnob ? pressed.item : -1;
    scene.hoveredAddEffect = hovered.kind == HitKind::addEffect ? hovered.item : -1;
    scene.renamedSend = sendNameIndex;
    ui::drawEffectsChain (g, scene);
}

void GraphCanvas::drawChangeMarks (juce::Graphics& g)
{
    ui::drawChangeMarks (g, { *this, zoom, [this] (int i) { return cablePath (i); }, [this] (int i) { return modulationPath (i); } });
}

void GraphCanvas::drawExpression (juce::Graphics& g)
{
    ExpressionScene scene { *this, expressionSelected };
    // The newest note of the ring.
    const int written = noteRingWritten.load (std::memory_order_acquire);
    // The counter runs on past the ring's size, so the newest entry is at written - 1, wrapped by
    // the mask. The mask works only for a size that is a power of two: with 8 slots and 9 notes
    // written, 8 & 7 gives slot 0.
    if (written >= 1)
    {
        const int entry = noteRing[(size_t) ((written - 1) & (noteRingSize - 1))].load (std::memory_order_relaxed);
        if (entry >= 0)
        {
            // The low byte is the note and the seven bits from bit 8 are the velocity: 0x643C
            // gives note 60 and 100 / 127, about 0.79. A negative entry was skipped above, leaving
            // the scene's defaults.
            scene.note = entry & 0xff;
            scene.velocity = (float) ((entry >> 8) & 0x7f) / 127.0f;
        }
    }
    scene.hoveredSource = hovered.kind == HitKind::expressionSource ? hovered.item : -1;
    scene.pluggedSource = dragMode == dragPlug && pressed.kind == HitKind::expressionSource ? pressed.item : -1;
    ui::drawExpression (g, scene);
}

void GraphCanvas::drawSourceChip (juce::Graphics& g, const Node& node)
{
    if (! node.sourceArea || node.module == nullptr)
        return;
    // The index comes from the address, so node must be a reference into nodes; a copy would give
    // a meaningless number.
    const int nodeIndex = (int) (&node - nodes.data());
    const SourceChipScene scene { node, hovered.kind == HitKind::sourceControl && hovered.node == nodeIndex ? hovered.item : -1,
                                  missingFiles.count (node.module->file) > 0,
                                  node.module->type == "wavetable" ? liveParamValue (node, 1) : std::nullopt };
    ui::drawSourceChip (g, scene);
}

ResponseContext GraphCanvas::responseContext()
{
    // The callback holds this, so a context is meant for the painter call it is built for and must
    // not outlive the canvas.
    return { processor, nodes, hovered, pressed, dragMode, selectedShape, selectedBand, stepEntryNode, stepCursor, fps, eqSpectra,
             filterSpectra, [this] (const Node& n, int param) { return liveParamValue (n, param); } };
}

PreviewContext GraphCanvas::previewContext()
{
    return { processor, lfoTraces, [this] (const Node& n, int param) { return liveParam (n, param); } };
}

void GraphCanvas::drawModulePreview (juce::Graphics& g, const Node& node)
{
    ui::drawModulePreview (g, previewContext(), node);
}

void GraphCanvas::drawScopePreview (juce::Graphics& g, const Node& node)
{
    ui::drawScopePreview (g, previewContext(), *this, node);
}

void GraphCanvas::renderModuleImage (NodeImage& image, const Overlay& draw, juce::Rectangle<float> bounds, float scale)
{
    renderNodeImage (image, draw, bounds, scale, overview);
    // Floating drawings that cells leave while drawn into an image are not kept.
    pendingOverlay = nullptr;
}

void GraphCanvas::drawModuleImage (juce::Graphics& g, NodeImage& image, const Overlay& draw, int& budget, juce::Rectangle<float> bounds)
{
    // An overlay left over from drawing into an image would otherwise be run by paint() at the end
    // of the canvas layer.
    if (drawNodeImage (g, image, draw, budget, bounds, overview))
        pendingOverlay = nullptr;
}

void GraphCanvas::paint (juce::Graphics& g)
{
    // Comes before anything below reads patch or nodes.
    takeOverReplacedPatch();
    juce::SharedResourcePointer<Typefaces> faces; // the faces stay loaded for the whole paint
    // The clock starts here, so taking over the patch and loading the faces do not count towards
    // paintCost.
    PaintScope measure { *this, juce::Time::getMillisecondCounterHiRes() };

    const auto local = getLocalBounds().toFloat();
    g.setColour (colourOf (background));
    fillCanvasBackground (g, local);

    const bool viewDrag = isViewDrag (dragMode);
    // A press that has not yet moved far enough to count as a drag still draws directly. A running
    // zoom animation uses the images with or without a drag.
    const bool useImages = viewDrag ? (dragMoved || zoomAnimating) : zoomAnimating;

    {
        juce::Graphics::ScopedSaveState canvasState (g);
        // The inside of the frame, its rounded corners cut as small squares: a clip made of
        // rectangles keeps every later fill and layer on the renderer's fast path, where a
        // curved clip would turn each of them into an edge table of the whole canvas.
        {
            // The two rectangles form a cross that leaves 3 x 3 pixels out at each corner: a 100 x
            // 100 canvas has an inner area of 98 x 98, covered by 98 x 92 and 92 x 98. This has to
            // come before addTransform, as the sizes are view pixels.
            const auto inner = getLocalBounds().reduced (1);
            juce::RectangleList<int> clip (inner.reduced (0, 3));
            clip.add (inner.reduced (3, 0));
            g.reduceClipRegion (clip);
        }
        g.addTransform (viewTransform());

        // The clip bounds are read after addTransform, so both rectangles are in canvas units. A
        // partial repaint shrinks visible to the part being redrawn, and the tests below skip what
        // lies outside it.
        auto visible = local.transformedBy (viewTransform().inverted()).getIntersection (g.getClipBounds().toFloat());
        if (visible.getWidth() < 0.0f || visible.getHeight() < 0.0f)
            visible = {};

        drawGrid (g, visible, zoom);

        if (patch != nullptr)
        {
            drawZoneLabels (g, *this, contentBounds().getRight() - 30.0f);

            // A real selection wins over the highlighted module; kind 0 means that nothing is
            // selected.
            const Selection& focus = selection.kind != 0 ? selection : highlightedModule;
            const bool focused = focus.kind != 0;
            const int focusNode = voiceModuleOf (focus);

            const CableFocus cableFocus { visible, focusNode, focused, litCable };
            // The plug dots are returned and not drawn yet, because the nodes painted next would
            // cover them.
            const auto plugDots = drawAudioCables (g, { *this, cableFocus, dragMode == dragPlug ? replugConnection : -1,
                                                        [this] (int i) { return cablePath (i); } });

            drawEffectsChain (g);

            // Nodes, directly at rest, from their images while the view moves.
            if (! useImages)
            {
                // At rest the images are dropped, so the next movement starts from the nodes as
                // they look then. A view drag that has not moved yet keeps them.
                if (! viewDrag)
                    nodeImages.clear();
                // The margin of 40 units counts what is drawn outside a node's bounds. visible
                // comes from the box around the clip, so the second test also skips a node that
                // lies between separate areas being redrawn.
                for (int i = 0; i < (int) nodes.size(); ++i)
                    if (! nodes[(size_t) i].isArp && nodes[(size_t) i].bounds.expanded (40.0f).intersects (visible)
                        && g.clipRegionIntersects (nodes[(size_t) i].bounds.expanded (40.0f).getSmallestIntegerContainer()))
                        drawNode (g, i);
                if (hasExpression && expressionBounds.expanded (40.0f).intersects (visible))
                    drawExpression (g);
            }
            else
            {
                // One slot for each node, at the node's own index, and a last one for the
                // expression box. Skipped nodes keep their slot, so the indices stay in step.
                if (nodeImages.size() != nodes.size() + 1)
                    nodeImages.resize (nodes.size() + 1);
                // Shared by reference between all the image calls of this paint, the expression
                // box included, so what one call uses up is gone for the later ones.
                int budget = 1;
                for (int i = 0; i < (int) nodes.size(); ++i)
                {
                    const auto& node = nodes[(size_t) i];
                    if (node.isArp || ! node.bounds.expanded (40.0f).intersects (visible))
                        continue;
                    drawModuleImage (g, nodeImages[(size_t) i], [this, i] (juce::Graphics& gg) { drawNode (gg, i); }, budget,
                                     node.bounds);
                }
                if (hasExpression && expressionBounds.expanded (40.0f).intersects (visible))
                    drawModuleImage (g, nodeImages.back(), [this] (juce::Graphics& gg) { drawExpression (gg); }, budget,
                                     expressionBounds);
            }

            drawPlugDots (g, plugDots);
            drawBusJacks (g, busLinks(), focused);
            drawModulationCables (g, { *this, cableFocus, overview, zoom, processor.hideModulationCables(),
                                       [this] (int i) { return modulationPath (i); }, [this] (int i) { return overviewSlot (i); },
                                       modCableStrokes });

            // Routes are plain indices into the patch's modulations, so each is checked against
            // the current list, and one without a path is passed over.
            for (int route : highlightedRoutes)
                if (route >= 0 && route < (int) patch->modulations.size())
                    if (const auto path = modulationPath (route); ! path.isEmpty())
                        drawModulationHighlight (g, path, route);

            drawChangeMarks (g);
            drawChangedValues (g, *this);
            drawHighlightedSetting (g, *this);
            if (dragMode == dragPlug)
                drawPluggedCable (g, *this, pressed, plugTarget, toCanvas (getMouseXYRelative().toFloat()));
        }

        if (pendingOverlay)
        {
            // Taken out before it runs, since a moved-from function has no defined content and the
            // overlay must not run again in the next paint. It is called inside the saved state,
            // so it draws in canvas units above nodes and cables.
            const auto overlay = std::move (pendingOverlay);
            pendingOverlay = nullptr;
            overlay (g);
        }
    }

    // The view layer, in view pixels; what a module dragged in from the browser would become
    // lies between the hint and the controls.
    drawLinkingBanner (g, *this, local, linkingMacro, hovered.kind == HitKind::stopLinking);
    if (const auto hint = emptyHintViewBounds(); hint.getWidth() > 0.0f && hint.getHeight() > 0.0f)
    {
        const auto add = addOscillatorButton();
        // The position test alone would also hold when another component covers the canvas there,
        // so isMouseOver has to agree.
        drawEmptyHint (g, hint, zoom, add, add.contains (getMouseXYRelative().toFloat()) && isMouseOver (true));
    }
    drawDropZones (g);
    drawDraggedOutline (g);
    drawViewControls (g, { local, linkingMacro, hoveredViewButton, overview, processor.hideModulationCables() });
}
} // namespace kt::ui
