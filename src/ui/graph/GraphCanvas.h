#pragma once

#include "ui/graph/CablePainter.h"
#include "ui/graph/DropPainter.h"
#include "ui/graph/EffectsPaint.h"
#include "ui/graph/GraphGesture.h"
#include "ui/graph/GraphHelpers.h"
#include "ui/graph/GraphModel.h"
#include "ui/graph/GraphViewTransform.h"
#include "ui/graph/NodeImages.h"
#include "ui/graph/Previews.h"
#include "ui/graph/ResponsePreviews.h"
#include "ui/host/EditorHost.h"
#include "ui/look/LookAndFeel.h"

#include "patch/Patch.h"
#include "patch/PatchEdits.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_audio_utils/juce_audio_utils.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace kt::ui
{
// A change of the patch document: edits it in place and returns the selection key of what to
// select once it is installed (a module id, or "macro:" and a macro id), or an empty text.
using PatchChange = std::function<juce::String (juce::var&)>;

// "macro " and the macro's name for a route from a macro, else the display name of the source;
// the module's display name, " · " and the parameter's label.
juce::String modSourceLabel (const Patch& patch, const PatchModulation& modulation);
juce::String modTargetLabel (const juce::String& module, const juce::String& param);
// The names of a shapes step's values 0..9, "off" to "tie".
const juce::StringArray& stepShapeNames();

// The patch as a graph: one node per voice module and per effect, lanes and chip knobs for the
// effect strips, and the Expression node for the built-in modulation sources. The canvas is made
// of its model (GraphModel: nodes, cells, lanes, view state), its view transform
// (GraphViewTransform), its painters (the draw operations, in the *Paint.cpp and *Previews.cpp
// files) and the gesture in progress (GraphGesture); it joins them with how the patch becomes
// nodes, how a new patch is taken over, hit testing, the frame loop, selection, the values that
// pointing at a node sets, and the edit road.
// Everything runs on the message thread except handleNoteOn, which only fills the note ring.
// Members are public: the painter and the pointer handlers of the canvas read and write them.
class GraphCanvas : public juce::Component,
                    public juce::DragAndDropTarget,
                    public juce::SettableTooltipClient,
                    public juce::Timer,
                    public juce::MidiKeyboardState::Listener,
                    public GraphModel,
                    public GraphViewTransform
{
public:
    using HitKind = GraphHitKind;
    using Hit = GraphHit;
    using DragMode = GraphDragMode;
    using enum GraphDragMode;
    static constexpr int hitKindCount = graphHitKindCount;


    using NodeImage = kt::ui::NodeImage;

    // Where an overview-mode modulation cable lands on its target's top edge.
    using OverviewSlot = GraphOverviewSlot;

    explicit GraphCanvas (EditorHost& processor);
    ~GraphCanvas() override;

    // juce::Component
    void resized() override;
    // The pointer: a press makes the gesture for what lies under it, the drag feeds it once the
    // pointer has gone more than 3 px, and the release ends it (GraphPointer.cpp).
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    // The quick gestures (GraphQuickGestures.cpp): a double-click resets what lies under the
    // pointer to the patch as loaded, zooms onto a node or fits the graph, or renames a send; the
    // wheel and a pinch zoom about the pointer, or the wheel widens an EQ band.
    void mouseDoubleClick (const juce::MouseEvent& e) override;
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;
    void mouseMagnify (const juce::MouseEvent& e, float scaleFactor) override;
    // Zooms by the factor about a view point, from the animation's target while it runs.
    void zoomAbout (juce::Point<float> view, float factor);
    // Opens the rename field on send `send`'s name; the list of effects behind its "+ Effect".
    void openSendName (int send);
    void openSendAdd (int send);
    // The name part of a send lane's title, in canvas units (empty for a lane without a send).
    juce::Rectangle<float> sendNameArea (int lane) const;
    // Hover help (GraphHover.cpp): what lies under the pointer, its tooltip, built when the
    // pointer reaches another item, and the cursor.
    void mouseMove (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    juce::String tooltipFor (const Hit& hit) const;
    // The context menu of a right-pressed item (GraphMenu.cpp); item ids are 1-based positions
    // in the menu's action list.
    void showMenu (const Hit& hit, juce::Point<float> view);
    int hoveredSendName = -1;
    // The view button (0 zoom out, 1 zoom in, 2 fit, 3 overview, 4 modulation cables) under a
    // view point, or -1.
    int viewButtonAt (juce::Point<float> view) const;
    void pressViewButton (int button);
    // The connection plugged into input `input` of voice node `node` whose cable is drawn, the
    // last such one; -1 when none.
    int cableIntoInput (int node, int input) const;
    // Links the knob to the macro being linked, or unlinks it when it is linked already.
    void toggleLink (int node, int cell);
    // Shows a menu and hands the chosen item id (0 when dismissed) to the callback; replaceable
    // so that tests can choose. The callback runs only while the canvas exists.
    std::function<void (const juce::PopupMenu&, std::function<void (int)>)> menuPresenter;
    void showPopup (const juce::PopupMenu& menu, std::function<void (int)> chosen);
    // The looks of the knobs' choice menus, one per node colour, each tinted with it; made on
    // first use and kept while the canvas lives, as long as a menu drawn with one may be open.
    std::map<uint32_t, std::unique_ptr<LookAndFeel>> choiceMenuLooks;
    // juce::DragAndDropTarget: the module browser's drags, "module:<side>:<type>" (GraphDrops.cpp).
    // While one is over the canvas it shows where the module would go; the drop adds it.
    bool isInterestedInDragSource (const SourceDetails& details) override;
    void itemDragEnter (const SourceDetails& details) override;
    void itemDragMove (const SourceDetails& details) override;
    void itemDragExit (const SourceDetails& details) override;
    void itemDropped (const SourceDetails& details) override;
    using DropZone = GraphDropZone;
    // The insertion point for an effect of the kind at canvas point p; none outside every chain.
    std::optional<DropZone> dropZoneAt (juce::Point<float> p, const ModuleDesc& desc) const;
    // The drag feedback, in view pixels: the dimmed graph around the area the kind can go to,
    // its caption and the insertion marker; and the outline of a node about to be dropped.
    void drawDropZones (juce::Graphics& g) const;
    void drawDraggedOutline (juce::Graphics& g) const;
    // The view pixels the moving part of the feedback covers (marker and caption, or outline).
    juce::Rectangle<int> dragFeedbackArea() const;
    // What the drop painter draws of the drag now.
    DropFeedback dropFeedback() const;
    bool dragOver = false;
    juce::Point<float> dropPoint; // view pixels
    const ModuleDesc* draggedDesc = nullptr; // null when the description names no catalogue kind
    std::optional<DropZone> dropZone;
    // juce::Timer: the fallback frame tick while no vertical blank arrives.
    void timerCallback() override;
    // juce::MidiKeyboardState::Listener; handleNoteOn may run on any thread.
    void handleNoteOn (juce::MidiKeyboardState*, int midiChannel, int midiNoteNumber, float velocity) override;
    void handleNoteOff (juce::MidiKeyboardState*, int midiChannel, int midiNoteNumber, float velocity) override;

    // Model lookups.
    int indexOfModule (const juce::String& id) const;
    int linkedModulation (const Node& node, int param) const;

    // Building (message thread).
    void rebuildNodes();
    void makeCells (Node& out, const PatchModule& module, bool voiceSide, Selection target);
    float buildChainRow (const std::vector<PatchModule>& chain, int chainKind, int send, float& x, float y);
    void moveNodeTo (Node& node, juce::Point<float> p);
    void placeExpression (juce::Point<float> p);

    // Whether node is the index of a node that shows a module of a known kind.
    bool hasModuleNode (int node) const;

    // Taking over a patch.
    void setPatch (const Patch* newPatch, bool fresh);
    // The processor installed another patch since the nodes were built from the one it holds,
    // and its notification has not reached the editor yet: the nodes point into a replaced patch.
    // Rebuilds them from the patch the processor holds now, keeping the view.
    void takeOverReplacedPatch();
    bool storedLayoutOverlaps() const;
    void refreshSeqHeights();
    void pushNodesApart (int moved);

    // View.
    juce::Rectangle<float> contentBounds() const;
    juce::Rectangle<float> emptyHintBounds() const;
    juce::Rectangle<float> emptyHintViewBounds() const;
    juce::Rectangle<float> addOscillatorButton() const;
    void fitView();
    std::map<juce::String, juce::Point<float>> nodePositions() const;
    juce::Path cablePath (int connection) const;
    juce::Path modulationPath (int route) const;
    std::optional<juce::Point<float>> modulationEnd (int route) const;
    OverviewSlot overviewSlot (int route) const;

    // Hit testing; the point is in view pixels.
    Hit findHit (juce::Point<float> view) const;
    Hit hitAt (juce::Point<float> view) const;
    static juce::Point<float> bandHandlePoint (const Node& node, int band);
    static juce::Rectangle<float> sourceChipRect (const Node& node, int control);

    // Frame loop. onVBlank is the vertical blank's callback: it stamps the time and runs a frame.
    void onVBlank();
    void onFrame (double now);
    void pollEngine (double dt);
    // The live parts of the nodes (displays, steps, modulated knobs); pollEngine runs it while
    // the canvas is on screen.
    void pollLiveDisplays();
    void indexModulations();
    void prepareModuleImages();
    void setChangedValues (std::map<juce::String, juce::String> values);
    void setChangeMarks (std::set<juce::String> added, std::set<juce::String> changed, std::set<juce::String> cables);
    void setFrameRate (int framesPerSecond);
    std::optional<float> liveParamValue (const Node& node, int param) const;
    // The value a knob shows: the engine's modulated value while a route aims at the parameter
    // and the engine reports it, else the stored one; 0 for a parameter the kind lacks.
    float liveParam (const Node& node, int param) const;
    float liveParam (const Node& node, const juce::String& paramId) const;
    void repaintNodeArea (int node, juce::Rectangle<int> viewArea);
    // Injected clock (seconds, monotonic); empty means the system's.
    std::function<double()> clock;
    // Repaints go through here so that they can be observed; empty area means the whole canvas.
    std::function<void (juce::Rectangle<int>)> onRepaint;

    // Step entry from the keyboard.
    void recordStep (int semitones, bool rest, float velocity);
    void stopStepEntry();

    // The Generate pop-up of a seq or shapes node (GraphGenerate.cpp): the view moves so that
    // the pop-up fits beside the node, and each Generate from it writes the steps through the
    // host as one undoable change; a Generate right after the panel's last one, with nothing
    // changed between, replaces it.
    void openGenerate (int node);
    // Shows a pop-up pointing at area (parent's coordinates); it owns and deletes the content.
    // Replaceable so that tests can take the content.
    void showCallOut (std::unique_ptr<juce::Component> content, juce::Rectangle<int> area, juce::Component& parent);
    std::function<void (std::unique_ptr<juce::Component>, juce::Rectangle<int>, juce::Component&)> callOutPresenter;
    // One open panel's Generate: (again, the write through the host) -> the status to show.
    using GenerateResult = std::function<juce::String (bool, const std::function<bool (EditorHost&, juce::String&)>&)>;
    GenerateResult makeGenerateResult (const juce::String& titlePrefix);

    // The controls around a wavetable or sample display (SourceChips.cpp): categories, previous
    // and next sound, warp, playing mode, key tracking and a file of one's own.
    void pressSourceChip (int node, int control);
    void chooseSound (const Node& node, int sound);
    void openSoundFile (const juce::String& moduleId, const juce::String& currentFile);
    static const char* const soundFilePatterns;

    // Selection, linking, send names and chip knobs.
    void setSelection (const Selection& s);
    void setLinkingMacro (int macro);
    // The Delete key: removes the cable or modulation clicked last; false when none is selected.
    bool removeCable();
    void closeSendName (bool commit);
    void commitChipKnob (const ChipKnob& knob);

    // Values set by pointing at a node (canvas coordinates).
    void setStepFromPoint (Node& node, bool zero, juce::Point<float> p);
    void setShapeStep (Node& node, bool press, bool erase, juce::Point<float> p);
    void dragFilterResponse (Node& node, juce::Point<float> p);
    void dragCompressorThreshold (Node& node, int item, float x);
    void selectEqBand (Node& node, int band);

    // The edit road: every change, with the node positions written first.
    void edit (PatchChange change);
    void addModule (const ModuleDesc& desc, std::optional<juce::Point<float>> at, int send);

    // Hooks, set by the editor content right after construction.
    std::function<void (const Selection&)> onSelect;
    std::function<void (PatchChange)> onEdit;
    std::function<void()> onHover;
    std::function<void (int)> onLinkingChanged;
    std::function<void()> onAddOscillator;

    // Send renaming and pointer state.
    std::unique_ptr<juce::TextEditor> sendNameEditor;
    int sendNameIndex = -1;
    int hoveredViewButton = -1;
    bool overview = false;

    // Painter caches, emptied by node building.
    std::vector<NodeImage> nodeImages; // one per node, then one for the Expression node

    // Drawing (message thread). paint (GraphPaint.cpp) draws the whole graph in a fixed order
    // from painters of their own, each drawing from the model and a small read-only scene: the
    // grid, zone labels and view layer (ViewPaint), cables (CablePainter), the effects part
    // (EffectsPaint), nodes (NodePaint) with their cells (CellPaint), the node pictures
    // (Previews, ResponsePreviews), the Expression node and sound displays (SourcePaint), node
    // images (NodeImages), change marks (ChangeMarks) and drop feedback (DropPainter). The
    // members below gather a painter's scene from the canvas's state and forward to it.
    void paint (juce::Graphics& g) override;
    using BusLink = GraphBusLink;
    // The two dashed strokes of a modulation cable, kept while the cable does not change.
    using ModCableStroke = ModulationStroke;
    using LfoTrace = kt::ui::LfoTrace;
    using Overlay = std::function<void (juce::Graphics&)>;
    std::vector<BusLink> busLinks() const;
    juce::Rectangle<float> viewButtonBounds (int index) const;
    void drawNode (juce::Graphics& g, int index);
    void drawCell (juce::Graphics& g, const Node& node, const Cell& cell, std::vector<Overlay>& overlays);
    void drawEffectsChain (juce::Graphics& g);
    void drawChangeMarks (juce::Graphics& g);
    void drawZoneLabel (juce::Graphics& g, const juce::String& text, juce::Point<float> at, float right) const;
    void drawModulationHighlight (juce::Graphics& g, const juce::Path& path, int route);
    void drawModulePreview (juce::Graphics& g, const Node& node);
    // What the response pictures (EQ, filter, multiband, steps, shapes, stereo) draw from now.
    ResponseContext responseContext();
    // What the module previews and the scope draw from now.
    PreviewContext previewContext();
    void drawScopePreview (juce::Graphics& g, const Node& node);
    void drawExpression (juce::Graphics& g);
    void drawSourceChip (juce::Graphics& g, const Node& node);
    void renderModuleImage (NodeImage& image, const Overlay& draw, juce::Rectangle<float> bounds, float scale);
    void drawModuleImage (juce::Graphics& g, NodeImage& image, const Overlay& draw, int& budget, juce::Rectangle<float> bounds);
    std::map<int, ModCableStroke> modCableStrokes;
    std::map<juce::String, LfoTrace> lfoTraces;
    // The rolling spectrum of an EQ or filter node and the ring position it was last taken at.
    using Spectrum = kt::ui::Spectrum;
    std::map<juce::String, Spectrum> eqSpectra, filterSpectra;
    // Files named by sample nodes that were missing at the last patch sync (checked there, never
    // while painting).
    std::set<juce::String> missingFiles;
    // Run at patch sync: notes the missing files and posts the import of files not decoded yet.
    void checkSampleFiles();

    // Per-module choices on the node faces.
    std::map<juce::String, int> selectedShape;
    std::map<juce::String, int> selectedBand;

    int fps = 30;
    std::function<void (juce::Graphics&)> pendingOverlay;
    std::unique_ptr<juce::FileChooser> fileChooser;

    // Step entry. The ring is written by the keyboard listener on any thread: a slot is stored
    // first, then the write count is published with release; the frame tick reads the count
    // with acquire before the slots.
    static constexpr int noteRingSize = 64;
    juce::String stepEntryModule;
    int stepEntryNode = -1;
    int stepCursor = 0;
    int stepBaseNote = -1;
    int stepsRecorded = 0;
    std::array<std::atomic<int>, noteRingSize> noteRing {};
    std::atomic<int> noteRingWritten { 0 };
    int noteRingRead = 0;

    // The instrument, through the editor's host interface.
    EditorHost& processor;

    // View clock and repaint state (the transform itself is the GraphViewTransform base).
    double lastFrameTime = 0.0;
    double lastVblankTime = -100.0;
    double paintCost = 0.0;
    bool repaintMarked = false;
    bool fitPending = true;

    // The host's install count when the nodes were last built from its patch: while another
    // install has not reached the canvas yet, its nodes name modules that are gone.
    int syncedInstall = -1;
    // Gesture state. gesture is the one in progress, made from the Hit at the press.
    std::unique_ptr<GraphGesture> gesture;
    int dragMode = dragNone;
    Hit pressed, hovered, plugTarget;
    bool dragMoved = false;
    bool pressConsumed = false;
    // The loose end of a cable being plugged (canvas units), while there is one.
    std::optional<juce::Point<float>> cableEnd;
    Hit cableSelection, litCable;
    bool expressionSelected = false;
    int replugConnection = -1;
    int linkingMacro = -1;
    bool liveModulation = true;
    int shapeAnchor = -1;

    juce::Rectangle<float> voiceFrame, effectsFrame;

    void requestRepaint (juce::Rectangle<int> area = {});

private:
    double now() const;
    void clickPressed (const juce::MouseEvent& e);
    void clickKnob (int node, int cell);
    // The record button of a sequencer: starts recording its steps from the keyboard, or stops.
    void pressRecord (int node);
    juce::Rectangle<int> toViewPixels (juce::Rectangle<float> canvasArea) const;
    void drainNoteRing();
    std::optional<Hit> hitModulationRing (int node, juce::Point<float> canvasPoint) const;
    Hit hitNodeFace (int node, juce::Point<float> canvasPoint) const;
    void setModuleValue (const Node& node, const juce::String& paramId, float value);
    void layoutVoiceNodes (float& startX, float& startY, float& rowHeight, bool& modulatorRow);
    void buildEffectsPart();
    void dropStoredPositions();

    // The vertical blank stops with the canvas, before anything it reads.
    std::unique_ptr<juce::VBlankAttachment> vblank;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GraphCanvas)
};
} // namespace kt::ui
