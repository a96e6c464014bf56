// Sound search: building the bank index, embedding one request, answering a query.
#include "assistant/NearestDirection.h"
#include "assistant/SearchService.h"
#include "assistant/TextEmbedding.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace
{
// Names combine a word from the units digit, a word from the tens digit and the number itself, so
// words repeat across sounds but no two names are equal. For i = 37 that is words[7], words[3] and
// 37: "deep wide 37".
std::vector<kt::BankSound> hundredSounds()
{
    static const char* words[] = { "warm", "bright", "dark", "wide", "soft", "acid", "glass", "deep", "sub", "pad" };
    std::vector<kt::BankSound> sounds;
    for (int i = 0; i < 100; ++i)
    {
        const juce::String name = juce::String (words[i % 10]) + " " + words[(i / 10) % 10] + " " + juce::String (i);
        // The JSON is pasted together as text without escaping, so the words must stay free of
        // quotes and backslashes.
        sounds.push_back ({ "sound_" + juce::String (i),
                            "{\"name\": \"" + name + "\", \"bank\": {\"description\": \"A " + name
                                + " sound with a long description of how it plays and what it is for.\", "
                                  "\"tags\": [\"" + words[i % 10] + "\", \"bench\"], \"directions\": []}}" });
    }
    return sounds;
}

// The names "brighter" and "darker" are repeated in the allowed list of BM_NearestDirectionQuery,
// so a rename here has to be made there too.
const juce::String directions =
    "{\"directions\": [{\"name\": \"brighter\", \"label\": \"Brighter\", \"phrases\": [\"brighter\", \"more bright\"]},"
    " {\"name\": \"darker\", \"label\": \"Darker\", \"phrases\": [\"darker\", \"less bright\"]}]}";

void BM_BuildIndex100 (benchmark::State& state)
{
    // Made before the loop, so that generating the text is not counted in the build time.
    const auto sounds = hundredSounds();
    for (auto _ : state)
    {
        // A new index each time makes every iteration a full build from empty. Constructing and
        // destroying it is part of the measured time.
        kt::SearchIndex index;
        kt::buildSearchIndex (index, sounds, directions, "");
        benchmark::DoNotOptimize (index.wordIdf.size());
    }
}
BENCHMARK (BM_BuildIndex100)->Unit (benchmark::kMillisecond);

// A loaded service on the test model, made once (the model lives in .cache/search-model).
kt::SearchService* loadedService()
{
    // The static keeps one service for all the benchmarks that ask for it, so only the first call
    // pays for copying and loading. A service that fails to become ready is kept as well: later
    // calls return null at once instead of trying again.
    static std::unique_ptr<kt::SearchService> service;
    if (service == nullptr)
    {
        const juce::File model (MARLIN_SEARCH_MODEL_DIR);
        const auto home = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("marlin-bench-home");
        // Clears what an earlier run left, so the service starts from just the files copied below.
        // HOME then points here for the rest of the process, not only during this call.
        home.deleteRecursively();
        ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
        const auto folder = kt::userSearchFolder();
        folder.createDirectory();
        for (auto name : { "libonnxruntime.so", "model.onnx", "tokenizer.json" })
            model.getChildFile (name).copyFileTo (folder.getChildFile (name));
        service = std::make_unique<kt::SearchService> (hundredSounds(), directions, "", juce::var());
        service->start();
        // Loading goes on after start() returns, so the wait keeps it out of the timed loops. The
        // loop ends on any state other than loading, which is why the return below still checks
        // for readyState.
        while (service->getState() == kt::SearchService::loading)
            juce::Thread::sleep (5);
    }
    return service->getState() == kt::SearchService::readyState ? service.get() : nullptr;
}

void BM_EmbedRequest (benchmark::State& state)
{
    auto* service = loadedService();
    if (service == nullptr)
    {
        state.SkipWithError ("search test model not installed (scripts/test-deps.sh)");
        return;
    }
    juce::String error;
    for (auto _ : state)
    {
        // The lock is taken inside the loop, so its cost is counted, and it is released between
        // iterations. It covers the use of the model held in the service's index.
        const juce::ScopedLock sl (service->index.mutex);
        benchmark::DoNotOptimize (kt::runSearchModel (service->index.model, "a warm wide pad with soft attack", error));
    }
}
BENCHMARK (BM_EmbedRequest)->Unit (benchmark::kMicrosecond);

// The request contains "less bright", one of the phrases of "darker", but is not equal to it. As
// in BM_EmbedRequest, a missing model is reported as a skipped benchmark, not as a time.
void BM_NearestDirectionQuery (benchmark::State& state)
{
    auto* service = loadedService();
    if (service == nullptr)
    {
        state.SkipWithError ("search test model not installed (scripts/test-deps.sh)");
        return;
    }
    float score = 0.0f, margin = 0.0f;
    const juce::StringArray allowed { "brighter", "darker" };
    for (auto _ : state)
        benchmark::DoNotOptimize (kt::nearestDirection (service->index, "a bit less bright", allowed, score, &margin));
}
BENCHMARK (BM_NearestDirectionQuery)->Unit (benchmark::kMicrosecond);

// Scores one three-word query against all hundred sounds and keeps the best, as a linear search
// would. It builds its own index and does not call loadedService, so it also runs where the test
// model is not installed. Splitting the query happens before the loop and is not timed.
void BM_KeywordQuery100 (benchmark::State& state)
{
    kt::SearchIndex index;
    kt::buildSearchIndex (index, hundredSounds(), directions, "");
    const auto words = kt::splitSearchWords ("warm glass pad");
    for (auto _ : state)
    {
        float best = 0.0f;
        for (size_t i = 0; i < index.sounds.size(); ++i)
            best = std::max (best, kt::keywordScore (index, i, words));
        benchmark::DoNotOptimize (best);
    }
}
BENCHMARK (BM_KeywordQuery100)->Unit (benchmark::kMicrosecond);
} // namespace
