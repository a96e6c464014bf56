// The graph canvas's drawing at the editor's canvas size (836 x 574 units) at display scales 1
// and 2: a full repaint, a live frame while the engine plays a chord (the areas the frame tick
// asks for), a frame of a moving view blitted from node images, that frame while the chord
// plays (live values repaired in the images, or the touched images rendered anew), and a frame
// while an effect is dragged in from the module browser (the drop zones drawn over the graph,
// the insertion point moving from one gap of the chain to the next: the areas the move asks
// for, painted). Each frame is timed on its
// own; the counters give the median and the 95th percentile in ms. Run the suite with
// --benchmark_repetitions=N --benchmark_enable_random_interleaving=true for alternating runs.
#include "CostliestSound.h"
#include "patch/ModuleDesc.h"
#include "plugin/MarlinProcessor.h"
#include "ui/graph/GraphCanvas.h"
#include "ui/host/ProcessorEditorHost.h"
#include "ui/look/Typefaces.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <vector>

namespace
{
using namespace kt;

constexpr int canvasWidth = 836, canvasHeight = 574;

struct PaintWorld
{
    PaintWorld()
    {
        home = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("marlin-paint-bench", "");
        home.createDirectory();
        ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
        processor = std::make_unique<MarlinProcessor>();
        processor->prepareToPlay (48000.0, 512);
        host = std::make_unique<ui::ProcessorEditorHost> (*processor);
        canvas = std::make_unique<ui::GraphCanvas> (*host);
        canvas->setSize (canvasWidth, canvasHeight);
    }
    ~PaintWorld()
    {
        canvas.reset();
        processor->releaseResources();
        processor.reset();
        home.deleteRecursively();
    }

    bool show (const juce::String& text)
    {
        if (! processor->loadPatchText (text, {}, false))
            return false;
        canvas->setPatch (&processor->currentPatch().patch, true);
        canvas->fitView();
        return true;
    }

    int drawingLoad() const { return bench::drawingLoad (*canvas, processor->currentPatch().patch); }

    // The factory sound with the most nodes, cells and routes once on the canvas.
    juce::String worstFactorySound()
    {
        const auto file = bench::costliestFactorySound (*processor, *canvas);
        worstName = file.getFileNameWithoutExtension();
        return file.loadFileAsString();
    }

    // One module of every kind, the effects in the master chain, and a send.
    static juce::String gallery()
    {
        juce::StringArray voice, fx;
        for (const auto& desc : moduleDescs())
            (desc.side == 0 ? voice : fx).add ("{\"id\": \"" + desc.type + (desc.side == 0 ? "_v" : "_fx") + "\", \"type\": \"" + desc.type + "\"}");
        return R"({"name": "Gallery", "modules": [)" + voice.joinIntoString (", ") + R"(], "fx": [)" + fx.joinIntoString (", ")
               + R"(], "connections": [{"from": "osc_v", "to": "filter_v"}, {"from": "filter_v", "to": "output_v"}],
                  "modulations": [{"from": "lfo_v", "to": "filter_v.cutoff", "amount": 1.5}], "sends": [{"id": "space", "fx": []}]})";
    }

    // A few blocks of a C major chord, held.
    void playChord (bool start)
    {
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        if (start)
            for (int note : { 60, 64, 67 })
                midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 0);
        buffer.clear();
        processor->processBlock (buffer, midi);
    }

    juce::String worstName;
    juce::ScopedJuceInitialiser_GUI juce;
    juce::SharedResourcePointer<ui::Typefaces> faces; // as the editor's look holds them
    juce::File home;
    std::unique_ptr<MarlinProcessor> processor;
    std::unique_ptr<ui::ProcessorEditorHost> host;
    std::unique_ptr<ui::GraphCanvas> canvas;
};

struct FrameTimes
{
    std::vector<double> ms;
    void report (benchmark::State& state)
    {
        if (ms.empty())
            return;
        std::sort (ms.begin(), ms.end());
        state.counters["median_ms"] = ms[ms.size() / 2];
        state.counters["p95_ms"] = ms[std::min (ms.size() - 1, (size_t) ((double) ms.size() * 0.95))];
    }
};

