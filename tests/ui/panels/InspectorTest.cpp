/*
 * Checks the inspector panel against a fake host: which rows each selection builds, how they are
 * laid out, and what hovering, clicking and turning a knob send out. Most tests load a JSON patch
 * into the host, select a module, a macro or nothing, and read the rows back as plain texts.
 * setSelection() rebuilds the rows, while refresh() only updates the values in them. Selecting,
 * editing and switching from the panel are posted to the message loop, so those tests call pump()
 * before they look at the result.
 */
#include "ui/panels/Inspector.h"
#include "ui/panels/InspectorText.h"
#include "ui/panels/RecipeSection.h"

#include "support/FakeEditorHost.h"

#include <gtest/gtest.h>

#include <limits>

namespace kt
{
namespace
{
using namespace inspector;

// Runs the message loop for 20 ms so that posted calls are carried out. Without it a check would
// see the state from before the call.
void pump() { juce::MessageManager::getInstance()->runDispatchLoopUntil (20); }

// Kind 1 selects a module by its position in a chain. Chain 0 is the patch's module list, 1 its
// effects and 2 a send, which is where the send number matters. The braces below fill the target
// in the order chain, send, module.
ui::Selection moduleAt (int chain, int index, int send = 0)
{
    ui::Selection s;
    s.kind = 1;
    s.target = { chain, send, index };
    return s;
}

// Kind 2 selects a macro by its position in the patch's list, from 0.
ui::Selection macroAt (int index)
{
    ui::Selection s;
    s.kind = 2;
    s.macro = index;
    return s;
}

// The plain texts of the rows, one entry per row, so that a page can be read top to bottom.
juce::StringArray rowTexts (const Inspector& panel)
{
    // The first cast that fits names the row, and whatever fits none of them reads as "spacer", so
    // a new row type needs a branch here before a test can see it. The notes under a ParamRow are
    // not listed; a test reads them from the row itself.
    juce::StringArray out;
    for (const auto& row : panel.items())
    {
        if (auto* h = dynamic_cast<Heading*> (row.get()))
            out.add ("heading:" + h->title + "|" + h->tag);
        else if (auto* p = dynamic_cast<Paragraph*> (row.get()))
            out.add ("text:" + p->text.getText());
        else if (auto* c = dynamic_cast<Caption*> (row.get()))
            out.add ("caption:" + c->text);
        else if (auto* r = dynamic_cast<ParamRow*> (row.get()))
            out.add ("param:" + r->key + "=" + r->valueLabel.getText());
        else if (auto* m = dynamic_cast<ModRow*> (row.get()))
            out.add ("mod:" + m->label.getText() + "=" + m->amountLabel.getText());
        else if (auto* s = dynamic_cast<RecipeSection*> (row.get()))
        {
            juce::StringArray names;
            for (const auto& l : s->lines)
                names.add (l.name);
            out.add ("section:" + s->title + ":" + names.joinIntoString (","));
        }
        else if (dynamic_cast<BackLink*> (row.get()) != nullptr)
            out.add ("back");
        else if (auto* f = dynamic_cast<Fold*> (row.get()))
            out.add ("fold:" + f->label);
        else
            out.add ("spacer");
    }
    return out;
}

// End the prefix with "=" to match one whole key: "param:seq1.step1" would also match the rows of
// step10 and of any later step that starts with the same digits, and "param:seq1.step" would match
// seq1.steps.
bool hasRowStarting (const Inspector& panel, const juce::String& start)
{
    for (const auto& t : rowTexts (panel))
        if (t.startsWith (start))
            return true;
    return false;
}

// Returns the first row of the type that pick accepts, or the first one at all without a pick, and
// null if there is none. The panel owns the row, so look it up again after a setSelection().
template <typename Row>
Row* firstRow (const Inspector& panel, std::function<bool (Row&)> pick = {})
{
    for (const auto& row : panel.items())
        if (auto* r = dynamic_cast<Row*> (row.get()); r != nullptr && (! pick || pick (*r)))
            return r;
    return nullptr;
}

// The tests address this patch by position, so a new entry belongs at the end of its list. The
// modules are osc1 0, noise1 1, ring1 2, filter1 3, lfo1 4, amp 5 and out 6. The modulations are
// the lfo's 0, the macro's 1 and the velocity's 2.
const char* const voicePatch = R"({"name": "Voice", "modules": [
    {"id": "osc1", "type": "osc"}, {"id": "noise1", "type": "noise"},
    {"id": "ring1", "type": "ring", "why": "Metal from two sources."},
    {"id": "filter1", "type": "filter", "params": {"cutoff": {"value": 800, "why": "Dark on purpose."}}},
    {"id": "lfo1", "type": "lfo"}, {"id": "amp", "type": "vca"}, {"id": "out", "type": "output"}],
  "connections": [{"from": "osc1", "to": "ring1"}, {"from": "noise1", "to": "ring1.mod"}, {"from": "ring1", "to": "filter1"},
                  {"from": "filter1", "to": "amp"}, {"from": "amp", "to": "out"}],
  "modulations": [{"from": "lfo1", "to": "filter1.cutoff", "amount": 0.5}, {"from": "m1", "to": "filter1.resonance", "amount": 0.25},
                  {"from": "velocity", "to": "amp.gain", "amount": 0.5}],
  "macros": [{"id": "m1", "name": "Bite", "value": 0.5}],
  "fx": [{"id": "rev", "type": "reverb"}], "tips": ["Play low."]})";
} // namespace

