// Canvas gestures as a user makes them: a 2-second knob drag (120 pointer events, one a frame at
// 60 fps) on the factory sound with the most to draw, and a node drag on a 60-module patch. Each
// event is timed apart from the repaint that follows it; the counters give the median and 95th
// percentile in ms of the live value (the pointer event) and of the frame (the areas the event
// asked to repaint, painted at display scale 1 or 2), and the engine rebuilds during the drag.
// Run with --benchmark_repetitions=N --benchmark_enable_random_interleaving=true for alternating runs.
#include "CostliestSound.h"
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

constexpr int canvasWidth = 836, canvasHeight = 574, dragEvents = 120;

struct GestureWorld
{
    GestureWorld()
    {
        home = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("marlin-gesture-bench", "");
        home.createDirectory();
        ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
        processor = std::make_unique<MarlinProcessor>();
        processor->prepareToPlay (48000.0, 512);
        host = std::make_unique<ui::ProcessorEditorHost> (*processor);
        canvas = std::make_unique<ui::GraphCanvas> (*host);
        canvas->setSize (canvasWidth, canvasHeight);
    }
    ~GestureWorld()
    {
        canvas.reset();
        processor->releaseResources();
        processor.reset();
        home.deleteRecursively();
    }
    bool show (const juce::String& text)
    {
        if (text.isEmpty() || ! processor->loadPatchText (text, {}, false))
            return false;
        canvas->setPatch (&processor->currentPatch().patch, true);
        canvas->fitView();
        return true;
    }
    juce::MouseEvent event (juce::Point<float> at, juce::Point<float> down, juce::ModifierKeys mods) const
    {
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at, mods, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                 canvas.get(), canvas.get(), now, down, now, 1, false);
    }

    // Thirty voices of an oscillator into a filter, all into the output: 61 modules.
    static juce::String sixtyModules()
    {
        juce::StringArray modules, cables;
        for (int i = 0; i < 30; ++i)
        {
            modules.add ("{\"id\": \"o" + juce::String (i) + "\", \"type\": \"osc\"}");
            modules.add ("{\"id\": \"f" + juce::String (i) + "\", \"type\": \"filter\"}");
            cables.add ("{\"from\": \"o" + juce::String (i) + "\", \"to\": \"f" + juce::String (i) + "\"}");
            cables.add ("{\"from\": \"f" + juce::String (i) + "\", \"to\": \"out\"}");
        }
        modules.add (R"({"id": "out", "type": "output"})");
        return R"({"name": "Sixty", "modules": [)" + modules.joinIntoString (", ") + R"(], "connections": [)"
               + cables.joinIntoString (", ") + "]}";
    }

    juce::ScopedJuceInitialiser_GUI juce;
    juce::SharedResourcePointer<ui::Typefaces> faces;
    juce::File home;
    std::unique_ptr<MarlinProcessor> processor;
    std::unique_ptr<ui::ProcessorEditorHost> host;
    std::unique_ptr<ui::GraphCanvas> canvas;
};

template <typename Body>
double timed (Body&& body)
{
    const auto start = std::chrono::steady_clock::now();
    body();
    return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
}

void percentiles (benchmark::State& state, const char* name, std::vector<double> ms)
{
    if (ms.empty())
        return;
    std::sort (ms.begin(), ms.end());
    state.counters[std::string (name) + "_median_ms"] = ms[ms.size() / 2];
    state.counters[std::string (name) + "_p95_ms"] = ms[std::min (ms.size() - 1, (size_t) ((double) ms.size() * 0.95))];
}

