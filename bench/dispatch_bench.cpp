// The dispatcher on the default sound ("Supersaw Lead") with the shipped vocabulary: one
// benchmark per request among the 20 most common of the golden request corpus, and their mean.
// "Most common" groups the corpus by what a request asks for (kind, part or quality, setting);
// the 20 largest groups give their first request. The time is that of one dispatchChange call,
// the copy of the document and any offline level measure included.
#include "assistant/changes/Dispatcher.h"
#include "assistant/commands/ChangeParser.h"
#include "assistant/commands/LanguageData.h"
#include "assistant/commands/TypoCorrection.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>

namespace
{
using namespace kt::changes;

struct Subject
{
    std::unique_ptr<ScopedLanguageData> vocabulary;
    juce::var sound;
    std::vector<std::pair<juce::String, Change>> requests;
};

juce::String groupOf (const Change& c)
{
    return juce::String ((int) c.kind) + "|" + c.target + "|" + c.setting + "|" + (c.quality ? "q" : "");
}

const Subject& subject()
{
    static const Subject chosen = []
    {
        Subject s;
        const auto commands = juce::File (MARLIN_BANK_DIR).getParentDirectory().getChildFile ("commands");
        s.vocabulary = std::make_unique<ScopedLanguageData> (commands.getChildFile ("language.json").loadFileAsString(),
                                                             commands.getChildFile ("marlin.json").loadFileAsString(),
                                                             commands.getChildFile ("real_words.txt").loadFileAsString());
        s.sound = juce::JSON::parse (juce::File (MARLIN_BANK_DIR).getChildFile ("supersaw_lead.json"));

        struct Group { int count = 0; int first = 0; juce::String request; Change change; };
        std::map<juce::String, Group> groups;
        const auto corpus = juce::JSON::parse (juce::File (MARLIN_TEST_DATA_DIR).getChildFile ("commands/golden-requests.json"));
        int index = 0;
        if (const auto* cases = corpus.getArray())
            for (const auto& c : *cases)
            {
                const auto request = c.getProperty ("request", {}).toString();
                juce::StringArray corrections;
                const auto parsed = parseChange (correctTypos (request, corrections));
                ++index;
                if (! parsed.has_value())
                    continue;
                auto& g = groups[groupOf (*parsed)];
                if (g.count++ == 0)
                {
                    g.first = index;
                    g.request = request;
                    g.change = *parsed;
                }
            }
        std::vector<Group> ranked;
        for (auto& [key, g] : groups)
            ranked.push_back (g);
        std::sort (ranked.begin(), ranked.end(), [] (const Group& a, const Group& b)
                   { return a.count != b.count ? a.count > b.count : a.first < b.first; });
        for (size_t i = 0; i < ranked.size() && i < 20; ++i)
            s.requests.emplace_back (ranked[i].request, ranked[i].change);
        return s;
    }();
    return chosen;
}

void BM_ApplyChange_CommonRequest (benchmark::State& state)
{
    const auto& s = subject();
    if ((size_t) state.range (0) >= s.requests.size())
    {
        state.SkipWithError ("fewer requests in the corpus");
        return;
    }
    const auto& [request, change] = s.requests[(size_t) state.range (0)];
    bool changed = false;
    for (auto _ : state)
    {
        auto result = dispatchChange (s.sound, change);
        changed = result.changed();
        benchmark::DoNotOptimize (result);
    }
    state.SetLabel ((juce::String ("\"") + request + "\"" + (changed ? "" : " (refused)")).toStdString());
}
BENCHMARK (BM_ApplyChange_CommonRequest)->DenseRange (0, 19)->Unit (benchmark::kMicrosecond);

// All twenty in turn (the time of one iteration is that of 20 calls; items_per_second counts calls).
void BM_ApplyChange_CommonRequestsMean (benchmark::State& state)
{
    const auto& s = subject();
    for (auto _ : state)
        for (const auto& [request, change] : s.requests)
            benchmark::DoNotOptimize (dispatchChange (s.sound, change));
    state.SetItemsProcessed (state.iterations() * (int64_t) s.requests.size());
    state.counters["calls"] = (double) s.requests.size();
}
BENCHMARK (BM_ApplyChange_CommonRequestsMean)->Unit (benchmark::kMillisecond);
} // namespace