TEST (Inspector, ModulePageReadsTheModule)
{
    test::FakeEditorHost host;
    host.load (voicePatch);
    Inspector panel (host);
    panel.setSize (320, 600);
    panel.setSelection (moduleAt (0, 2)); // ring1
    const auto texts = rowTexts (panel);
    EXPECT_EQ (texts[0], "back");
    EXPECT_TRUE (texts[1].startsWith ("heading:Ring 1|")) << texts[1];
    EXPECT_EQ (texts[2], "text:Metal from two sources.");
    // Both cables into ring1 are listed in one row, and the one that goes to "ring1.mod" instead
    // of the plain input carries the port's name in brackets.
    EXPECT_TRUE (texts.contains ("text:Audio from: Osc 1, Noise 1 (mod)")) << texts.joinIntoString ("\n");
    EXPECT_TRUE (texts.contains ("caption:Settings"));
    EXPECT_TRUE (hasRowStarting (panel, "param:ring1.mix="));
    EXPECT_TRUE (texts.contains ("text:To add a cable, drag from the output of the module (right edge) to an input or to a knob."));

    // The filter: its cutoff has its own why under the row, the two modulations under it and
    // the resonance, the macro's in the accent colour.
    panel.setSelection (moduleAt (0, 3));
    auto* cutoff = firstRow<ParamRow> (panel, [] (ParamRow& r) { return r.key == "filter1.cutoff"; });
    ASSERT_NE (cutoff, nullptr);
    ASSERT_EQ (cutoff->notes.size(), 1u);
    EXPECT_EQ (cutoff->notes[0]->text.getText(), "Dark on purpose.");
    // Modulation 1 is the one from m1 to the resonance. The row shows the macro's name, Bite, and
    // not its id.
    auto* fromMacro = firstRow<ModRow> (panel, [] (ModRow& r) { return r.modulationIndex == 1; });
    ASSERT_NE (fromMacro, nullptr);
    EXPECT_EQ (fromMacro->label.getText(), ui::utf8 ("\xe2\x86\x90 macro Bite"));
    EXPECT_EQ (fromMacro->label.findColour (juce::Label::textColourId), juce::Colour (0xffffd400));
    EXPECT_FALSE (texts.contains ("text:Audio from: Osc 1")) << "another module's sources";

    // The lfo's page lists what it moves, the output has no cable hint, an effect has no sources.
    panel.setSelection (moduleAt (0, 4));
    EXPECT_TRUE (rowTexts (panel).contains ("caption:Modulates"));
    EXPECT_TRUE (hasRowStarting (panel, ui::utf8 ("mod:\xe2\x86\x92 Filter 1")));
    panel.setSelection (moduleAt (0, 6));
    EXPECT_FALSE (rowTexts (panel).joinIntoString ("\n").contains ("To add a cable"));
    panel.setSelection (moduleAt (1, 0));
    EXPECT_TRUE (rowTexts (panel)[1].startsWith ("heading:")) << "an effect's page";
}