template <typename Body>
double timed (Body&& body)
{
    const auto start = std::chrono::steady_clock::now();
    body();
    return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
}

enum class Frame
{
    full,
    live,
    moving,
    dragOver,
    // A moving view while the chord plays: what a live value touches is repaired in the node's
    // image, or (the reference) the touched node's image is rendered anew.
    movingLive,
    movingLiveRedraw
};

void paintBench (benchmark::State& state, bool worst, Frame frame)
{
    PaintWorld world;
    const auto text = worst ? world.worstFactorySound() : PaintWorld::gallery();
    if (text.isEmpty() || ! world.show (text))
    {
        state.SkipWithError ("the patch does not load");
        return;
    }
    const float scale = (float) state.range (0);
    juce::Image target (juce::Image::ARGB, (int) (canvasWidth * scale), (int) (canvasHeight * scale), true);
    auto& canvas = *world.canvas;

    std::vector<juce::Rectangle<int>> asked;
    canvas.onRepaint = [&asked] (juce::Rectangle<int> area) { asked.push_back (area); };
    const bool moving = frame == Frame::moving || frame == Frame::movingLive || frame == Frame::movingLiveRedraw;
    const bool playing = frame == Frame::live || frame == Frame::movingLive || frame == Frame::movingLiveRedraw;
    if (playing)
    {
        world.playChord (true);
        for (int i = 0; i < 8; ++i)
            world.playChord (false);
    }
    if (moving)
    {
        canvas.dragMode = ui::GraphCanvas::dragPan;
        canvas.dragMoved = true;
        canvas.prepareModuleImages();
        juce::Graphics g (target);
        g.addTransform (juce::AffineTransform::scale (scale));
        canvas.paint (g); // the images are drawn once, at the gesture's start
    }

    // A reverb dragged along the main effects chain, from gap to gap.
    juce::Component dragSource;
    std::vector<juce::Point<int>> dragPoints;
    if (frame == Frame::dragOver)
    {
        const auto area = canvas.effectsFrame;
        for (int i = 0; i < 8; ++i)
            dragPoints.push_back (canvas.toView ({ area.getX() + area.getWidth() * ((float) i + 0.5f) / 8.0f, area.getCentreY() }).roundToInt());
        canvas.itemDragEnter ({ "module:fx:reverb", &dragSource, dragPoints[0] });
    }

    // Clips the frame to the areas the canvas asked to repaint (an empty area is the whole
    // canvas); false when it asked for none, so that nothing is painted.
    auto clipToAsked = [&asked, &canvas] (juce::Graphics& g) {
        juce::RectangleList<int> areas;
        for (const auto& a : asked)
            areas.add (a.isEmpty() ? canvas.getLocalBounds() : a);
        if (areas.isEmpty())
            return false;
        g.reduceClipRegion (areas);
        return true;
    };

    FrameTimes times;
    int step = 0, repairs = 0;
    for (auto _ : state)
    {
        if (playing)
        {
            state.PauseTiming();
            world.playChord (false);
            asked.clear();
            state.ResumeTiming();
        }
        times.ms.push_back (timed ([&] {
            juce::Graphics g (target);
            g.addTransform (juce::AffineTransform::scale (scale));
            if (frame == Frame::live)
            {
                // What the frame tick asks for while the chord plays, then those areas painted.
                canvas.pollLiveDisplays();
                if (! clipToAsked (g))
                    return;
            }
            if (frame == Frame::movingLive || frame == Frame::movingLiveRedraw)
            {
                canvas.pollLiveDisplays();
                for (auto& image : canvas.nodeImages)
                {
                    repairs += image.dirtyAreas.isEmpty() ? 0 : 1;
                    if (frame == Frame::movingLiveRedraw && ! image.dirtyAreas.isEmpty())
                        image.stale = true;
                }
            }
            if (moving)
            {
                // Right and left in turn, up and down every other frame.
                canvas.pan += juce::Point<float> ((step % 2) == 0 ? 3.0f : -3.0f, 2.0f * (((step + 1) % 4) < 2 ? 1.0f : -1.0f));
                ++step;
            }
            if (frame == Frame::dragOver)
            {
                // The move, then the areas it asks to repaint, painted.
                asked.clear();
                canvas.itemDragMove ({ "module:fx:reverb", &dragSource, dragPoints[(size_t) (step++ % (int) dragPoints.size())] });
                if (! clipToAsked (g))
                    return;
            }
            canvas.paint (g);
        }));
    }
    if (frame == Frame::dragOver)
        state.counters["zone_shown"] = canvas.dropZone.has_value() ? 1.0 : 0.0;
    times.report (state);
    if (frame == Frame::live)
    {
        juce::RectangleList<int> areas;
        for (const auto& a : asked)
            areas.add (a.isEmpty() ? canvas.getLocalBounds() : a);
        state.counters["live_area_pct"] = 100.0 * (double) areas.getBounds().getWidth() * areas.getBounds().getHeight() / (canvasWidth * canvasHeight);
        state.counters["live_areas"] = (double) asked.size();
    }
    if (frame == Frame::movingLive || frame == Frame::movingLiveRedraw)
        state.counters["touched_per_frame"] = (double) repairs / (double) std::max<size_t> (1, times.ms.size());
    state.counters["nodes"] = (double) canvas.nodes.size();
    state.SetLabel (worst ? world.worstName.toStdString() : std::string ("gallery"));
    state.counters["load"] = (double) world.drawingLoad();
}

