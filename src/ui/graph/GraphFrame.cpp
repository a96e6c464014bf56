/*
 * Runs the canvas's frame loop: it limits the frame rate, follows the engine's live values and
 * asks for repaints of the areas that changed. onVBlank and the fallback timer both lead to
 * onFrame, which takes over a replaced patch, carries out marked repaints and calls pollEngine.
 * That drains the played notes, refreshes highlighted routes, rebuilds sequencer nodes whose rows
 * changed, eases the zoom and ends in pollLiveDisplays. Notes cross over from the keyboard
 * callback through an atomic ring. The tables made by indexModulations run parallel to nodes, so
 * they have to be rebuilt whenever nodes is.
 */
#include "ui/graph/GraphCanvas.h"

#include "ui/host/EditorHost.h"

#include <cmath>
#include <limits>

namespace kt::ui
{
namespace
{
// The scope ring key and the live-value slot of a node: a voice module's index; a master
// effect's 1000 + index and index; an effect of send bus s 1016 + 8 s + index and 16 + 8 s + index.
int ringKeyOf (const GraphCanvas::Node& node)
{
    const auto& t = node.target.target;
    if (t.chain == 0)
        return t.module;
    if (t.chain == 1)
        return 1000 + t.module;
    // Effect 3 of send bus 2 gets 1016 + 16 + 3 = 1035. Keys stay distinct while a bus holds at
    // most 8 effects and the main chain at most 16.
    return 1016 + 8 * t.send + t.module;
}

int fxSlotOf (const GraphCanvas::Node& node)
{
    // Meant for effects alone, as a voice module's chain 0 is not told apart here; callers test
    // voiceSide first. Effect 3 of send bus 2 gets slot 35.
    const auto& t = node.target.target;
    return t.chain == 1 ? t.module : 16 + 8 * t.send + t.module;
}
} // namespace

double GraphCanvas::now() const
{
    // Seconds, whether they come from the replaceable clock or from the millisecond counter.
    return clock ? clock() : juce::Time::getMillisecondCounterHiRes() * 0.001;
}

void GraphCanvas::requestRepaint (juce::Rectangle<int> area)
{
    if (onRepaint)
        onRepaint (area);
    // An empty area stands for the whole canvas. Callers that work out a partial area therefore
    // test it first, or an area that shrank to nothing would repaint everything.
    if (area.isEmpty())
        repaint();
    else
        repaint (area);
}

juce::Rectangle<int> GraphCanvas::toViewPixels (juce::Rectangle<float> canvasArea) const
{
    // Rounded outwards, so pixels that the area only partly covers are included.
    return canvasArea.transformedBy (viewTransform()).getSmallestIntegerContainer();
}

void GraphCanvas::setFrameRate (int framesPerSecond)
{
    // Two rates exist: 60 and above gives 60, anything lower gives 30. The timer interval is then
    // 16 or 33 ms by integer division.
    fps = framesPerSecond >= 60 ? 60 : 30;
    startTimer (1000 / fps);
}

void GraphCanvas::onVBlank()
{
    lastVblankTime = now();
    onFrame (lastVblankTime);
}

void GraphCanvas::timerCallback()
{
    const double t = now();
    // The timer steps in only after 0.1 s without a vertical blank, so the two sources do not both
    // drive frames in normal running.
    if (t - lastVblankTime >= 0.1)
        onFrame (t);
}

// Packs a note into one int, the number in the low 8 bits and the velocity above them. Note 60 at
// velocity 0.5 gives 63.5, rounded to 64, and so 60 + 64 * 256 = 16444. A non-finite velocity
// counts as 0.
void GraphCanvas::handleNoteOn (juce::MidiKeyboardState*, int, int midiNoteNumber, float velocity)
{
    // The keyboard state reports notes one at a time (under its own lock), so there is one
    // writer at a time: store the slot, then publish the count.
    const int v = juce::jlimit (0, 127, (int) std::lround (juce::jlimit (0.0f, 1.0f, std::isfinite (velocity) ? velocity : 0.0f) * 127.0f));
    const int written = noteRingWritten.load (std::memory_order_relaxed);
    // The mask wraps the running count into the ring, which works only while noteRingSize is a
    // power of two.
    noteRing[(size_t) (written & (noteRingSize - 1))].store ((midiNoteNumber & 0xff) | (v << 8), std::memory_order_relaxed);
    // The release store pairs with the acquire load in drainNoteRing: a reader that sees the new
    // count also sees the slot written before it.
    noteRingWritten.store (written + 1, std::memory_order_release);
}

void GraphCanvas::handleNoteOff (juce::MidiKeyboardState*, int, int, float)
{
}

void GraphCanvas::drainNoteRing()
{
    const int written = noteRingWritten.load (std::memory_order_acquire);
    if (stepEntryNode < 0)
    {
        // With no node taking step entry the notes are skipped, so notes played earlier are not
        // entered when it starts.
        noteRingRead = written;
        return;
    }
    // A reader more than a ring behind has lost the oldest notes; it resumes at the oldest kept.
    if (written - noteRingRead > noteRingSize)
        noteRingRead = written - noteRingSize;
    // stepEntryNode is tested again before each note; if entry ends midway, the notes left over
    // are discarded by the next drain.
    while (noteRingRead < written && stepEntryNode >= 0)
    {
        const int entry = noteRing[(size_t) (noteRingRead & (noteRingSize - 1))].load (std::memory_order_relaxed);
        const int note = entry & 0xff;
        const float velocity = (float) ((entry >> 8) & 0x7f) / 127.0f;
        int semitones = 0;
        if (stepBaseNote < 0)
        {
            // The first note sets the base and is itself recorded as 0 semitones.
            stepBaseNote = note;
        }
        else
        {
            // Later notes are folded by octaves into -12 to 12. From base 60, note 79 is 19 and
            // becomes 7, note 46 is -14 and becomes -2, and note 72 stays at 12.
            semitones = note - stepBaseNote;
            while (semitones > 12)
                semitones -= 12;
            while (semitones < -12)
                semitones += 12;
        }
        ++noteRingRead;
        recordStep (semitones, false, velocity);
    }
}

void GraphCanvas::onFrame (double t)
{
    // Done ahead of the rate limit, so a replaced patch is taken over even on a tick that is then
    // dropped.
    takeOverReplacedPatch();
    double dt = t - lastFrameTime;
    // The gap between frames is at least twice the paint cost, which leaves time for other work.
    // The other bound is three quarters of a frame, 25 ms at 30 fps, so a tick that comes slightly
    // early still counts.
    if (dt < std::max (2.0 * paintCost, 0.75 / (double) fps))
        return;
    // On the first frame dt would be the whole clock reading, so one nominal frame is used
    // instead.
    if (lastFrameTime <= 0.0)
        dt = 1.0 / (double) fps;
    lastFrameTime = t;
    if (repaintMarked)
    {
        repaintMarked = false;
        requestRepaint();
    }
    const bool viewDrag = dragMode == dragPan || dragMode == dragMoveNode || dragMode == dragMoveFx;
    // The images are set up once, before the drag has moved or when a zoom animates; slots that
    // exist already are kept.
    if (patch != nullptr && nodeImages.empty() && ! dragMoved && (viewDrag || zoomAnimating))
        prepareModuleImages();
    pollEngine (dt);
}

// There is one slot more than there are nodes: the last belongs to the Expression node, whose
// index is nodes.size(). repaintNodeArea and pollEngine rely on that.
void GraphCanvas::prepareModuleImages()
{
    // The slots exist from the start of a view gesture; the painter fills the stale ones that
    // are visible (at most 3 times the view scale) and draws from them while the view moves.
    nodeImages.resize (nodes.size() + 1);
    for (auto& slot : nodeImages)
        slot.stale = true;
}

void GraphCanvas::repaintNodeArea (int node, juce::Rectangle<int> viewArea)
{
    const bool viewDrag = dragMode == dragPan || dragMode == dragMoveNode || dragMode == dragMoveFx;
    const bool imagesInUse = viewDrag || zoomAnimating;
    if (imagesInUse && node >= 0 && node < (int) nodeImages.size() && ! viewArea.isEmpty())
    {
        // The image keeps everything else it holds: only this area is drawn again into it, at
        // the next paint, instead of the whole node.
        const auto origin = node < (int) nodes.size() ? nodes[(size_t) node].bounds.getPosition() : expressionBounds.getPosition();
        // Takes the view area back to canvas coordinates and then to the node's own corner. At a
        // scale of 2 without offset, view point (220, 140) is canvas (110, 70), which for a node
        // at (100, 50) is (10, 20) in its image.
        const auto area = viewArea.toFloat().transformedBy (viewTransform().inverted()).translated (-origin.x, -origin.y);
        auto& image = nodeImages[(size_t) node];
        // A stale image is drawn anew in full; the repair reads only the areas' bounds, so a
        // long gesture's many slightly shifted areas are joined rather than kept one by one.
        if (! image.stale)
        {
            image.dirtyAreas.add (area);
            if (image.dirtyAreas.getNumRectangles() > 16)
                image.dirtyAreas = juce::RectangleList<float> (image.dirtyAreas.getBounds());
        }
    }
    // Every frame of a moving view paints the whole canvas anyway.
    if (imagesInUse && (zoomAnimating || dragMoved))
        requestRepaint();
    else
        requestRepaint (viewArea);
}

// Gives a value only when there is a live one to show: live modulation on, a route to this
// parameter and, for a voice module, a sounding voice. liveParam differs in falling back to the
// stored value, and it does not look at liveModulation.
std::optional<float> GraphCanvas::liveParamValue (const Node& node, int param) const
{
    if (! liveModulation || patch == nullptr || param < 0 || param >= DisplaySnapshot::maxParams || modulationsOf (node, param).empty())
        return std::nullopt;
    const auto& display = processor.displaySnapshot();
    if (! node.voiceSide)
    {
        const int slot = fxSlotOf (node);
        if (slot < 0 || slot >= DisplaySnapshot::maxModules)
            return std::nullopt;
        return display.fxParams[slot][param].load();
    }
    const int index = node.target.target.module;
    // A voice module's snapshot values are used only while a voice is active; effects have no such
    // condition.
    if (display.voiceActive.load() == 0 || index < 0 || index >= DisplaySnapshot::maxModules)
        return std::nullopt;
    return display.voiceParams[index][param].load();
}

float GraphCanvas::liveParam (const Node& node, int param) const
{
    // A missing descriptor or an index out of range reads as 0, which also covers the -1 passed on
    // by the overload that takes an id.
    if (node.module == nullptr || node.module->desc == nullptr || param < 0 || param >= (int) node.module->desc->params.size())
        return 0.0f;
    const float stored = node.module->values[(size_t) param];
    if (patch == nullptr || param >= DisplaySnapshot::maxParams || modulationsOf (node, param).empty())
        return stored;
    const auto& display = processor.displaySnapshot();
    if (! node.voiceSide)
    {
        const int slot = fxSlotOf (node);
        return slot >= 0 && slot < DisplaySnapshot::maxModules ? display.fxParams[slot][param].load() : stored;
    }
    const int index = node.target.target.module;
    if (display.voiceActive.load() == 0 || index < 0 || index >= DisplaySnapshot::maxModules)
        return stored;
    return display.voiceParams[index][param].load();
}

float GraphCanvas::liveParam (const Node& node, const juce::String& paramId) const
{
    return liveParam (node, node.module != nullptr && node.module->desc != nullptr ? node.module->desc->paramIndex (paramId) : -1);
}

void GraphCanvas::pollEngine (double dt)
{
    drainNoteRing();

    if (patch != nullptr)
    {
        for (int route : highlightedRoutes)
        {
            if (route < 0 || route >= (int) patch->modulations.size())
                continue;
            const auto path = modulationPath (route);
            juce::PathFlatteningIterator it (path, juce::AffineTransform(), 0.6f);
            juce::Rectangle<float> piece;
            float walked = 0.0f;
            bool open = false;
            // Ends the current stretch of the route and asks for its repaint. The margin of 9
            // leaves room around the bare path.
            auto flush = [&] {
                const auto area = toViewPixels (piece.expanded (9.0f));
                if (! area.isEmpty())
                    requestRepaint (area);
                open = false;
                walked = 0.0f;
            };
            while (it.next())
            {
                const juce::Point<float> a (it.x1, it.y1), b (it.x2, it.y2);
                if (! open)
                {
                    piece = juce::Rectangle<float> (a, a);
                    open = true;
                }
                piece = piece.getUnion (juce::Rectangle<float> (a, b));
                walked += a.getDistanceFrom (b);
                // The route is repainted in stretches of a little over 120 canvas units. One box
                // around a long diagonal curve would take in much of the canvas.
                if (walked > 120.0f)
                    flush();
            }
            if (open)
                flush();
            if (const auto end = modulationEnd (route))
            {
                const auto area = toViewPixels (juce::Rectangle<float> (60.0f, 60.0f).withCentre (*end));
                if (! area.isEmpty())
                    requestRepaint (area);
            }
        }
    }

    const bool viewDragMoved = dragMoved && (dragMode == dragPan || dragMode == dragMoveNode || dragMode == dragMoveFx);
    if (hasExpression)
    {
        // This count is followed apart from noteRingRead, so the Expression node notices new notes
        // whether or not step entry is using them.
        const int written = noteRingWritten.load (std::memory_order_acquire);
        if (written != expressionRingSeen)
        {
            expressionRingSeen = written;
            if (viewDragMoved || zoomAnimating)
            {
                // The last slot is the Expression node's image. While the view moves it is drawn
                // from that image, so the image has to be renewed too.
                if (! nodeImages.empty())
                    nodeImages.back().stale = true;
                requestRepaint();
            }
            else
            {
                requestRepaint (toViewPixels (expressionBounds).expanded (4));
            }
        }
    }

    for (int i = 0; i < (int) nodes.size(); ++i)
    {
        const auto& node = nodes[(size_t) i];
        if (! node.stepsArea || node.module == nullptr || node.module->type != "seq")
            continue;
        const bool rows = showsNoteRows (*node.module);
        // Nothing to do while the display kind is the same and, for note rows, their number is
        // too.
        if (rows == node.noteRows && (! rows || node.rowCount == (int) noteRows (*node.module).size()))
            continue;
        // Overlap is measured before and after the rebuild, so nodes are pushed apart only when
        // the new size caused it. An overlap that was already there is left as arranged.
        const bool before = storedLayoutOverlaps();
        rebuildNodes();
        indexModulations();
        if (! before && storedLayoutOverlaps())
            pushNodesApart (i);
        requestRepaint();
        // node refers into the list just rebuilt, so the loop must stop here. Another sequencer
        // that changed gets its turn on a later frame.
        break;
    }

    if (zoomAnimating)
    {
        // f is the share of the distance that remains, made independent of the frame rate: 0.65
        // after 1/30 s, about 0.81 after 1/60 s, and so 0.65 again after two of those. The cap of
        // 3 keeps about 0.27 after a long pause, so the view does not jump, and a negative dt
        // moves nothing.
        const double f = dt < 0.0 ? 1.0 : std::pow (0.65, std::min (30.0 * dt, 3.0));
        zoom += (zoomTarget - zoom) * (float) (1.0 - f);
        pan += (panTarget - pan) * (float) (1.0 - f);
        // The easing only ever approaches its target, so it snaps there once the rest is too small
        // to see.
        if (std::abs (zoomTarget - zoom) < 0.002f && pan.getDistanceFrom (panTarget) <= 0.5f)
        {
            zoom = zoomTarget;
            pan = panTarget;
            zoomAnimating = false;
        }
        requestRepaint();
        // When the zoom has just ended and no drag moves the view, the full repaint covers the
        // live displays and polling is skipped. While the view still moves, polling goes on so
        // that the node images learn which areas are out of date.
        if (! (viewDragMoved || zoomAnimating))
            return;
    }

    if (isShowing())
        pollLiveDisplays();
}

void GraphCanvas::pollLiveDisplays()
{
    // The tables are indexed by node, so nothing is polled until their sizes match nodes.
    if (patch == nullptr || modsByParam.size() != nodes.size() || liveValues.size() != nodes.size() || lastShown.size() != nodes.size())
        return;
    const auto& display = processor.displaySnapshot();
    const bool voiceActive = display.voiceActive.load() != 0;
    auto areaRepaint = [this] (int node, juce::Rectangle<float> area) {
        repaintNodeArea (node, toViewPixels (area).expanded (2));
    };

    for (int i = 0; i < (int) nodes.size(); ++i)
    {
        const auto& node = nodes[(size_t) i];
        if (node.module == nullptr)
            continue;
        // One number per node remembers what was last drawn: a scope's write position, 1 or 0 for
        // a preview, or the current step.
        auto& shown = lastShown[(size_t) i];
        if (node.displayArea)
        {
            // -1 stands for no scope ring owned by this node, so losing the ring also counts as a
            // change and repaints once.
            int counter = -1;
            const int key = ringKeyOf (node);
            for (auto& scope : display.scopes)
                if (scope.owner.load() == key)
                {
                    counter = scope.writePos.load();
                    break;
                }
            if (counter != shown)
            {
                shown = counter;
                areaRepaint (i, *node.displayArea);
            }
        }
        if (node.filterArea && voiceActive)
            areaRepaint (i, *node.filterArea);
        if (node.sourceArea && node.module->type == "wavetable" && voiceActive)
            areaRepaint (i, *node.sourceArea);
        if (node.previewArea)
        {
            if (! node.voiceSide || voiceActive)
            {
                shown = 1;
                areaRepaint (i, *node.previewArea);
            }
            else if (shown != 0)
            {
                // One more repaint after the voice stops, so the preview does not keep its last
                // moving picture; after that it rests.
                shown = 0;
                areaRepaint (i, *node.previewArea);
            }
        }
        if (node.compressorArea)
            areaRepaint (i, *node.compressorArea);
        if (node.stepsArea)
        {
            const int index = node.target.target.module;
            const int step = node.voiceSide && voiceActive && index >= 0 && index < DisplaySnapshot::maxModules
                                 ? (int) display.currentStep[index].load()
                                 : -1;
            if (step != shown)
            {
                shown = step;
                areaRepaint (i, *node.stepsArea);
            }
        }

        auto& values = liveValues[(size_t) i];
        for (auto& cell : node.cells)
        {
            if (cell.param < 0 || cell.param >= (int) values.size() || modulationsOf (node, cell.param).empty())
                continue;
            // -1 lies outside the 0 to 1 range and means no live value, so the cell is repainted
            // when its live value goes away.
            float h = -1.0f;
            if (const auto live = liveParamValue (node, cell.param); live && node.module->desc != nullptr)
            {
                const auto range = paramRange (node.module->desc->params[(size_t) cell.param]);
                // Clamped before the conversion: with a range of 0 to 10, a live 12 counts as 10
                // and gives 1. A non-finite value shows as the start of the range.
                const double v = std::isfinite (*live) ? juce::jlimit (range.start, range.end, (double) *live) : range.start;
                h = (float) range.convertTo0to1 (v);
            }
            auto& stored = values[(size_t) cell.param];
            // NaN marks a cell not polled yet and needs its own test, since a comparison with NaN
            // is false. A change of 0.002 or less is not stored, so slow drift adds up against the
            // old value until it shows.
            if (std::isnan (stored) || std::abs (stored - h) > 0.002f)
            {
                stored = h;
                repaintNodeArea (i, toViewPixels (cell.bounds.expanded (12.0f)));
            }
        }
    }
}

// Builds, by node and parameter, the list of modulation indices that point there. It also forgets
// what was last drawn, so modulated cells repaint at the next poll.
void GraphCanvas::indexModulations()
{
    modsByParam.assign (nodes.size(), {});
    liveValues.assign (nodes.size(), {});
    lastShown.assign (nodes.size(), -1);
    for (size_t i = 0; i < nodes.size(); ++i)
    {
        const auto& node = nodes[i];
        const auto* desc = node.module != nullptr ? node.module->desc : nullptr;
        const size_t params = desc != nullptr ? desc->params.size() : 0;
        modsByParam[i].assign (params, {});
        liveValues[i].assign (params, std::numeric_limits<float>::quiet_NaN());
        if (patch == nullptr || desc == nullptr)
            continue;
        for (size_t r = 0; r < patch->modulations.size(); ++r)
        {
            const auto& route = patch->modulations[r];
            if (route.module != node.module->id)
                continue;
            // A route to a parameter this kind does not have is left out of the index.
            const int param = desc->paramIndex (route.param);
            if (param >= 0)
                modsByParam[i][(size_t) param].push_back ((int) r);
        }
    }
}

void GraphCanvas::setChangedValues (std::map<juce::String, juce::String> values)
{
    if (values == changedValues)
        return;
    changedValues = std::move (values);
    // Only marked here: onFrame turns the mark into one full repaint, however many changes came in
    // before it.
    repaintMarked = true;
}

void GraphCanvas::setChangeMarks (std::set<juce::String> added, std::set<juce::String> changed, std::set<juce::String> cables)
{
    // A module that is both added and changed counts as added alone. This comes before the
    // comparison because the stored sets were reduced in the same way; otherwise the same input
    // would look new each time.
    for (auto& id : added)
        changed.erase (id);
    if (added == addedModules && changed == changedModules && cables == changedCables)
        return;
    addedModules = std::move (added);
    changedModules = std::move (changed);
    changedCables = std::move (cables);
    repaintMarked = true;
}
} // namespace kt::ui