TEST (Inspector, SequencerPageHidesStepsAndKey)
{
    test::FakeEditorHost host;
    // Step values are fractions of an octave here: 0.58333333 * 12 is +7 and -0.41666667 * 12 is
    // -5. The steps that the patch leaves out read 0, and "steps": 8 makes the row eight numbers
    // long.
    host.load (R"({"name": "S", "modules": [{"id": "seq1", "type": "seq", "params": {"steps": 8, "quantize": true,
        "step2": 0.58333333, "step3": -0.41666667}}, {"id": "sh", "type": "shapes", "params": {"steps": 2}},
        {"id": "out", "type": "output"}], "connections": []})");
    Inspector panel (host);
    panel.setSize (320, 600);
    panel.setSelection (moduleAt (0, 0));
    EXPECT_TRUE (hasRowStarting (panel, "param:seq1.steps="));
    EXPECT_FALSE (hasRowStarting (panel, "param:seq1.key="));
    EXPECT_FALSE (hasRowStarting (panel, "param:seq1.step1="));
    EXPECT_TRUE (rowTexts (panel).contains (
        "text:steps 0 +7 -5 0 0 0 0 0\nSemitones from the note played (0 = that note), with an amount of 12 on a pitch. Draw them in the graph."))
        << rowTexts (panel).joinIntoString ("\n");

    // The shapes module hides its shape and level rows in the same way. It keeps the step count as
    // a setting and gets a text row that sums up the steps.
    panel.setSelection (moduleAt (0, 1));
    EXPECT_TRUE (hasRowStarting (panel, "param:sh.steps="));
    EXPECT_FALSE (hasRowStarting (panel, "param:sh.shape1="));
    EXPECT_FALSE (hasRowStarting (panel, "param:sh.level1="));
    EXPECT_TRUE (hasRowStarting (panel, "text:steps "));
}

TEST (Inspector, MacroPage)
{
    test::FakeEditorHost host;
    host.load (voicePatch);
    Inspector panel (host);
    panel.setSize (320, 600);
    panel.setSelection (macroAt (0));
    const auto texts = rowTexts (panel);
    // The tag counts from 1, so the macro at index 0 is "Macro 1", the same name the text below
    // gives for automation.
    EXPECT_EQ (texts[1], "heading:Bite|Macro 1");
    EXPECT_TRUE (texts.contains ("text:A macro is one knob that moves several settings at once. It is also automatable in your DAW (\"Macro 1\")."));
    const int caption = texts.indexOf ("caption:Controls");
    ASSERT_GE (caption, 0);
    // A StringArray returns an empty text for an index past its end, so a caption without a row
    // after it fails this check and does not crash.
    EXPECT_TRUE (texts[caption + 1].startsWith (ui::utf8 ("mod:\xe2\x86\x92 Filter 1 \xc2\xb7 "))) << texts[caption + 1];

    // A macro index past the list shows nothing.
    panel.setSelection (macroAt (1));
    EXPECT_TRUE (panel.items().empty());
}