// The press point of the gesture in view pixels: the first number knob, or the header of the
// first node in view (a node off screen would cost nothing to paint).
std::optional<juce::Point<float>> pressPoint (const ui::GraphCanvas& canvas, bool knob)
{
    for (const auto& node : canvas.nodes)
    {
        if (! node.voiceSide || node.module == nullptr || node.module->desc == nullptr)
            continue;
        if (! knob)
        {
            const auto header = canvas.toView (node.bounds.getPosition() + juce::Point<float> (30.0f, 10.0f));
            if (canvas.getLocalBounds().toFloat().reduced (100.0f).contains (header))
                return header;
            continue;
        }
        for (const auto& cell : node.cells)
            if (node.module->desc->params[(size_t) cell.param].kind == Number)
                return canvas.toView ({ cell.bounds.getCentreX(), cell.bounds.getY() + 23.0f });
    }
    return std::nullopt;
}

void dragBench (benchmark::State& state, bool knob)
{
    GestureWorld world;
    juce::String text;
    if (knob)
        text = bench::costliestFactorySound (*world.processor, *world.canvas).loadFileAsString();
    else
        text = GestureWorld::sixtyModules();
    if (! world.show (text))
    {
        state.SkipWithError ("the patch does not load");
        return;
    }
    auto& canvas = *world.canvas;
    const auto down = pressPoint (canvas, knob);
    if (! down)
    {
        state.SkipWithError ("nothing to press");
        return;
    }
    const float scale = (float) state.range (0);
    juce::Image target (juce::Image::ARGB, (int) (canvasWidth * scale), (int) (canvasHeight * scale), true);
    std::vector<juce::Rectangle<int>> asked;
    canvas.onRepaint = [&asked] (juce::Rectangle<int> area) { asked.push_back (area); };

    std::vector<double> eventMs, frameMs;
    int rebuilds = 0, liveEdits = 0, drags = 0;
    const auto held = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
    for (auto _ : state)
    {
        const int generation = world.processor->engineGeneration(), live = world.processor->liveEditCount();
        canvas.mouseDown (world.event (*down, *down, held));
        for (int i = 1; i <= dragEvents; ++i)
        {
            // A knob goes up and down its range; a node wanders right, down and up, and back.
            const float t = (float) i / (float) dragEvents;
            const auto at = knob ? *down + juce::Point<float> (0.0f, -150.0f * std::sin (t * 6.283f))
                                 : *down + juce::Point<float> (200.0f * std::sin (t * 3.1416f), 80.0f * std::sin (t * 6.283f));
            asked.clear();
            eventMs.push_back (timed ([&] { canvas.mouseDrag (world.event (at, *down, held)); }));
            frameMs.push_back (timed ([&] {
                juce::RectangleList<int> areas;
                for (const auto& a : asked)
                    areas.add (a.isEmpty() ? canvas.getLocalBounds() : a);
                if (areas.isEmpty())
                    return;
                juce::Graphics g (target);
                g.addTransform (juce::AffineTransform::scale (scale));
                g.reduceClipRegion (areas);
                canvas.paint (g);
            }));
        }
        rebuilds += world.processor->engineGeneration() - generation;
        canvas.mouseUp (world.event (*down, *down, {}));
        liveEdits += world.processor->liveEditCount() - live;
        ++drags;
    }
    percentiles (state, "event", eventMs);
    percentiles (state, "frame", frameMs);
    state.counters["rebuilds_during_drag"] = (double) rebuilds;
    state.counters["nodes"] = (double) canvas.nodes.size();
    // Live values a knob drag made (each pointer event one), or the one position store of a node drag.
    state.counters["live_edits_per_drag"] = drags > 0 ? (double) liveEdits / drags : 0.0;
}

void BM_KnobDragWorst (benchmark::State& s) { dragBench (s, true); }
void BM_NodeDragSixty (benchmark::State& s) { dragBench (s, false); }
} // namespace

BENCHMARK (BM_KnobDragWorst)->Arg (1)->Arg (2)->Unit (benchmark::kMillisecond)->Iterations (3);
BENCHMARK (BM_NodeDragSixty)->Arg (1)->Arg (2)->Unit (benchmark::kMillisecond)->Iterations (3);
