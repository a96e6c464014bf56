/*
 * Takes the search service from construction to a finished load, in several tests with a real test
 * model copied into a temporary home. Constructing it builds the index of sounds, directions and
 * parts, which can already be searched by shared words. Then start loads the tokenizer, the
 * runtime and the vectors on the service's own thread and ends in readyState or failed. That
 * thread and the tests share index.mutex, which some tests hold to keep the load at a known point.
 * TempHome must exist before userSearchFolder is called, because that folder follows HOME.
 */
#include "TempHome.h"
#include "assistant/EmbeddingCache.h"
#include "assistant/NearestDirection.h"
#include "assistant/SearchService.h"
#include "assistant/TextEmbedding.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace kt
{
namespace
{
juce::File testModelFolder() { return juce::File (MARLIN_SEARCH_MODEL_DIR); }

bool testModelAvailable()
{
    const auto f = testModelFolder();
    return f.getChildFile ("libonnxruntime.so").existsAsFile() && f.getChildFile ("model.onnx").existsAsFile()
           && f.getChildFile ("tokenizer.json").existsAsFile();
}

// Has to be a macro: FAIL and GTEST_SKIP return from the function they stand in, which must be the
// test body itself. With the environment variable set, to any value, a missing model fails the
// test instead of skipping it.
#define REQUIRE_TEST_MODEL()                                                                          \
    if (! testModelAvailable())                                                                       \
    {                                                                                                 \
        if (std::getenv ("MARLIN_REQUIRE_SEARCH_MODEL") != nullptr)                                   \
            FAIL() << "the search test model is missing: run scripts/test-deps.sh";                   \
        GTEST_SKIP() << "search test model not installed (scripts/test-deps.sh)";                     \
    }

// Both arguments are pasted into the JSON without escaping, so they must not contain quotes or
// backslashes.
juce::String bankPatch (const juce::String& name, const juce::String& description)
{
    return "{\"name\": \"" + name + "\", \"bank\": {\"description\": \"" + description
           + "\", \"tags\": [\"test\"], \"directions\": []}}";
}

// The texts are the same at each call, which lets a second service find all its vectors in the
// cache the first one wrote. The tests below also count on single phrases: "less bright" belongs
// to "darker", "wide" to "wider" and "echo" to "delay".
std::unique_ptr<SearchService> makeService()
{
    std::vector<BankSound> sounds {
        { "warm_pad", bankPatch ("Warm Pad", "A soft warm pad.") },
        { "acid_bass", bankPatch ("Acid Bass", "A bright acid bass.") },
        { "glass_bell", bankPatch ("Glass Bell", "A glass bell.") },
    };
    const juce::String directions =
        "{\"directions\": [{\"name\": \"brighter\", \"label\": \"Brighter\", \"phrases\": [\"brighter\", \"more bright\"]},"
        " {\"name\": \"darker\", \"label\": \"Darker\", \"phrases\": [\"darker\", \"less bright\"]},"
        " {\"name\": \"wider\", \"label\": \"Wider\", \"phrases\": [\"wider\", \"wide\"]}]}";
    auto parts = juce::JSON::parse ("[{\"name\": \"reverb\", \"label\": \"reverb\", \"meaning\": [\"wet reverb\"]},"
                                    " {\"name\": \"delay\", \"label\": \"delay\", \"meaning\": [\"echo\"]}]");
    return std::make_unique<SearchService> (sounds, directions, "", parts);
}

// Polls up to 3000 times with 5 ms between, so it gives up after about 15 seconds. True means only
// that the load has ended: failed counts as done, and callers check the state themselves.
bool waitUntilDone (SearchService& s)
{
    for (int i = 0; i < 3000; ++i)
    {
        const int st = s.getState();
        if (st == SearchService::readyState || st == SearchService::failed)
            return true;
        juce::Thread::sleep (5);
    }
    return false;
}

// Without the library the folder is complete but for libonnxruntime.so, so a test can put another
// file in its place. Files already there are replaced, which lets a later call repair the folder.
void installModel (const juce::File& into, bool withLibrary = true)
{
    into.createDirectory();
    for (auto name : { "model.onnx", "tokenizer.json" })
        testModelFolder().getChildFile (name).copyFileTo (into.getChildFile (name));
    if (withLibrary)
        testModelFolder().getChildFile ("libonnxruntime.so").copyFileTo (into.getChildFile ("libonnxruntime.so"));
}

// "plain" has no bank section, so it is not listed and leaves two sounds. They are sorted by
// resource, which puts "acid_bass" first although it was given last. The index is filled by the
// constructor; no load is started here.
TEST (SearchService, IndexesSoundsInResourceOrderFromTextsOrSoundsAlreadyRead)
{
    const std::vector<BankSound> texts {
        { "warm_pad", bankPatch ("Warm Pad", "A soft warm pad.") },
        { "plain", "{\"name\": \"Plain\"}" },
        { "acid_bass", bankPatch ("Acid Bass", "A bright acid bass.") },
    };
    std::vector<ListedSound> read;
    for (const auto& t : texts)
        read.push_back (readListedSound (t.resource, t.text));
    EXPECT_FALSE (read[1].listed);

    const SearchService fromTexts (texts, "", "", juce::var());
    const SearchService fromRead (read, "", "", juce::var());
    for (const auto* service : { &fromTexts, &fromRead })
    {
        ASSERT_EQ (service->index.sounds.size(), 2u);
        EXPECT_EQ (service->index.sounds[0].resource, "acid_bass");
        EXPECT_EQ (service->index.sounds[0].name, "Acid Bass");
        EXPECT_EQ (service->index.sounds[1].resource, "warm_pad");
        EXPECT_EQ (service->index.sounds[1].document, "Warm Pad. A soft warm pad. Tags: test.");
    }
}

TEST (SearchService, WithoutModelFolderFailsWithItsStatusAndSearchesByWords)
{
    test::TempHome home;
    auto service = makeService();
    EXPECT_EQ (service->getState(), SearchService::notStarted);
    {
        // The load takes the index lock before its first step: held here, it is still loading
        // when asked again, however quickly it would fail.
        const juce::ScopedLock held (service->index.mutex);
        // The state turns to loading inside start itself, before the thread gets the lock, so a
        // second call at once is turned down.
        EXPECT_TRUE (service->start());
        EXPECT_FALSE (service->start());
        EXPECT_EQ (service->getState(), SearchService::loading);
    }
    ASSERT_TRUE (waitUntilDone (*service));
    EXPECT_EQ (service->getState(), SearchService::failed);
    EXPECT_EQ (service->getStatus(), "Search model not installed (" + userSearchFolder().getFullPathName() + ").");
    EXPECT_TRUE (userSearchFolder().getFullPathName().startsWith (home.folder.getFullPathName()));
    // A failed load is tried again when asked, and fails the same way.
    EXPECT_TRUE (service->start());
    ASSERT_TRUE (waitUntilDone (*service));
    EXPECT_EQ (service->getState(), SearchService::failed);
    EXPECT_EQ (service->getStatus(), "Search model not installed (" + userSearchFolder().getFullPathName() + ").");

    // Words alone: shared words decide, and a negated request votes for the opposite.
    float score = 0.0f, margin = 0.0f;
    // Only names in this list can win. No vectors exist after the failed load, so the scores below
    // come from words.
    const juce::StringArray allowed { "brighter", "darker", "wider" };
    EXPECT_EQ (nearestDirection (service->index, "wider please", allowed, score, &margin), "wider");
    EXPECT_FLOAT_EQ (score, 1.0f);
    EXPECT_EQ (nearestDirection (service->index, "less bright", allowed, score), "darker");
    // Candidates were compared but none shares a word: the score is 0 and no name is returned.
    EXPECT_EQ (nearestDirection (service->index, "zzz", allowed, score, &margin), "");
    EXPECT_FLOAT_EQ (score, 0.0f);
    // With no allowed direction nothing is compared, and score and margin keep their starting
    // values. A score of -1.0e9 thus tells "no candidates" from the 0 of "no match".
    EXPECT_EQ (nearestDirection (service->index, "wider", {}, score, &margin), "");
    EXPECT_FLOAT_EQ (score, -1.0e9f);
    EXPECT_FLOAT_EQ (margin, 1.0f);

    float best = 0.0f;
    // Unlike nearestDirection, this lookup has no fallback to words: without vectors even the
    // exact name "reverb" finds nothing.
    EXPECT_EQ (nearestEntry (service->index, "reverb", best, margin), "");
    EXPECT_FLOAT_EQ (best, -1.0f);
    EXPECT_FLOAT_EQ (margin, 0.0f);
}

// The margin is the best score less that of the strongest rival, and the opposite of the best is
// not a rival. If "darker" counted, the first margin would be 1 - 0.5 = 0.5.
TEST (SearchService, MarginSkipsTheOppositeOfTheBest)
{
    test::TempHome home;
    auto service = makeService();
    float score = 0.0f, margin = 0.0f;
    // Only "brighter" (score 1) and its opposite "darker" (score 0.5 via "less bright") compete: margin stays 1.
    EXPECT_EQ (nearestDirection (service->index, "more bright", { "brighter", "darker" }, score, &margin), "brighter");
    EXPECT_FLOAT_EQ (margin, 1.0f);
    EXPECT_EQ (nearestDirection (service->index, "more bright", { "brighter", "darker", "wider" }, score, &margin), "brighter");
    EXPECT_FLOAT_EQ (margin, 1.0f); // wider scores 0
}

TEST (SearchService, LibraryWithoutEntryPointIsNotCompatible)
{
    REQUIRE_TEST_MODEL();
    test::TempHome home;
    const auto folder = userSearchFolder();
    // Model and tokenizer are real, so the library is the one thing left for the load to fail on.
    installModel (folder, false);
    // Any shared library without OrtGetApiBase will do.
    juce::File ("/lib/x86_64-linux-gnu/libz.so.1").copyFileTo (folder.getChildFile ("libonnxruntime.so"));

    auto service = makeService();
    service->start();
    ASSERT_TRUE (waitUntilDone (*service));
    EXPECT_EQ (service->getState(), SearchService::failed);
    EXPECT_EQ (service->getStatus(), folder.getChildFile ("libonnxruntime.so").getFullPathName()
                                         + " is not a compatible ONNX Runtime (API 23).");

    // "Look again" after installing a compatible library loads the model.
    installModel (folder, true);
    // The same service is started again, so a failed load must not leave behind a state that
    // blocks the next one.
    EXPECT_TRUE (service->start());
    ASSERT_TRUE (waitUntilDone (*service));
    EXPECT_EQ (service->getState(), SearchService::readyState) << service->getStatus();
}

TEST (SearchService, BadTokenizerEndsTheLoadingWithItsSentence)
{
    REQUIRE_TEST_MODEL();
    test::TempHome home;
    const auto folder = userSearchFolder();
    installModel (folder);
    // Valid JSON of the wrong type, so loadTokenizer itself refuses it. Its sentence, path
    // included, becomes the status as it is.
    folder.getChildFile ("tokenizer.json").replaceWithText ("{\"model\": {\"type\": \"BPE\", \"vocab\": []}}");
    auto service = makeService();
    service->start();
    ASSERT_TRUE (waitUntilDone (*service));
    EXPECT_EQ (service->getStatus(), folder.getChildFile ("tokenizer.json").getFullPathName() + ": not a Unigram tokenizer.");
}

// Follows one load to the end: vectors in the index, search by meaning, and the cache file, which
// a second service then reads instead of running the model.
TEST (SearchService, LoadsEmbedsAndCachesThroughTheRealRuntime)
{
    REQUIRE_TEST_MODEL();
    test::TempHome home;
    const auto folder = userSearchFolder();
    installModel (folder);

    auto service = makeService();
    service->start();
    ASSERT_TRUE (waitUntilDone (*service));
    ASSERT_EQ (service->getState(), SearchService::readyState) << service->getStatus();
    EXPECT_TRUE (service->getStatus().isEmpty());
    auto& index = service->index;
    ASSERT_TRUE (index.ready.load());
    ASSERT_EQ (index.soundEmbeddings.size(), index.sounds.size());
    for (const auto& v : index.soundEmbeddings)
    {
        // The test model gives 16 values for each text. The length must be 1 because the scores
        // below are read as cosines, where the same text gives 1.
        ASSERT_EQ (v.size(), 16u);
        double sum = 0.0;
        for (auto x : v)
            sum += x * x;
        EXPECT_NEAR (sum, 1.0, 1e-5);
    }
    for (const auto& p : index.directionPhrases)
        EXPECT_EQ (p.embedding.size(), 16u);
    for (const auto& p : index.partPhrases)
        EXPECT_EQ (p.embedding.size(), 16u);

    // The same text embeds to the same vector: the exact phrase wins by meaning.
    float score = 0.0f, margin = 0.0f;
    // "wide" is word for word a phrase of "wider", so both have the same vector and the score is 1
    // up to rounding.
    EXPECT_EQ (nearestDirection (index, "wide", { "brighter", "darker", "wider" }, score, &margin), "wider");
    EXPECT_NEAR (score, 1.0f, 1e-5f);
    float best = 0.0f;
    EXPECT_EQ (nearestEntry (index, "echo", best, margin), "delay");
    EXPECT_NEAR (best, 1.0f, 1e-5f);
    EXPECT_GT (margin, 0.0f);

    // The cache holds every distinct text, keyed by digest.
    const auto cacheFile = folder.getChildFile ("cache.bin");
    ASSERT_TRUE (cacheFile.existsAsFile());
    const auto modelFile = folder.getChildFile ("model.onnx");
    EmbeddingCache cache;
    // The time is cut to whole seconds, so 1234567 ms becomes 1234000. Size and time must equal
    // what the service wrote into the header, or the read would treat the file as stale and the
    // lookup below would return null.
    cache.read (cacheFile, modelFile.getSize(), (modelFile.getLastModificationTime().toMilliseconds() / 1000) * 1000);
    ASSERT_NE (cache.find (index.sounds[0].document), nullptr);
    EXPECT_EQ (*cache.find (index.sounds[0].document), index.soundEmbeddings[0]);

    // A second load takes every vector from the cache and leaves the file as it was.
    const auto before = cacheFile.getLastModificationTime();
    juce::Thread::sleep (20);
    // The second service has the same texts, so each lookup succeeds and no entry is left unused.
    // That leaves needsWriting false and the file untouched.
    auto second = makeService();
    second->start();
    ASSERT_TRUE (waitUntilDone (*second));
    EXPECT_EQ (second->getState(), SearchService::readyState);
    EXPECT_EQ (cacheFile.getLastModificationTime(), before);
    EXPECT_EQ (second->index.soundEmbeddings, index.soundEmbeddings);
}

// Runs of white space are cut alike, so one and two blanks give the same ids and exactly the same
// vector.
TEST (SearchService, EmbeddingMatchesTheModelDirectly)
{
    REQUIRE_TEST_MODEL();
    test::TempHome home;
    installModel (userSearchFolder());
    auto service = makeService();
    service->start();
    ASSERT_TRUE (waitUntilDone (*service));
    ASSERT_EQ (service->getState(), SearchService::readyState);

    juce::String error;
    std::vector<float> a, b, c;
    {
        // The model belongs to the index, which the service's thread changes under this lock, so
        // it is held while the model runs.
        const juce::ScopedLock sl (service->index.mutex);
        a = runSearchModel (service->index.model, "bright bass", error);
        b = runSearchModel (service->index.model, "bright  bass", error);
        c = runSearchModel (service->index.model, "", error);
    }
    EXPECT_TRUE (error.isEmpty()) << error;
    EXPECT_EQ (a, b);
    EXPECT_EQ (c.size(), 16u); // an empty text still runs on bos and eos
    EXPECT_NE (a, c);
}

TEST (SearchService, DestroyingWhileLoadingStopsPromptly)
{
    REQUIRE_TEST_MODEL();
    test::TempHome home;
    installModel (userSearchFolder());
    const auto folder = userSearchFolder();
    auto service = makeService();
    {
        // The load takes the index lock before its first step: held here, the stop that
        // destroying asks for first is there before the load has done anything.
        const juce::ScopedLock held (service->index.mutex);
        ASSERT_TRUE (service->start());
        // Has to come before the lock is released. Otherwise the load could finish some steps
        // first, and the checks that nothing ran would depend on timing.
        service->signalThreadShouldExit();
    }
    ASSERT_TRUE (waitUntilDone (*service));
    // A stopped load ends as failed, not in a state of its own. That is what lets waitUntilDone
    // return, and start accept a new load below.
    EXPECT_EQ (service->getState(), SearchService::failed);
    EXPECT_EQ (service->getStatus(), "Stopped.");
    // Not one step ran after the stop: no tokenizer read, no runtime opened, no text embedded,
    // no cache written.
    EXPECT_TRUE (service->index.model.vocabulary.empty());
    EXPECT_EQ (service->index.model.runtime, nullptr);
    EXPECT_EQ (service->index.soundEmbeddings.size(), 0u);
    EXPECT_FALSE (service->index.ready.load());
    EXPECT_FALSE (folder.getChildFile ("cache.bin").exists());

    // Destroyed with a load under way, wherever it is: returns once the load reaches its next check.
    EXPECT_TRUE (service->start());
    service.reset();
}

// The shared service lives only as long as somebody holds it. While first or second does, make is
// not called again; once both have let go, the next request builds a new one and made goes to 2.
TEST (SearchService, ProcessWideServiceIsSharedWhileAnyoneHoldsIt)
{
    test::TempHome home;
    int made = 0;
    auto make = [&made] { ++made; return std::shared_ptr<SearchService> (makeService()); };
    auto first = sharedSearchService (make);
    auto second = sharedSearchService (make);
    EXPECT_EQ (first.get(), second.get());
    EXPECT_EQ (made, 1);
    first.reset();
    second.reset();
    auto third = sharedSearchService (make);
    EXPECT_EQ (made, 2);
}

// The machine folder is picked only if it holds a model, belongs to root and cannot be written by
// others; in all other cases the user folder is returned. The steps add one condition after
// another, so their order matters.
TEST (SearchModelFolder, MachineFolderIsTrustedOnlyWhenRootOwnsIt)
{
    test::TempHome home;
    const auto machine = home.folder.getChildFile ("opt/MARLIN/Search");
    const auto user = home.folder.getChildFile ("user");
    EXPECT_EQ (searchModelFolderIn (machine, user), user); // no model there
    machine.createDirectory();
    machine.getChildFile ("model.onnx").replaceWithText ("x");
    // Owned by whoever runs the tests: trusted only when that is root and nobody else may write it.
    ::chmod (machine.getFullPathName().toRawUTF8(), 0777);
    EXPECT_EQ (searchModelFolderIn (machine, user), user);
    ::chmod (machine.getFullPathName().toRawUTF8(), 0755);
    EXPECT_EQ (searchModelFolderIn (machine, user), ::getuid() == 0 ? machine : user);
    // Only root can see this difference, since anyone else already gets the user folder. The
    // folder itself is still 0755: a library that others may write, 0666, is enough to turn it
    // down.
    if (::getuid() == 0)
    {
        machine.getChildFile ("libonnxruntime.so").replaceWithText ("x");
        ::chmod (machine.getChildFile ("libonnxruntime.so").getFullPathName().toRawUTF8(), 0666);
        EXPECT_EQ (searchModelFolderIn (machine, user), user);
    }
}
} // namespace
} // namespace kt