TEST (Inspector, PinsAndUnpinsAParameter)
{
    test::FakeEditorHost host;
    host.load (voicePatch);
    Inspector panel (host);
    panel.setSize (320, 600);
    juce::StringArray sent;
    panel.onHighlightModule = [&] (const juce::String& key) { sent.add (key); };
    panel.setSelection (moduleAt (0, 3));

    // The steps build on each other, so their order matters: each one starts with the pin the one
    // before left. The sent column is what goes out after a call, which is the hovered key or,
    // with nothing hovered, the pinned one.
    const struct
    {
        const char* key;
        bool commit;
        const char* pinned;
        const char* sent;
    } steps[] = {
        { "filter1.cutoff", false, "", "filter1.cutoff" }, // hover
        { "filter1.cutoff", true, "filter1.cutoff", "filter1.cutoff" }, // click pins
        { "", false, "filter1.cutoff", "filter1.cutoff" }, // leaving keeps the pin lit
        { "filter1.cutoff", true, "", "filter1.cutoff" }, // a second click unpins, the mouse is still over it
        { "", false, "", "" }, // and leaving sends nothing lit
    };
    for (const auto& s : steps)
    {
        sent.clear();
        panel.highlightParam (s.key, s.commit);
        EXPECT_EQ (panel.pinnedKey(), juce::String (s.pinned)) << s.key << s.commit;
        // A StringArray made from one text has one entry even when the text is empty. Each step
        // must therefore send exactly once, and an empty key is not the same as no call.
        EXPECT_EQ (sent, juce::StringArray (s.sent)) << s.key << s.commit;
    }

    // The same module again keeps the pin; another one empties it and sends "" first.
    panel.highlightParam ("filter1.cutoff", true);
    sent.clear();
    panel.setSelection (moduleAt (0, 3));
    EXPECT_EQ (panel.pinnedKey(), "filter1.cutoff");
    EXPECT_TRUE (sent.isEmpty());
    panel.setSelection (moduleAt (0, 2));
    EXPECT_EQ (panel.pinnedKey(), "");
    EXPECT_EQ (sent, juce::StringArray (""));
}

TEST (Inspector, LaysOutAtLeastAHundredPixelsWide)
{
    test::FakeEditorHost host;
    host.load (voicePatch);
    Inspector panel (host);
    // 60 px is narrower than the smallest row width, so the rows stay at 100 and are wider than
    // the panel.
    panel.setSize (60, 400);
    panel.setSelection (moduleAt (0, 3));
    ASSERT_FALSE (panel.items().empty());
    for (const auto& row : panel.items())
        EXPECT_EQ (row->getWidth(), 100);

    // Rows follow each other with 8 px between them, the last one too.
    panel.setSize (320, 400);
    int y = 0;
    for (const auto& row : panel.items())
    {
        EXPECT_EQ (row->getY(), y);
        y = row->getBottom() + 8;
    }
    // After the loop y is the bottom of the last row plus 8, so the content's height includes the
    // gap after the last row.
    EXPECT_EQ (panel.scroller().getViewedComponent()->getHeight(), y);

    // A selection that does not resolve (a module an undo removed) leaves the panel empty and
    // its content 1 px high.
    panel.setSelection (moduleAt (0, 40));
    EXPECT_TRUE (panel.items().empty());
    EXPECT_EQ (panel.scroller().getViewedComponent()->getHeight(), 1);
    panel.setSelection (moduleAt (2, 0, 3)); // a send that does not exist
    EXPECT_TRUE (panel.items().empty());
}

