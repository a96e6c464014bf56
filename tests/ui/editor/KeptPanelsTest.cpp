// The panels that keep their drawing as an image between repaints, on the real processor: after
// each change, a content that had drawn the panel before shows what a content drawing it for the
// first time shows.
#include "ContentFixture.h"
#include "look/Drawn.h"

namespace kt
{
using test::ContentFixture;

namespace
{
const char* const patch = R"({"name": "Kept", "modules": [{"id": "osc1", "type": "osc"}, {"id": "lfo1", "type": "lfo"},
    {"id": "filter1", "type": "filter", "params": {"cutoff": 800}}, {"id": "out", "type": "output"}],
  "connections": [{"from": "osc1", "to": "filter1"}, {"from": "filter1", "to": "out"}],
  "modulations": [{"from": "lfo1", "to": "filter1.cutoff", "amount": 0.5}]})";

} // namespace

TEST_F (ContentFixture, KeptPanelsShowEveryChangeMadeToThem)
{
    loadText (patch);
    const struct
    {
        const char* what;
        std::function<juce::Component& (test::ContentProbe&)> panel;
        std::function<void (MarlinEditor::Content&, test::ContentProbe&)> change;
    } cases[] = {
        { "a module selected: the inspector shows it", [] (auto& p) -> juce::Component& { return p.inspector; },
          [] (auto& c, auto&) {
              ui::Selection s;
              s.kind = 1;
              s.target.module = 2;
              c.select (s);
          } },
        { "a search typed: the module list narrows", [] (auto& p) -> juce::Component& { return p.moduleBrowser; },
          [] (auto&, auto& p) { p.moduleBrowser.search().setText ("filter"); } },
        { "a note held: its key lights", [] (auto& p) -> juce::Component& { return p.keyboard; },
          [this] (auto&, auto&) { processor->keyboardState().noteOn (1, 48, 1.0f); } },
    };
    for (const auto& c : cases)
    {
        auto seenBefore = std::make_unique<MarlinEditor::Content> (*processor);
        seenBefore->setSize (1440, 900);
        test::ContentProbe before (*seenBefore);
        const auto area = c.panel (before).getBounds();
        ASSERT_FALSE (area.isEmpty()) << c.what;
        const auto first = seenBefore->createComponentSnapshot (area);
        c.change (*seenBefore, before);
        pump();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (150); // the keyboard looks at held notes on a timer
        const auto after = seenBefore->createComponentSnapshot (area);

        auto fresh = std::make_unique<MarlinEditor::Content> (*processor);
        fresh->setSize (1440, 900);
        test::ContentProbe freshParts (*fresh);
        if (juce::String (c.what).startsWith ("a note"))
            juce::MessageManager::getInstance()->runDispatchLoopUntil (150);
        else
            c.change (*fresh, freshParts);
        pump();
        const auto expected = fresh->createComponentSnapshot (area);

        // A part redrawn alone may come out a level or two apart along its edge, as any partial
        // repaint does in the framework's renderer; a stale panel differs by far more.
        EXPECT_GT (ui::differingPixels (first, expected, 2), 0) << c.what << ": the change shows nowhere";
        EXPECT_EQ (ui::differingPixels (after, expected, 2), 0) << c.what;
        processor->keyboardState().allNotesOff (1);
        pump();
    }
}
} // namespace kt
