// The inspector and the module browser inside the content, on the real processor.
#include "ContentFixture.h"

#include "ui/panels/InspectorRows.h"

namespace kt
{
using test::ContentFixture;

namespace
{
const char* const filterPatch = R"({"name": "Wired", "modules": [{"id": "osc1", "type": "osc"}, {"id": "lfo1", "type": "lfo"},
    {"id": "filter1", "type": "filter", "params": {"cutoff": 800}}, {"id": "out", "type": "output"}],
  "connections": [{"from": "osc1", "to": "filter1"}, {"from": "filter1", "to": "out"}],
  "modulations": [{"from": "lfo1", "to": "filter1.cutoff", "amount": 0.5}]})";

ui::Selection moduleAt (int index)
{
    ui::Selection s;
    s.kind = 1;
    s.target.module = index;
    return s;
}

template <typename Row>
Row* rowWhere (const Inspector& panel, std::function<bool (Row&)> pick)
{
    for (const auto& row : panel.items())
        if (auto* r = dynamic_cast<Row*> (row.get()); r != nullptr && pick (*r))
            return r;
    return nullptr;
}

float cutoffOf (const MarlinProcessor& p)
{
    const auto& m = p.currentPatch().patch.modules[2];
    return m.values[(size_t) m.desc->paramIndex ("cutoff")];
}
} // namespace

TEST_F (ContentFixture, InspectorKnobMovesTheSoundLive)
{
    loadText (filterPatch);
    auto& c = *content;
    const test::ContentProbe parts (c);
    c.select (moduleAt (2));
    auto* cutoff = rowWhere<inspector::ParamRow> (parts.inspector, [] (auto& r) { return r.key == "filter1.cutoff"; });
    ASSERT_NE (cutoff, nullptr);
    ASSERT_NE (cutoff->knob, nullptr);
    const auto undoBefore = processor->history().undoSteps().size();
    const int editsBefore = processor->liveEditCount();

    cutoff->knob->onDragStart();
    cutoff->knob->setValue (2400.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (cutoffOf (*processor), 2400.0f) << "live, before the gesture ends";
    cutoff->knob->onDragEnd();
    EXPECT_EQ (processor->history().undoSteps().size(), undoBefore + 1);
    EXPECT_GT (processor->liveEditCount(), editsBefore);
    // The accent shows the value left the patch as loaded.
    EXPECT_EQ (cutoff->valueLabel.findColour (juce::Label::textColourId), juce::Colour (0xffffd400));
}

TEST_F (ContentFixture, InspectorFollowsInstallsAndUndo)
{
    loadText (filterPatch);
    auto& c = *content;
    const test::ContentProbe parts (c);
    c.select (moduleAt (2));
    ASSERT_FALSE (parts.inspector.items().empty());

    // A modulation removed from its row: the edit reaches the processor as one step.
    auto* mod = rowWhere<inspector::ModRow> (parts.inspector, [] (auto&) { return true; });
    ASSERT_NE (mod, nullptr);
    mod->removeButton.onClick();
    pump();
    EXPECT_TRUE (processor->currentPatch().patch.modulations.empty());
    EXPECT_TRUE (rowWhere<inspector::ModRow> (parts.inspector, [] (auto&) { return true; }) == nullptr) << "rebuilt";

    // Another install: the page is made again on the new patch (the rows of the old one are
    // gone before anything reads them).
    auto document = ui::copyOfDocument (processor->currentPatch().document);
    document.getProperty ("modules", {})[2].getDynamicObject()->setProperty ("params", juce::JSON::parse (R"({"cutoff": 3000})"));
    juce::String message;
    ASSERT_TRUE (processor->applyPatchVar (document, message)) << message;
    pump();
    parts.inspector.refresh();
    auto* cutoff = rowWhere<inspector::ParamRow> (parts.inspector, [] (auto& r) { return r.key == "filter1.cutoff"; });
    ASSERT_NE (cutoff, nullptr);
    EXPECT_EQ (cutoff->module, &processor->currentPatch().patch.modules[2]);
    EXPECT_FLOAT_EQ (cutoff->module->values[(size_t) cutoff->paramIndex], 3000.0f);

    // The page of a module an undo removed: no page of it remains.
    c.addModuleOnly (*findVoiceModuleDesc ("noise"));
    pump();
    const int added = (int) processor->currentPatch().patch.modules.size() - 1;
    ASSERT_EQ (processor->currentPatch().patch.modules[(size_t) added].type, "noise");
    c.select (moduleAt (added));
    ASSERT_TRUE (processor->undo());
    pump();
    for (const auto& row : parts.inspector.items())
        if (auto* h = dynamic_cast<inspector::Heading*> (row.get()))
            EXPECT_FALSE (h->title.startsWith ("Noise")) << h->title;
}

TEST_F (ContentFixture, InspectorKnobThatReinstallsThePatch)
{
    // Turning an oscillator's spread up from 0 builds the graph again with the spread voices: a
    // new patch is installed in the middle of the gesture, and the page follows it.
    loadText (R"({"name": "Spread", "modules": [{"id": "osc1", "type": "osc"}, {"id": "out", "type": "output"}],
                  "connections": [{"from": "osc1", "to": "out"}]})");
    processor->prepareToPlay (48000.0, 256);
    pump();
    auto& c = *content;
    const test::ContentProbe parts (c);
    c.select (moduleAt (0));
    auto* spread = rowWhere<inspector::ParamRow> (parts.inspector, [] (auto& r) { return r.key == "osc1.spread"; });
    ASSERT_NE (spread, nullptr);
    ASSERT_NE (spread->knob, nullptr);
    const int installs = instrument->installCount();
    const juce::Component::SafePointer<juce::Component> row (spread);
    spread->knob->onDragStart();
    spread->knob->setValue (0.5, juce::sendNotificationSync);
    ASSERT_NE (instrument->installCount(), installs) << "the live change installed the patch again";
    // Before the content follows, the tick's refresh reads nothing of the replaced patch.
    parts.inspector.refresh();
    if (row != nullptr)
        spread->knob->onDragEnd();
    pump();
    spread = rowWhere<inspector::ParamRow> (parts.inspector, [] (auto& r) { return r.key == "osc1.spread"; });
    ASSERT_NE (spread, nullptr);
    EXPECT_EQ (spread->module, &processor->currentPatch().patch.modules[0]);
    EXPECT_FLOAT_EQ (spread->module->values[(size_t) spread->paramIndex], 0.5f);
    processor->releaseResources();
}

TEST_F (ContentFixture, BrowserDoubleClickAddsAndWires)
{
    loadText (filterPatch);
    auto& c = *content;
    const test::ContentProbe parts (c);
    const auto before = processor->currentPatch().patch.modules.size();
    ASSERT_TRUE (parts.moduleBrowser.onAddAndWire != nullptr);
    parts.moduleBrowser.onAddAndWire (*findVoiceModuleDesc ("lfo"));
    pump();
    EXPECT_EQ (processor->currentPatch().patch.modules.size(), before + 1);
}
} // namespace kt
