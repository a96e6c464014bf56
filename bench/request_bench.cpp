// The change parser on the golden request corpus of the tests, with the vocabulary written for it:
// the mean time per request and the slowest request (the assistant parses on the message thread,
// so one request must stay well under a millisecond).
#include "assistant/commands/ChangeParser.h"
#include "assistant/commands/ClauseSplitter.h"
#include "assistant/commands/LanguageData.h"
#include "assistant/commands/TypoCorrection.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

namespace
{
juce::File requestData (const char* name)
{
    return juce::File (MARLIN_TEST_DATA_DIR).getChildFile ("commands").getChildFile (name);
}

juce::StringArray goldenRequests()
{
    juce::StringArray requests;
    const auto corpus = juce::JSON::parse (requestData ("golden-requests.json"));
    if (const auto* cases = corpus.getArray())
        for (const auto& c : *cases)
            requests.add (c.getProperty ("request", {}).toString());
    return requests;
}

// Runs `parse` on every request once per iteration; reports the mean per request and the slowest
// single request seen in any iteration, in microseconds.
template <typename Parse>
void runCorpus (benchmark::State& state, Parse&& parse)
{
    const kt::commands::ScopedLanguageData data (requestData ("request-vocabulary.json").loadFileAsString(), {},
                                                 requestData ("request-real-words.txt").loadFileAsString());
    const auto requests = goldenRequests();
    for (const auto& r : requests) // first use builds the vocabulary's derived tables
        parse (r);
    double worst = 0.0, total = 0.0;
    juce::String worstRequest;
    for (auto _ : state)
        for (const auto& r : requests)
        {
            const auto start = std::chrono::steady_clock::now();
            benchmark::DoNotOptimize (parse (r));
            const double us = std::chrono::duration<double, std::micro> (std::chrono::steady_clock::now() - start).count();
            total += us;
            if (us > worst)
            {
                worst = us;
                worstRequest = r;
            }
        }
    state.SetItemsProcessed (state.iterations() * requests.size());
    state.counters["requests"] = (double) requests.size();
    state.counters["mean_us"] = total / juce::jmax (1.0, (double) state.iterations() * requests.size());
    state.counters["worst_us"] = worst;
    state.SetLabel ("slowest: \"" + worstRequest.toStdString() + "\"");
}

void BM_ParseChangeGoldenCorpus (benchmark::State& state)
{
    runCorpus (state, [] (const juce::String& r) { return kt::commands::parseChange (r); });
}
BENCHMARK (BM_ParseChangeGoldenCorpus)->Unit (benchmark::kMillisecond);

// What the pipeline does for one request: typo correction, step splitting, a parse per step.
void BM_RequestPipelineGoldenCorpus (benchmark::State& state)
{
    runCorpus (state, [] (const juce::String& r) {
        juce::StringArray corrections;
        const auto corrected = kt::commands::correctTypos (r, corrections);
        auto steps = kt::commands::splitSteps (corrected);
        if (steps.size() < 2)
            steps = { corrected };
        int parsed = 0;
        for (const auto& step : steps)
            parsed += kt::commands::parseChange (step).has_value() ? 1 : 0;
        return parsed;
    });
}
BENCHMARK (BM_RequestPipelineGoldenCorpus)->Unit (benchmark::kMillisecond);
} // namespace