TEST (Inspector, PostedActionsNeedThePanel)
{
    test::FakeEditorHost host;
    host.load (voicePatch);
    int selected = 0, edits = 0;
    std::function<juce::String (juce::var&)> lastEdit;
    std::function<void()> remove;
    {
        auto panel = std::make_unique<Inspector> (host);
        panel->onSelect = [&] (const ui::Selection&) { ++selected; };
        panel->onEdit = [&] (std::function<juce::String (juce::var&)> edit) {
            ++edits;
            lastEdit = std::move (edit);
        };
        panel->select (moduleAt (0, 1));
        pump();
        EXPECT_EQ (selected, 1);
        // removeModulationAction() only returns the action; the second pair of brackets runs it.
        // The edit arrives through onEdit after the pump, as a function that works on a document
        // handed to it.
        panel->removeModulationAction (1)();
        pump();
        ASSERT_EQ (edits, 1);

        // Asked, then gone before the call runs: nothing happens.
        panel->select (moduleAt (0, 1));
        panel->removeModulationAction (0)();
        panel->toggleTips();
    }
    // The pump has to come after the block. The calls posted last are then still waiting when the
    // panel is destroyed, and they must find it gone instead of using it.
    pump();
    EXPECT_EQ (selected, 1);
    EXPECT_EQ (edits, 1);

    // The edit removes its modulation; an index past the list changes nothing.
    auto document = ui::copyOfDocument (host.state.document);
    EXPECT_EQ (lastEdit (document), "");
    const auto* list = document["modulations"].getArray();
    ASSERT_EQ (list->size(), 2);
    // Index 1 was the macro's modulation. With it removed, the velocity's moves up from 2 to 1,
    // which shows that the right one went.
    EXPECT_EQ ((*list)[1]["from"].toString(), "velocity");
    Inspector panel (host);
    panel.onEdit = [&] (std::function<juce::String (juce::var&)> edit) { lastEdit = std::move (edit); };
    panel.removeModulationAction (9)();
    pump();
    // An index past the list is no error: the edit returns the same empty text as one that worked,
    // and the two modulations left stay.
    EXPECT_EQ (lastEdit (document), "");
    EXPECT_EQ (document["modulations"].getArray()->size(), 2);
}

TEST (Inspector, ChangedValuesTakeTheAccent)
{
    test::FakeEditorHost host;
    host.load (voicePatch);
    // 1e-4 absolute below a magnitude of 1, 1e-4 of the loaded value above it.
    const struct
    {
        int module;
        const char* param;
        float reference, value;
        bool accent;
    } cases[] = {
        { 2, "mix", 0.5f, 0.5f, false },          { 2, "mix", 0.5f, 0.50009f, false },     { 2, "mix", 0.5f, 0.5002f, true },
        { 2, "mix", 0.0f, 0.0002f, true },        { 3, "cutoff", 5000.0f, 5000.4f, false }, { 3, "cutoff", 5000.0f, 5000.6f, true },
        { 3, "cutoff", 800.0f, 800.07f, false },  { 3, "cutoff", 800.0f, 800.2f, true },
    };
    for (const auto& c : cases)
    {
        host.loadedValue = c.reference;
        auto& m = host.state.patch.modules[(size_t) c.module];
        // Written straight into the host's patch, before the panel is made, so the page is built
        // with the changed value and needs no refresh().
        m.values[(size_t) m.desc->paramIndex (c.param)] = c.value;
        Inspector panel (host);
        panel.setSize (320, 600);
        panel.setSelection (moduleAt (0, c.module));
        const auto key = m.id + "." + c.param;
        auto* row = firstRow<ParamRow> (panel, [&] (ParamRow& r) { return r.key == key; });
        ASSERT_NE (row, nullptr);
        EXPECT_EQ (row->valueLabel.findColour (juce::Label::textColourId), juce::Colour (c.accent ? 0xffffd400 : 0xfff2f2f2))
            << key << " " << c.reference << " " << c.value;
    }
}

TEST (Inspector, RefreshWaitsForTheRebuildAfterAnInstall)
{
    test::FakeEditorHost host;
    host.load (voicePatch);
    Inspector panel (host);
    panel.setSize (320, 600);
    panel.setSelection (moduleAt (0, 2));
    auto* mix = firstRow<ParamRow> (panel, [] (ParamRow& r) { return r.key == "ring1.mix"; });
    ASSERT_NE (mix, nullptr);
    // A reference into the host's patch. It stays valid through the test because only the install
    // count changes below, never the module list.
    auto& value = host.state.patch.modules[2].values[(size_t) host.state.patch.modules[2].desc->paramIndex ("mix")];

    value = 0.25f;
    panel.refresh();
    const auto live = mix->valueLabel.getText();
    EXPECT_EQ (live, ui::paramValueLabel (*mix->desc, 0.25f));

    // Another patch was installed and the rebuild has not run: the rows are left alone.
    ++host.installs;
    value = 0.75f;
    panel.refresh();
    EXPECT_EQ (mix->valueLabel.getText(), live);
    // Selecting the same module again rebuilds the rows for the current install, so 0.75 appears
    // now. The old mix pointer belonged to the rows before that, hence the new lookup.
    panel.setSelection (moduleAt (0, 2));
    mix = firstRow<ParamRow> (panel, [] (ParamRow& r) { return r.key == "ring1.mix"; });
    EXPECT_EQ (mix->valueLabel.getText(), ui::paramValueLabel (*mix->desc, 0.75f));
}

