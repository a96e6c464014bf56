#pragma once

#include "EditorFixture.h"

#include "patch/PatchEdits.h"
#include "ui/host/ProcessorEditorHost.h"

#include <memory>

namespace kt::test
{
// A content on a processor, laid out at the design size, with its status clock in the test's
// hands. Posted change messages arrive when the test pumps the message loop.
struct ContentFixture : EditorFixture
{
    std::unique_ptr<MarlinEditor::Content> content;
    // The instrument as a test sees it, beside the content: its undo stacks and its installs.
    std::unique_ptr<ui::ProcessorEditorHost> instrument;
    juce::uint32 clockMs = 100000;

    void SetUp() override
    {
        content = std::make_unique<MarlinEditor::Content> (*processor);
        content->services().clock = [this] { return clockMs; };
        instrument = std::make_unique<ui::ProcessorEditorHost> (*processor);
        content->setSize (1440, 900);
    }

    void TearDown() override
    {
        content.reset();
        instrument.reset();
        EditorFixture::TearDown();
    }

    // The content's children and what it remembers.
    ContentProbe probe() { return ContentProbe (*content); }

    static void pump() { juce::MessageManager::getInstance()->runDispatchLoopUntil (20); }

    // A change that sets the master level on the document's root.
    static ui::PatchChange masterLevel (double db)
    {
        return [db] (juce::var& document) {
            document.getDynamicObject()->setProperty ("master_gain_db", db);
            return juce::String();
        };
    }

    // A change the processor refuses: the module list is not a list.
    static ui::PatchChange breaksThePatch()
    {
        return [] (juce::var& document) {
            document.getDynamicObject()->setProperty ("modules", "not a list");
            return juce::String ("gone");
        };
    }

    void loadText (const juce::String& text)
    {
        ASSERT_TRUE (processor->loadPatchText (text, {}, true)) << processor->patchNotices().joinIntoString ("\n");
        pump();
    }

    // A patch with n macros and one oscillator into the output.
    static juce::String patchWithMacros (int n)
    {
        juce::String macros;
        for (int i = 0; i < n; ++i)
            macros << (i > 0 ? ", " : "") << R"({"id": "m)" << i << R"(", "name": "Macro )" << (i + 1) << R"(", "value": 0.5})";
        return R"({"name": "Macros", "modules": [{"id": "osc1", "type": "osc"}, {"id": "out", "type": "output"}],
                  "connections": [{"from": "osc1", "to": "out"}], "modulations": [], "macros": [)"
               + macros + "]}";
    }
};
} // namespace kt::test