void BM_PaintFullWorst (benchmark::State& s) { paintBench (s, true, Frame::full); }
void BM_PaintFullGallery (benchmark::State& s) { paintBench (s, false, Frame::full); }
void BM_PaintLiveWorst (benchmark::State& s) { paintBench (s, true, Frame::live); }
void BM_PaintLiveGallery (benchmark::State& s) { paintBench (s, false, Frame::live); }
void BM_PaintMovingWorst (benchmark::State& s) { paintBench (s, true, Frame::moving); }
void BM_PaintMovingGallery (benchmark::State& s) { paintBench (s, false, Frame::moving); }
void BM_PaintDragOverWorst (benchmark::State& s) { paintBench (s, true, Frame::dragOver); }
void BM_PaintMovingLiveWorst (benchmark::State& s) { paintBench (s, true, Frame::movingLive); }
void BM_PaintMovingLiveRedrawWorst (benchmark::State& s) { paintBench (s, true, Frame::movingLiveRedraw); }
} // namespace

BENCHMARK (BM_PaintFullWorst)->Arg (1)->Arg (2)->Unit (benchmark::kMillisecond)->Iterations (60);
BENCHMARK (BM_PaintFullGallery)->Arg (1)->Arg (2)->Unit (benchmark::kMillisecond)->Iterations (60);
BENCHMARK (BM_PaintLiveWorst)->Arg (1)->Arg (2)->Unit (benchmark::kMillisecond)->Iterations (60);
BENCHMARK (BM_PaintLiveGallery)->Arg (1)->Arg (2)->Unit (benchmark::kMillisecond)->Iterations (60);
BENCHMARK (BM_PaintMovingWorst)->Arg (1)->Arg (2)->Unit (benchmark::kMillisecond)->Iterations (60);
BENCHMARK (BM_PaintMovingGallery)->Arg (1)->Arg (2)->Unit (benchmark::kMillisecond)->Iterations (60);
BENCHMARK (BM_PaintDragOverWorst)->Arg (1)->Arg (2)->Unit (benchmark::kMillisecond)->Iterations (60);
BENCHMARK (BM_PaintMovingLiveWorst)->Arg (1)->Arg (2)->Unit (benchmark::kMillisecond)->Iterations (60);
BENCHMARK (BM_PaintMovingLiveRedrawWorst)->Arg (1)->Arg (2)->Unit (benchmark::kMillisecond)->Iterations (60);