TEST (Inspector, KnobMovesTheSoundLiveAsOneStep)
{
    test::FakeEditorHost host;
    host.load (voicePatch);
    Inspector panel (host);
    panel.setSize (320, 600);
    int shown = 0;
    panel.onLiveChange = [&] { ++shown; };
    panel.setSelection (moduleAt (0, 3));
    auto* cutoff = firstRow<ParamRow> (panel, [] (ParamRow& r) { return r.key == "filter1.cutoff"; });
    ASSERT_NE (cutoff, nullptr);
    ASSERT_NE (cutoff->knob, nullptr);
    EXPECT_EQ (firstRow<ParamRow> (panel, [] (ParamRow& r) { return r.key == "filter1.mode"; })->knob, nullptr) << "a choice has no knob";

    // Calls the drag callbacks directly in place of a mouse. sendNotificationSync makes each
    // setValue() report its change before it returns, so both steps fall between the start and the
    // end.
    cutoff->knob->onDragStart();
    cutoff->knob->setValue (1200.0, juce::sendNotificationSync);
    cutoff->knob->setValue (1600.0, juce::sendNotificationSync);
    cutoff->knob->onDragEnd();
    EXPECT_EQ (host.undoPushes, 1);
    // At least two, because ending the drag may set the value once more. The callback for shown
    // counts only the two steps.
    ASSERT_GE (host.liveSets.size(), 2u);
    EXPECT_EQ (host.liveSets.front().index, cutoff->paramIndex);
    EXPECT_FLOAT_EQ (host.liveSets.back().value, 1600.0f);
    EXPECT_EQ (shown, 2);
    EXPECT_EQ (cutoff->valueLabel.getText(), ui::paramValueLabel (*cutoff->desc, 1600.0f));
}

