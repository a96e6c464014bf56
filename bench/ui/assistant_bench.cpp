// The assistant in the editor: a typed request from its Return key to the change card shown, on
// the bank sound of median size, and one "New sound" search of the factory bank on words alone.
// Each iteration starts from the same loaded sound (the load is not timed).
#include "assistant/SearchService.h"
#include "plugin/MarlinProcessor.h"
#include "ui/editor/Content.h"
#include "ui/editor/MarlinEditor.h"
#include "support/ContentProbe.h"

#include <benchmark/benchmark.h>

#include <algorithm>

namespace
{
kt::MarlinProcessor& benchProcessor()
{
    static kt::MarlinProcessor p;
    return p;
}

// The search's sound whose document is the median length: a typical bank sound.
juce::String medianSound (kt::MarlinProcessor& p)
{
    std::vector<std::pair<int, juce::String>> sizes;
    for (const auto& s : p.searchService()->index.sounds)
        sizes.emplace_back (s.document.length(), s.resource);
    std::sort (sizes.begin(), sizes.end());
    return sizes.empty() ? juce::String() : sizes[sizes.size() / 2].second;
}

// Times the request text from its Return key on, each time from the median sound as loaded.
void runTyped (benchmark::State& state, bool newSound, const juce::String& text)
{
    auto& p = benchProcessor();
    const auto sound = medianSound (p);
    kt::MarlinEditor::Content content (p);
    const kt::test::ContentProbe probe (content);
    content.setSize (1440, 900);
    auto& panel = probe.assistantPanel;
    panel.setMode (newSound);
    // A model installed in the user's search folder is loaded before anything is timed.
    const auto& service = p.searchService();
    for (int i = 0; i < 3000 && service->getState() == kt::SearchService::loading; ++i)
        juce::Thread::sleep (10);
    for (auto _ : state)
    {
        state.PauseTiming();
        p.loadSoundByName (sound);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        panel.requestField.setText (text, false);
        state.ResumeTiming();
        panel.requestField.onReturnKey();
        benchmark::DoNotOptimize (probe.directionCard.isVisible());
    }
    if (! newSound && ! probe.directionCard.isVisible())
        state.SkipWithError ("the card did not show");
    state.SetLabel ((sound + (p.searchService()->index.ready.load() ? ", with the model" : ", words only")).toStdString());
}

void TypedRequestToCard (benchmark::State& state)
{
    runTyped (state, false, "darker");
}
BENCHMARK (TypedRequestToCard)->Unit (benchmark::kMillisecond);

void NewSoundByWords (benchmark::State& state)
{
    runTyped (state, true, "warm analog pad with slow attack");
}
BENCHMARK (NewSoundByWords)->Unit (benchmark::kMillisecond);
} // namespace
