#pragma once

#include "assistant/TempHome.h"
#include "plugin/MarlinProcessor.h"
#include "ui/graph/GraphCanvas.h"
#include "ui/host/ProcessorEditorHost.h"
#include "ui/graph/GraphEdits.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <memory>

namespace kt::test
{
// The test thread is the message thread.
class GraphMessageLoop : public ::testing::Environment
{
public:
    void SetUp() override { initialiser = std::make_unique<juce::ScopedJuceInitialiser_GUI>(); }
    void TearDown() override { initialiser.reset(); }

private:
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> initialiser;
};

// A patch document as text: the modules, connections and modulations as JSON array bodies,
// and any further top-level members.
inline juce::String patchText (const juce::String& modules, const juce::String& connections = {},
                               const juce::String& modulations = {}, const juce::String& extra = {})
{
    return R"({"name": "Graph test", "modules": [)" + modules + R"(], "connections": [)" + connections
           + R"(], "modulations": [)" + modulations + "]" + (extra.isEmpty() ? juce::String() : ", " + extra) + "}";
}

// A processor with a canvas on it, and an edit road that works like the editor's: the change
// runs on a fresh copy of the document, which the processor then installs.
struct GraphFixture : public ::testing::Test
{
    TempHome home;
    std::unique_ptr<MarlinProcessor> processor;
    std::unique_ptr<ui::ProcessorEditorHost> host;
    std::unique_ptr<ui::GraphCanvas> canvas;
    juce::String lastError;
    juce::String lastResult;
    int edits = 0;

    void SetUp() override
    {
        processor = std::make_unique<MarlinProcessor>();
        host = std::make_unique<ui::ProcessorEditorHost> (*processor);
        canvas = std::make_unique<ui::GraphCanvas> (*host);
    }

    void TearDown() override
    {
        canvas.reset();
        processor.reset();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }

    void load (const juce::String& text, bool fresh = true)
    {
        ASSERT_TRUE (processor->loadPatchText (text, {}, false)) << processor->patchWarnings().joinIntoString ("\n");
        canvas->setPatch (&processor->currentPatch().patch, fresh);
    }

    void wireEdits()
    {
        canvas->onEdit = [this] (ui::PatchChange change) {
            ++edits;
            auto document = juce::JSON::parse (toJsonText (processor->currentPatch().document));
            lastResult = change (document);
            lastError.clear();
            processor->applyPatchVar (document, lastError);
            canvas->setPatch (&processor->currentPatch().patch, false);
        };
    }

    int nodeIndex (const juce::String& id) const { return canvas->nodeOfModule (id); }
    const ui::GraphCanvas::Node& node (const juce::String& id) const
    {
        const int index = nodeIndex (id);
        EXPECT_GE (index, 0) << id;
        return canvas->nodes.at ((size_t) std::max (index, 0));
    }
    float value (const juce::String& id, const juce::String& param) const
    {
        const auto& n = node (id);
        return n.module->values[(size_t) n.module->desc->paramIndex (param)];
    }
    // A canvas point in view pixels at the current view.
    juce::Point<float> view (juce::Point<float> canvasPoint) const
    {
        return canvasPoint * canvas->zoom + canvas->pan;
    }
};
} // namespace kt::test