TEST (Inspector, OverviewOfThePatch)
{
    test::FakeEditorHost host;
    Inspector panel (host);
    panel.setSize (320, 800);
    // A selection with nothing set shows the overview of the whole patch.
    panel.setSelection ({});
    // The default fake patch has its output alone: heading, hint, no section.
    auto texts = rowTexts (panel);
    EXPECT_EQ (texts[0], ui::utf8 ("heading:Fake|Poly \xc2\xb7 1 modules"));
    EXPECT_FALSE (hasRowStarting (panel, "section:"));
    EXPECT_EQ (texts[texts.size() - 1], "text:Click a module in the graph to see all its settings.");

    host.load (voicePatch);
    host.loadErrorList = { "line 3: unexpected end" };
    // The overview leaves out the warning about a long why and keeps the other one.
    host.warningList = { "module \"ring1\": why of 900 characters, keep it under 400.", "Two outputs." };
    panel.setSelection ({});
    texts = rowTexts (panel);
    // The part about macros appears only when the patch has one; the default patch above has no
    // such part.
    EXPECT_EQ (texts[0], ui::utf8 ("heading:Voice|Poly \xc2\xb7 7 modules \xc2\xb7 1 macro"));
    // Load errors come directly under the heading, one row each after this sentence, while the
    // page goes on to describe the patch that still plays.
    EXPECT_EQ (texts[1], "text:The last patch could not be loaded (the previous one keeps playing):");
    EXPECT_EQ (texts[2], "text:line 3: unexpected end");
    EXPECT_TRUE (texts.contains ("section:Source:Osc 1,Noise 1")) << texts.joinIntoString ("\n");
    EXPECT_TRUE (texts.contains ("section:Shape:Ring 1,Filter 1")) << "no line for the vca";
    // The velocity modulation has no module as its source, so it is gathered in a line called
    // Expression, which comes after the modules that move something.
    EXPECT_TRUE (texts.contains ("section:Movement:LFO 1,Expression")) << texts.joinIntoString ("\n");
    EXPECT_TRUE (hasRowStarting (panel, "section:FX:"));
    EXPECT_TRUE (texts.contains ("fold:Tips"));
    EXPECT_TRUE (texts.contains ("caption:Warnings"));
    EXPECT_TRUE (texts.contains ("text:Two outputs."));
    EXPECT_FALSE (texts.joinIntoString ("\n").contains ("keep it under"));

    // The Expression line names Volume for the vca's gain.
    auto* movement = firstRow<RecipeSection> (panel, [] (RecipeSection& s) { return s.title == "Movement"; });
    ASSERT_NE (movement, nullptr);
    const auto& expression = movement->lines.back();
    ASSERT_EQ (expression.targets.size(), 1u);
    EXPECT_EQ (expression.targets[0].name, "Volume");
    EXPECT_EQ (expression.targets[0].source, "Velocity");

    // Only the length warning: no caption.
    host.warningList = { "module \"ring1\": why of 900 characters, keep it under 400." };
    // The host's lists are read while the page is built, so the new warnings need another
    // setSelection().
    panel.setSelection ({});
    EXPECT_FALSE (rowTexts (panel).contains ("caption:Warnings"));
}

TEST (Inspector, RecipeLinesHoverClickAndSwitch)
{
    test::FakeEditorHost host;
    // The positions used below are arp1 1 and lfo1 2 among the modules, and 0 and 1 for the lfo's
    // two modulations. The arpeggiator has no modulation and still gets a line under Movement.
    host.load (R"({"name": "R", "modules": [{"id": "osc1", "type": "osc"}, {"id": "arp1", "type": "arp"},
        {"id": "lfo1", "type": "lfo"}, {"id": "out", "type": "output"}],
        "connections": [{"from": "osc1", "to": "out"}],
        "modulations": [{"from": "lfo1", "to": "osc1.pitch", "amount": 0.1}, {"from": "lfo1", "to": "osc1.level", "amount": 0.1}]})");
    Inspector panel (host);
    panel.setSize (360, 800);
    std::vector<ui::Selection> opened;
    std::vector<std::vector<int>> lit;
    panel.onSelect = [&] (const ui::Selection& s) { opened.push_back (s); };
    panel.onHighlightModules = [&] (const std::vector<int>& m) { lit.push_back (m); };
    panel.setSelection ({});
    auto* movement = firstRow<RecipeSection> (panel, [] (RecipeSection& s) { return s.title == "Movement"; });
    ASSERT_NE (movement, nullptr);
    ASSERT_EQ (movement->lines.size(), 2u); // the arpeggiator and the lfo
    const auto arp = movement->lineRects[0], lfo = movement->lineRects[1];
    EXPECT_EQ (movement->lines[1].targets.size(), 2u);

    // Hovering the lfo's name lights both its routes.
    lit.clear();
    // This moduleAt() is the section's own hover handler and not the helper above. x = 20 lies in
    // the name column, which stands for all routes of the line.
    movement->moduleAt ({ 20.0f, lfo.getY() + 8.0f });
    ASSERT_EQ (lit.size(), 1u);
    EXPECT_EQ (lit[0], (std::vector<int> { 0, 1 }));
    // A point outside the section ends the hover, which is sent as an empty list.
    movement->moduleAt ({ -1.0f, -1.0f });
    EXPECT_TRUE (lit.back().empty());

    // Hovering the second target's line lights that route alone.
    lit.clear();
    // The x lies to the right of the name column, where the targets are listed one below the
    // other. 8 px above the line's bottom is the last of them, modulation 1.
    movement->moduleAt ({ 16.0f + movement->nameColumnWidth + 20.0f, lfo.getBottom() - 8.0f });
    ASSERT_FALSE (lit.empty());
    EXPECT_EQ (lit.back(), (std::vector<int> { 1 }));

    // A click on the power button switches the line's module; on the rest of the line it opens it.
    auto* source = juce::Desktop::getInstance().getMouseSource (0);
    // Hovers the point before releasing the button there, as a real mouse would, and then pumps
    // because the click's effect is posted.
    const auto click = [&] (juce::Point<float> at) {
        movement->moduleAt (at);
        const juce::MouseEvent e (*source, at, {}, juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, movement, movement,
                                  juce::Time(), at, juce::Time(), 1, false);
        movement->mouseUp (e);
        pump();
    };
    // The power button sits at the right end of the line. A click on it must not open the page as
    // well, so opened stays empty.
    click ({ lfo.getRight() - 11.0f, lfo.getY() + 13.0f });
    ASSERT_EQ (host.bypassSets.size(), 1u);
    EXPECT_TRUE (opened.empty());
    host.bypassSets.clear();
    click ({ 30.0f, lfo.getY() + 8.0f });
    ASSERT_EQ (opened.size(), 1u);
    opened.clear();

    // Clicking the arpeggiator opens nothing; the lfo opens its page; the power button switches.
    panel.openFromOverview (movement->lines[0].selection);
    panel.openFromOverview (movement->lines[1].selection);
    pump();
    ASSERT_EQ (opened.size(), 1u);
    EXPECT_EQ (opened[0], movement->lines[1].selection);
    panel.toggleBypassFromOverview (movement->lines[1]);
    pump();
    ASSERT_EQ (host.bypassSets.size(), 1u);
    // Module 2 is the lfo, and true asks the host to bypass it.
    EXPECT_EQ (host.bypassSets[0].first.module, 2);
    EXPECT_TRUE (host.bypassSets[0].second);
    (void) arp;
}

