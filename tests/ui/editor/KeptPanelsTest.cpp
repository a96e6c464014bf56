// The panels that keep their drawing as an image between repaints, on the real processor: after
// each change, a content that had drawn the panel before shows what a content drawing it for the
// first time shows.
#include "ContentFixture.h"

namespace kt
{
using test::ContentFixture;

namespace
{
const char* const patch = R"({"name": "Kept", "modules": [{"id": "osc1", "type": "osc"}, {"id": "lfo1", "type": "lfo"},
    {"id": "filter1", "type": "filter", "params": {"cutoff": 800}}, {"id": "out", "type": "output"}],
  "connections": [{"from": "osc1", "to": "filter1"}, {"from": "filter1", "to": "out"}],
  "modulations": [{"from": "lfo1", "to": "filter1.cutoff", "amount": 0.5}]})";

// Pixels that differ by more than the rounding of a partial redraw (a key's edge redrawn over
// the lit key next to it may come out one level apart).
int differingPixels (const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return a.getWidth() * a.getHeight();
    int n = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
            const int most = std::max ({ std::abs (p.getRed() - q.getRed()), std::abs (p.getGreen() - q.getGreen()),
                                         std::abs (p.getBlue() - q.getBlue()), std::abs (p.getAlpha() - q.getAlpha()) });
            n += most > 2 ? 1 : 0;
        }
    return n;
}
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

        EXPECT_GT (differingPixels (first, expected), 0) << c.what << ": the change shows nowhere";
        EXPECT_EQ (differingPixels (after, expected), 0) << c.what;
        processor->keyboardState().allNotesOff (1);
        pump();
    }
}
} // namespace kt