TEST (Inspector, BadInputStaysReadable)
{
    test::FakeEditorHost host;
    const juce::String longName = juce::String::repeatedString ("x", 500);
    juce::String modules;
    // Each module is written with a comma after it, which the output module closes. That makes 200
    // + 1 = 201 modules in the heading.
    for (int i = 0; i < 200; ++i)
        modules << R"({"id": "osc)" << i << R"(", "type": "osc"}, )";
    host.load (R"({"name": ")" + longName + R"(", "modules": [)" + modules + R"({"id": "out", "type": "output"}], "connections": []})");
    Inspector panel (host);
    panel.setSize (320, 600);
    panel.setSelection ({});
    EXPECT_GE (panel.items().size(), 3u);
    EXPECT_TRUE (rowTexts (panel)[0].contains ("201 modules"));
    // Values a hand-edited patch let through read as the clamped value, never "nan".
    auto& osc = host.state.patch.modules[0];
    // Fills the parameters with NaN at even and infinity at odd positions, written directly into
    // the patch so that no loader can clamp them first. The page has to do that itself when it
    // writes the values.
    for (size_t i = 0; i < osc.desc->params.size(); ++i)
        osc.values[i] = i % 2 == 0 ? std::numeric_limits<float>::quiet_NaN() : std::numeric_limits<float>::infinity();
    panel.setSelection (moduleAt (0, 0));
    for (const auto& t : rowTexts (panel))
    {
        // Searches each row's whole text and ignores case, so a label that contained "nan" or
        // "inf" would fail here too.
        EXPECT_FALSE (t.containsIgnoreCase ("nan")) << t;
        EXPECT_FALSE (t.containsIgnoreCase ("inf")) << t;
    }
    // Taking a snapshot paints the panel, so the drawing code also has to cope with the values
    // that are not finite.
    auto image = panel.createComponentSnapshot (panel.getLocalBounds(), true, 1.0f);
    EXPECT_TRUE (image.isValid());
}
} // namespace kt
